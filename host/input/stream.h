// SPDX-License-Identifier: BSD-2-Clause
// Stream intake for aacdec: tells ADTS from ADIF, splits the stream into
// raw data blocks and checks that it is AAC Low Complexity.
#ifndef AACD_HOST_STREAM_H
#define AACD_HOST_STREAM_H

#include <cstddef>
#include <cstdint>
#include "host/text_out.h"
#include <string>
#include <vector>

#include "host/input/adif.h"
#include "host/input/adts.h"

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
    AACD_Mixdown matrixMixdown{}; // of an in-band program config leading the first ADTS block
};

// Reads the ADIF header at the start of `data` into the plan and checks that
// the decoder can take it; false with plan.error set otherwise.
bool describeAdif(const uint8_t *data, size_t size, StreamPlan &plan);

// Checks that the decoder can take an ADTS stream starting with frame `f`
// (its bytes at `frame`) and fills the plan's rate, channels and layout;
// false with plan.error set otherwise.
bool describeAdtsFrame(const uint8_t *frame, const AdtsFrame &f, StreamPlan &plan);

// Text of a truncated-frame error: the frame at `at` of a stream of `size` bytes.
std::string truncatedMessage(size_t at, size_t size);

// e.g. "6 channels: front SCE+CPE, back CPE, LFE"
std::string layoutOfConfig(const AACD_ProgramConfig &pc);

// Channel layout name of an ADTS channel_configuration.
std::string layoutOfChannelConfig(int channelConfig);

// The --info lines of the rate, channels and layout.
void printLayout(const StreamPlan &plan, TextOut &out);
// --info figures: "1.234 s", and kbit/s of `bytes` over `duration` seconds rounded (0 for no duration).
std::string infoSeconds(double s);
long infoKbits(double bytes, double duration);

} // namespace host

#endif
