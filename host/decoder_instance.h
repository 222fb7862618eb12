// One decoder instance with its memory, setup record and header record.
#ifndef AACD_HOST_DECODER_INSTANCE_H
#define AACD_HOST_DECODER_INSTANCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "aacd.h"
#include "host/decode_session.h"

namespace host {

class DecoderInstance {
public:
    explicit DecoderInstance(const DecoderApi &api) : api_(api) {}
    DecoderInstance(const DecoderInstance &) = delete;
    DecoderInstance &operator=(const DecoderInstance &) = delete;

    // Queries the memory table, allocates the chunks and initialises.
    bool open(int pcmBits, std::string &error);

    // One frame call; `input` must be followed by at least 4 readable bytes.
    int decode(const uint8_t *input, bool lost, int32_t *output);

    AACD_StreamHeader &header() { return header_; }
    const AACD_FrameReport &report() const { return report_; }
    // Bit i set if channel entry i is present after the last call.
    uint32_t presentMask() const;

private:
    const DecoderApi &api_;
    AACD_Setup setup_{};
    AACD_StreamHeader header_{};
    AACD_FrameReport report_{};
    std::vector<std::vector<uint8_t>> chunks_;
};

} // namespace host

#endif
