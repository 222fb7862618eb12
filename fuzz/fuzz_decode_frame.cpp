// libFuzzer target: one decoder per input, the input decoded as a sequence
// of raw data blocks under the frame-length check.
//
// Input layout:
//   byte 0        bits 0..3 sampling-frequency index (12..15 are invalid and
//                 exercise the header failure), bits 4..6 channelConfig,
//                 bit 7 selects 24-bit output
//   then blocks   2-byte big-endian word: bit 15 flags the frame lost,
//                 bits 0..14 the block length; then that many bytes
//                 (cut at the end of the input)
// Every block is copied into a heap buffer of exactly its length plus the
// four readable bytes the decoder may look at, so AddressSanitizer sees any
// read beyond that margin.
#include <cstdint>
#include <cstring>
#include <vector>

#include "aacd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    AACD_Setup setup;
    std::memset(&setup, 0, sizeof setup);
    if (aacd_query_dec_mem(&setup) != 0) __builtin_trap();
    std::vector<std::vector<uint8_t>> chunks;
    for (int r = 0; r < setup.numMemRows && r < 8; ++r) {
        chunks.emplace_back(setup.memTable[r].size > 0 ? static_cast<size_t>(setup.memTable[r].size) : 0);
        setup.memTable[r].base = chunks.back().empty() ? nullptr : chunks.back().data();
    }
    setup.pcmBits = (data[0] & 0x80) ? 24 : 16;
    if (aacd_decoder_init(&setup) != 0) __builtin_trap();

    AACD_StreamHeader header;
    std::memset(&header, 0, sizeof header);
    header.numProgramConfigs = 0;
    header.samplingFrequencyIndex = data[0] & 0x0F;
    header.channelConfig = (data[0] >> 4) & 0x07;
    setup.header = &header;
    setup.checkFrameLength = 1;

    std::vector<int32_t> output(1024 * 6);
    AACD_FrameReport report;
    size_t pos = 1;
    int calls = 0;
    while (pos + 2 <= size && calls < 64) {
        const unsigned word = (static_cast<unsigned>(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        size_t len = word & 0x7FFF;
        if (len > size - pos) len = size - pos;
        std::vector<uint8_t> block(len + 4, 0);
        if (len) std::memcpy(block.data(), data + pos, len);
        pos += len;
        header.frameLength = static_cast<int32_t>(len);
        setup.frameLost = (word & 0x8000) ? 1 : 0;
        std::memset(&report, 0, sizeof report);
        aacd_decode_frame(&setup, &report, output.data(), block.data(), nullptr);
        if (report.consumedBits < 0 || report.consumedBits > 8 * static_cast<int32_t>(len)) __builtin_trap();
        if (report.numChannels < 0 || report.numChannels > 6) __builtin_trap();
        ++calls;
    }
    // Flush the frame still held by the decoder.
    const uint8_t nothing[4] = {0, 0, 0, 0};
    setup.frameLost = 1;
    aacd_decode_frame(&setup, &report, output.data(), nothing, nullptr);
    return 0;
}
