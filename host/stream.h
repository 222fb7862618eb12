// Stream intake for aacdec: tells ADTS from ADIF, splits the stream into
// raw data blocks and checks that it is AAC Low Complexity.
#ifndef AACD_HOST_STREAM_H
#define AACD_HOST_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/adif.h"
#include "host/adts.h"

namespace host {

enum class StreamFormat { Adts, Adif };

struct StreamPlan {
    bool ok = false;
    std::string error;           // one line, with the byte offset where it applies
    StreamFormat format = StreamFormat::Adts;
    AdtsStream adts;
    AdifHeader adif;
    int sampleRate = 0;
    int channels = 0;            // from the first header (0: described in-band)
    std::string layout;          // e.g. "stereo (L R)"
};

// Whole-stream intake. A truncated last ADTS frame leaves `ok` true (the
// frames before it can be decoded) with adts.truncated set.
StreamPlan planStream(const uint8_t *data, size_t size);

// Text of a truncated-frame error.
std::string truncatedMessage(const StreamPlan &plan, size_t size);

// Channel layout name of an ADTS channel_configuration.
std::string layoutOfChannelConfig(int channelConfig);

} // namespace host

#endif
