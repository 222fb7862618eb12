// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: one decoder per input, the input decoded as a sequence
// of raw data blocks under the frame-length check, in either header mode,
// with or without SBR capture, at either output width.
//
// Input layout:
//   byte 0        stream byte: bits 0..3 sampling-frequency index (12..15
//                 are invalid and exercise the header failure), bits 4..6
//                 channelConfig, bit 7 selects 24-bit output
//   byte 1        mode byte: bit 0 SBR mode, bit 1 program-config mode,
//                 bits 2..3 number of program configurations - 1, bit 4 no
//                 record array (a null programConfigs pointer)
//   in program-config mode, per configuration:
//                 one byte: bits 0..3 elementInstanceTag, bits 4..7
//                 samplingFrequencyIndex; one byte: bits 0..2 front count,
//                 bits 3..4 side count, bits 5..7 back count; one byte:
//                 bits 0..1 lfe count, bit 7 adds 16 to the front count
//                 (longer than a list holds); then one byte per listed
//                 element: bits 0..3 tag_select, bit 4 isCpe
//   then blocks   2-byte big-endian word: bit 15 flags the frame lost,
//                 bit 14 a new stream byte follows (a header change),
//                 bits 0..13 the block length; then that many bytes (cut at
//                 the end of the input)
// Every block is copied into a heap buffer of exactly its length plus the
// four readable bytes the decoder may look at, so AddressSanitizer sees any
// read beyond that margin.
#include <cstdint>
#include <cstring>
#include <vector>

#include "aacd.h"
#include "support/decoder_setup.h"

namespace {

constexpr int kMaxCalls = 64;
constexpr int kMaxProgramConfigs = 4;

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more(size_t n = 1) const { return size_ - pos_ >= n; }
    uint8_t byte() { return more() ? data_[pos_++] : 0; }
    const uint8_t *take(size_t &n) {
        if (n > size_ - pos_) n = size_ - pos_;
        const uint8_t *p = data_ + pos_;
        pos_ += n;
        return p;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

void applyStreamByte(AACD_StreamHeader &header, uint8_t b) {
    header.samplingFrequencyIndex = b & 0x0F;
    header.channelConfig = (b >> 4) & 0x07;
}

void readList(Reader &in, AACD_ElementList &list, int32_t count) {
    list.count = count;
    const int32_t stored = count < 16 ? count : 16;
    for (int32_t k = 0; k < stored; ++k) {
        const uint8_t b = in.byte();
        list.tagSelect[k] = b & 0x0F;
        list.isCpe[k] = (b >> 4) & 1;
    }
}

void readProgramConfig(Reader &in, AACD_ProgramConfig &cfg) {
    std::memset(&cfg, 0, sizeof cfg);
    const uint8_t b0 = in.byte(), b1 = in.byte(), b2 = in.byte();
    cfg.profile = 1;
    cfg.elementInstanceTag = b0 & 0x0F;
    cfg.samplingFrequencyIndex = b0 >> 4;
    readList(in, cfg.front, (b1 & 0x07) + ((b2 & 0x80) ? 16 : 0));
    readList(in, cfg.side, (b1 >> 3) & 0x03);
    readList(in, cfg.back, b1 >> 5);
    readList(in, cfg.lfe, b2 & 0x03);
}

bool definedStatus(int s) {
    switch (s) {
    case AACD_OK:
    case AACD_END_OF_STREAM:
    case AACD_ERR_CHANNEL_ELEMENT:
    case AACD_ERR_COUPLING_ELEMENT:
    case AACD_ERR_FRAME_LENGTH:
    case AACD_ERR_CONFIG:
    case AACD_ERR_CHANNEL_MAP:
    case AACD_ERR_MS_STEREO:
    case AACD_ERR_IS_STEREO:
    case AACD_ERR_DEINTERLEAVE:
    case AACD_ERR_SYNTHESIS:
        return true;
    default:
        return false;
    }
}

// Every sample the call wrote is within the output width.
void checkRange(const int32_t *samples, size_t count, int bits) {
    const int32_t hi = (int32_t(1) << (bits - 1)) - 1, lo = -hi - 1;
    for (size_t i = 0; i < count; ++i)
        if (samples[i] < lo || samples[i] > hi) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    Reader in(data, size);
    const uint8_t streamByte = in.byte();
    const uint8_t mode = in.byte();
    const bool sbr = mode & 0x01;
    const bool programMode = mode & 0x02;
    const int numConfigs = ((mode >> 2) & 0x03) + 1;
    const bool nullRecords = mode & 0x10;

    const int bits = (streamByte & 0x80) ? 24 : 16;
    testsupport::OpenDecoder decoder(bits);
    if (decoder.initStatus != AACD_OK) __builtin_trap();
    AACD_Setup &setup = decoder.setup;
    AACD_StreamHeader &header = decoder.header;
    applyStreamByte(header, streamByte);
    AACD_ProgramConfig configs[kMaxProgramConfigs];
    if (programMode) {
        for (int k = 0; k < numConfigs; ++k) readProgramConfig(in, configs[k]);
        header.numProgramConfigs = numConfigs;
        header.programConfigs = nullRecords ? nullptr : configs;
    }
    setup.checkFrameLength = 1;

    testsupport::SbrLinkBuffers link;
    if (sbr) link.attach(setup);
    const std::vector<int32_t> &timeSignal = link.timeSignal;

    std::vector<int32_t> output(testsupport::kOutputWords);
    AACD_FrameReport report;
    int calls = 0;
    uint32_t frames = 0;
    bool last = false;
    while (!last) {
        size_t len = 0;
        const uint8_t *src = nullptr;
        if (in.more(2) && calls < kMaxCalls) {
            const unsigned word = (unsigned(in.byte()) << 8) | in.byte();
            if (word & 0x4000) applyStreamByte(header, in.byte());
            len = word & 0x3FFF;
            src = in.take(len);
            setup.frameLost = (word & 0x8000) ? 1 : 0;
        } else {
            // Flush the frame still held by the decoder.
            setup.frameLost = 1;
            last = true;
        }
        std::vector<uint8_t> block(len + 4, 0);
        if (len) std::memcpy(block.data(), src, len);
        header.frameLength = static_cast<int32_t>(len);
        std::memset(&report, 0, sizeof report);
        const int status = aacd_decode_frame(&setup, &report, output.data(), block.data(), nullptr);
        if (!definedStatus(status)) __builtin_trap();
        if (report.consumedBits < 0 || report.consumedBits > 8 * static_cast<int32_t>(len)) __builtin_trap();
        if (report.numChannels < 0 || report.numChannels > 6) __builtin_trap();
        if (report.frameCount != ++frames) __builtin_trap();
        // A call abandoned by a spectral tool may leave the buffer part-written.
        if (status == AACD_OK || status == AACD_END_OF_STREAM || status < AACD_ERR_MS_STEREO) {
            if (sbr) {
                checkRange(timeSignal.data(), timeSignal.size(), bits);
            } else {
                checkRange(output.data(), 1024 * static_cast<size_t>(report.numChannels), bits);
            }
        }
        if (sbr)
            for (const AACD_SbrPayloadBuffer &b : link.payloads)
                if (b.count < 0 || b.count > 2) __builtin_trap();
        ++calls;
    }
    return 0;
}
