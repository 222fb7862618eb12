// SPDX-License-Identifier: BSD-2-Clause
// One decoder instance with its memory, setup record and header record.
#ifndef AACD_HOST_DECODER_INSTANCE_H
#define AACD_HOST_DECODER_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aacd.h"
#include "host/decode_session.h"
#include "host/sbr_stage.h"

namespace host {

// Zero bytes placed after every block handed to the decoder, which may read
// 4 bytes past a block's end.
constexpr size_t kBlockPadBytes = 8;

class DecoderInstance {
public:
    explicit DecoderInstance(const DecoderApi &api) : api_(api) {}
    DecoderInstance(const DecoderInstance &) = delete;
    DecoderInstance &operator=(const DecoderInstance &) = delete;

    // Queries the memory table, allocates the chunks and initialises. With
    // `sbrMode` the core runs in SBR mode (24-bit time signals and the SBR
    // payloads in link(), not in the output buffer).
    bool open(int pcmBits, std::string &error, bool sbrMode = false);

    // One frame call; `input` must be followed by at least 4 readable bytes.
    int decode(const uint8_t *input, bool lost, int32_t *output);

    AACD_StreamHeader &header() { return header_; }
    const AACD_FrameReport &report() const { return report_; }
    // Bit i set if channel entry i is present after the last call.
    uint32_t presentMask() const;
    // What the last call left for the SBR decoder; null unless in SBR mode.
    const SbrLinkBuffers *link() const { return link_.get(); }

private:
    const DecoderApi &api_;
    AACD_Setup setup_{};
    AACD_StreamHeader header_{};
    AACD_FrameReport report_{};
    std::vector<std::vector<uint8_t>> chunks_;
    std::unique_ptr<SbrLinkBuffers> link_;
};

} // namespace host

#endif
