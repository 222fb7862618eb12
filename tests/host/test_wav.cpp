// SPDX-License-Identifier: BSD-2-Clause
// WAV output: header bytes (RIFF with room for ds64, RF64 beyond 4 GiB),
// channel masks, reordering, PCM packing and the size patching of the file
// writer.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/output/wav.h"

namespace {

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t le16(const std::vector<uint8_t> &b, size_t at) { return b[at] | (b[at + 1] << 8); }

// The whole content of a temporary file; closes it.
std::vector<uint8_t> readAndClose(std::FILE *f) {
    std::fseek(f, 0, SEEK_END);
    std::vector<uint8_t> all(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    const size_t got = std::fread(all.data(), 1, all.size(), f);
    std::fclose(f);
    all.resize(got);
    return all;
}

} // namespace

TEST(WavHeader, StereoSixteenBitIsPlainPcm) {
    host::WavFormat f;
    f.sampleRate = 44100;
    f.bits = 16;
    f.channelIndices = {1, 2};
    const std::vector<uint8_t> h = host::wavHeader(f, 4096);
    std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 0x48, 0x10, 0, 0, 'W', 'A', 'V', 'E',
                                     'J', 'U', 'N', 'K', 28, 0, 0, 0};
    expected.insert(expected.end(), 28, 0);
    const std::vector<uint8_t> rest = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                       0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0x10, 0, 0};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(h, expected);
    EXPECT_EQ(host::wavHeaderBytes(f), 80u);
}

TEST(WavHeader, ExtensibleAboveTwoChannels) {
    struct Case {
        std::vector<int> indices;
        int bits;
        uint32_t mask;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2, 3, 4, 5}, 24, 0x3F},  // 5.1
        {{0, 1, 2}, 16, 0x7},            // 3.0
        {{0, 1, 2, 3, 4}, 16, 0x37},     // 5.0
        {{0, 1, 2, 3}, 16, 0x107},       // 4.0: the one back channel is back centre (FL FR FC BC)
        {{0, 1, 2, 3, 5}, 16, 0x10F},    // 4.1: FL FR FC LFE BC
    };
    for (const Case &c : cases) {
        host::WavFormat f;
        f.sampleRate = 48000;
        f.bits = c.bits;
        f.channelIndices = c.indices;
        const uint32_t ch = static_cast<uint32_t>(c.indices.size());
        const uint32_t align = ch * static_cast<uint32_t>(c.bits / 8);
        const std::vector<uint8_t> all = host::wavHeader(f, 1000 * align);
        ASSERT_EQ(all.size(), 104u);
        EXPECT_EQ(le32(all, 4), 96 + 1000 * align);
        EXPECT_EQ(std::string(all.begin() + 12, all.begin() + 16), "JUNK");
        // Past the 36-byte JUNK chunk, the offsets of a header without it.
        const std::vector<uint8_t> h(all.begin() + 36, all.end());
        EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), "fmt ");
        EXPECT_EQ(le32(h, 16), 40u);
        EXPECT_EQ(le16(h, 20), 0xFFFEu);
        EXPECT_EQ(le16(h, 22), ch);
        EXPECT_EQ(le32(h, 24), 48000u);
        EXPECT_EQ(le32(h, 28), 48000u * align);
        EXPECT_EQ(le16(h, 32), align);
        EXPECT_EQ(le16(h, 34), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(le16(h, 36), 22u);
        EXPECT_EQ(le16(h, 38), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(le32(h, 40), c.mask);
        const std::vector<uint8_t> guid(h.begin() + 44, h.begin() + 60);
        EXPECT_EQ(guid, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}));
        EXPECT_EQ(std::string(h.begin() + 60, h.begin() + 64), "data");
        EXPECT_EQ(le32(h, 64), 1000 * align);
    }
}

TEST(WavHeader, UnknownLengthGetsLargestSizes) {
    host::WavFormat f;
    f.sampleRate = 8000;
    f.channelIndices = {0};
    const std::vector<uint8_t> h = host::wavHeader(f, host::kUnknownSize);
    ASSERT_EQ(h.size(), 80u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");  // a pipe stays RIFF
    EXPECT_EQ(le32(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(h.begin() + 72, h.begin() + 76), "data");
    EXPECT_EQ(le32(h, 76), 0xFFFFFFFFu);
}

namespace {

uint64_t le64(const std::vector<uint8_t> &b, size_t at) { return le32(b, at) | static_cast<uint64_t>(le32(b, at + 4)) << 32; }

// Checks an RF64 header of `dataBytes` for 6 channels, 24 bits.
void expectRf64(const std::vector<uint8_t> &h, uint64_t dataBytes) {
    ASSERT_EQ(h.size(), 104u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RF64");
    EXPECT_EQ(le32(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 12), "WAVE");
    EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), "ds64");
    EXPECT_EQ(le32(h, 16), 28u);
    EXPECT_EQ(le64(h, 20), 104 - 8 + dataBytes + (dataBytes & 1));  // RIFF size
    EXPECT_EQ(le64(h, 28), dataBytes);
    EXPECT_EQ(le64(h, 36), dataBytes / 18);                         // sample frames of 6 x 3 bytes
    EXPECT_EQ(le32(h, 44), 0u);
    EXPECT_EQ(std::string(h.begin() + 48, h.begin() + 52), "fmt ");
    EXPECT_EQ(std::string(h.begin() + 96, h.begin() + 100), "data");
    EXPECT_EQ(le32(h, 100), 0xFFFFFFFFu);
}

host::WavFormat fiveOne() {
    host::WavFormat f;
    f.sampleRate = 48000;
    f.bits = 24;
    f.channelIndices = {0, 1, 2, 3, 4, 5};
    return f;
}

} // namespace

TEST(WavHeader, Rf64BeyondTheRiffLimit) {
    const host::WavFormat f = fiveOne();
    // Even data that keeps the RIFF size (file size - 8) in 32 bits; one byte
    // more needs a pad byte and passes it.
    const uint64_t lastRiff = 0xFFFFFFFFull - (104 - 8) - 1;
    std::vector<uint8_t> h = host::wavHeader(f, lastRiff);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(le32(h, 4), 0xFFFFFFFEu);
    EXPECT_EQ(le32(h, 100), lastRiff);
    expectRf64(host::wavHeader(f, lastRiff + 1), lastRiff + 1);
    // One sample frame more, and 5 GiB: RF64.
    expectRf64(host::wavHeader(f, lastRiff + 18), lastRiff + 18);
    expectRf64(host::wavHeader(f, 5ull << 30), 5ull << 30);
    // An odd size has a pad byte: it counts in the RIFF size.
    expectRf64(host::wavHeader(f, (5ull << 30) + 1), (5ull << 30) + 1);
}

TEST(WavFile, HeaderRewrittenInPlaceAsRf64) {
    // The end of a 6 GiB run, without writing it: the header of a small file
    // is rewritten for that size, and the samples after it stay untouched.
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    host::PcmFileWriter w(f, host::kWavOutput);
    ASSERT_TRUE(w.begin(fiveOne()));
    std::vector<int32_t> pcm(6 * 1024, 0x123456);
    ASSERT_TRUE(w.write(pcm.data(), 1024));
    ASSERT_TRUE(w.flush());
    ASSERT_TRUE(host::rewriteWavHeader(f, fiveOne(), 6ull << 30));
    const std::vector<uint8_t> all = readAndClose(f);
    ASSERT_EQ(all.size(), 104u + 6 * 1024 * 3);
    expectRf64(std::vector<uint8_t>(all.begin(), all.begin() + 104), 6ull << 30);
    EXPECT_EQ(all[104], 0x56);
    EXPECT_EQ(all.back(), 0x12);
}

TEST(WavOrder, FiveOneFromDecoderOrder) {
    // Decoder order C L R BL BR LFE; WAV order FL FR FC LFE BL BR.
    const std::vector<int> order = host::wavOrderFromDecoder({0, 1, 2, 3, 4, 5});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 5, 3, 4}));
    // Samples tagged by decoder channel: 10*frame + channel index.
    std::vector<int32_t> in;
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 6; ++c) in.push_back(10 * s + c);
    std::vector<uint8_t> out;
    host::packPcm(in.data(), 2, 6, order, 16, out);
    ASSERT_EQ(out.size(), 24u);
    const int expected[] = {1, 2, 0, 5, 3, 4, 11, 12, 10, 15, 13, 14};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(le16(out, 2 * static_cast<size_t>(k)), static_cast<uint32_t>(expected[k]));
    // Without a centre: L R BL BR keep their order; C L R becomes L R C.
    EXPECT_EQ(host::wavOrderFromDecoder({1, 2, 3, 4}), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(host::wavOrderFromDecoder({0, 1, 2}), (std::vector<int>{1, 2, 0}));
}

TEST(WavPcm, PackingAndClamping) {
    const std::vector<int32_t> in = {-1, 0x123456, -0x800000, 0x7FFFFF, 0x900000, -0x900000};
    std::vector<uint8_t> out;
    host::packPcm(in.data(), 6, 1, {0}, 24, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F,
                                         0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
    const std::vector<int32_t> in16 = {-2, 40000, -40000};
    host::packPcm(in16.data(), 3, 1, {0}, 16, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80}));
}

TEST(WavFile, SizesArePatchedOnASeekableFile) {
    for (bool raw : {false, true}) {
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        host::PcmFileWriter w(f, raw ? host::kRawOutput : host::kWavOutput);
        host::WavFormat fmt;
        fmt.sampleRate = 32000;
        fmt.bits = 24;
        fmt.channelIndices = {1, 2};
        ASSERT_TRUE(w.begin(fmt));
        std::vector<int32_t> pcm(2 * 1024, 7);
        ASSERT_TRUE(w.write(pcm.data(), 1024));
        ASSERT_TRUE(w.write(pcm.data(), 1024));
        ASSERT_TRUE(w.finish());
        const std::vector<uint8_t> all = readAndClose(f);
        const size_t data = 2 * 1024 * 2 * 3;
        if (raw) {
            EXPECT_EQ(all.size(), data);
            EXPECT_EQ(all[0], 7);
        } else {
            ASSERT_EQ(all.size(), 80 + data);
            EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "RIFF");
            EXPECT_EQ(le32(all, 4), 72 + data);
            EXPECT_EQ(le32(all, 76), data);
            EXPECT_EQ(all[80], 7);
        }
    }
}

TEST(WavFile, OddDataGetsAPadByte) {
    // Mono 24-bit, one sample frame: 3 data bytes, then the pad byte.
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    host::PcmFileWriter w(f, host::kWavOutput);
    host::WavFormat fmt;
    fmt.sampleRate = 8000;
    fmt.bits = 24;
    fmt.channelIndices = {0};
    ASSERT_TRUE(w.begin(fmt));
    const int32_t one = -2;
    ASSERT_TRUE(w.write(&one, 1));
    ASSERT_TRUE(w.finish());
    const std::vector<uint8_t> all = readAndClose(f);
    ASSERT_EQ(all.size(), 80u + 3 + 1);
    EXPECT_EQ(le32(all, 4), 72u + 3 + 1);
    EXPECT_EQ(le32(all, 76), 3u);
    EXPECT_EQ(all[80], 0xFE);
    EXPECT_EQ(all[83], 0);
}
