// SPDX-License-Identifier: BSD-2-Clause
// CRC checking of ADTS frames (--crc-check): the CRC-16 against its
// definition, and the protected streams of tests/vectors/crc (written by
// tests/vectors/make_crc_vectors.py, whose CRC is computed bit by bit in
// Python) against the unprotected stream they were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "host/input/adts.h"
#include "host/input/adts_crc.h"
#include "host/decode_session.h"
#include "host/run_summary.h"
#include "tests/host/vector_file.h"

namespace {

constexpr uint16_t kGenerator = 0x8005;  // x^16 + x^15 + x^2 + 1

// The CRC by its definition: the message bits, most significant first,
// divided by the generator in a register preset to all ones.
uint16_t crcByDefinition(const std::vector<uint8_t> &bytes) {
    uint32_t reg = 0xFFFF;
    for (uint8_t byte : bytes)
        for (int i = 7; i >= 0; --i) {
            const uint32_t in = (byte >> i) & 1u, top = (reg >> 15) & 1u;
            reg = (reg << 1) & 0xFFFF;
            if (top ^ in) reg ^= kGenerator;
        }
    return static_cast<uint16_t>(reg);
}

const char *const kSource = "b_speech_stereo_32k.aac";
const char *const kOneBlock = "crc/b_speech_stereo_32k.crc1.aac";
const char *const kThreeBlocks = "crc/b_speech_stereo_32k.crc3.aac";
constexpr uint32_t kBlocks = 64;

host::DecodeResult decode(const std::vector<uint8_t> &s, bool crcCheck, host::FrameRanges drop = {}) {
    host::DecodeOptions o;
    o.crcCheck = crcCheck;
    o.dropFrames = std::move(drop);
    return host::decodeStream(s, o);
}

bool warned(const host::DecodeResult &r, const std::string &text) {
    for (const std::string &w : r.warnings)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(AdtsCrc, Crc16IsTheDefinedCrc) {
    const std::string check = "123456789";
    // The catalogued check value of this CRC (poly 0x8005, init 0xFFFF, no
    // reflection, no final XOR); make_crc_vectors.py asserts it by definition.
    EXPECT_EQ(host::crc16(reinterpret_cast<const uint8_t *>(check.data()), check.size()), 0xAEE7);
    std::mt19937 rng(7);
    for (size_t n : {0u, 1u, 2u, 7u, 64u, 1000u}) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(host::crc16(bytes.data(), n), crcByDefinition(bytes)) << n;
        // A region in two pieces is one CRC.
        const size_t cut = n / 3;
        EXPECT_EQ(host::crc16(bytes.data() + cut, n - cut, host::crc16(bytes.data(), cut)), crcByDefinition(bytes)) << n;
    }
}

TEST(AdtsCrc, ProtectedStreamsDecodeLikeTheUnprotectedOne) {
    const host::DecodeResult ref = decode(readVectorFile(kSource), false);
    ASSERT_TRUE(ref.ok) << ref.error;
    ASSERT_EQ(ref.frames, kBlocks);
    struct Case {
        const char *file;
        uint32_t adtsFrames;
    };
    for (const Case &c : {Case{kOneBlock, kBlocks}, Case{kThreeBlocks, 22}}) {
        const std::vector<uint8_t> s = readVectorFile(c.file);
        ASSERT_FALSE(s.empty()) << c.file;
        for (bool check : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (check ? ", checked" : ", not checked"));
            const host::DecodeResult r = decode(s, check);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.frames, kBlocks);
            EXPECT_EQ(r.badFrames, 0u);
            EXPECT_EQ(r.crcFailedBlocks, 0u);
            EXPECT_EQ(r.crcFrames, check ? c.adtsFrames : 0u);
            EXPECT_TRUE(r.pcm == ref.pcm);
            EXPECT_EQ(host::exitStatusOf(r), host::kExitClean);
            EXPECT_EQ(host::summaryLine(r).find("0 failed CRC") != std::string::npos, check);
        }
    }
    // Nothing to check in a stream without CRC words: said, not hidden.
    const host::DecodeResult plain = decode(readVectorFile(kSource), true);
    ASSERT_TRUE(plain.ok);
    EXPECT_TRUE(plain.pcm == ref.pcm);
    EXPECT_TRUE(warned(plain, "no ADTS frame carries CRC words"));
    EXPECT_EQ(host::summaryLine(plain).find("CRC"), std::string::npos);
}

TEST(AdtsCrc, FailedCrcConcealsWhatItCoversAndIsCounted) {
    const std::vector<uint8_t> source = readVectorFile(kSource);
    const std::vector<uint8_t> one = readVectorFile(kOneBlock), three = readVectorFile(kThreeBlocks);
    const host::AdtsStream a1 = host::parseAdtsStream(one.data(), one.size());
    const host::AdtsStream a3 = host::parseAdtsStream(three.data(), three.size());
    ASSERT_EQ(a1.frames.size(), kBlocks);
    ASSERT_GT(a3.frames.size(), 5u);
    const host::AdtsFrame &f1 = a1.frames[10];  // block 10
    const host::AdtsFrame &f3 = a3.frames[4];   // blocks 12, 13, 14
    ASSERT_EQ(f3.blocks.size(), 3u);
    const host::AdtsBlock &b1 = f1.blocks[0], &b13 = f3.blocks[1];
    // Byte 6 of the header: the last 6 bits of adts_buffer_fullness, then the block count.
    constexpr size_t kFullnessByte = 6;
    constexpr uint8_t kFullnessBit = 0x10;

    struct Case {
        const char *name;
        const std::vector<uint8_t> &stream;
        size_t at;                    // byte with a flipped bit
        uint8_t bit;
        std::vector<uint32_t> lost;   // blocks concealed when checked
        bool headerFails;             // a header CRC of several blocks fails
        bool crcWordsOnly;            // no bit the decoder reads changes
    };
    const Case cases[] = {
        {"one block: inside the block", one, b1.offset + b1.length / 2, 0x01, {10}, false, false},
        {"one block: the header", one, f1.offset + kFullnessByte, kFullnessBit, {10}, false, true},
        {"one block: the CRC word", one, f1.offset + 8, 0x01, {10}, false, true},
        {"three blocks: inside the second block", three, b13.offset + b13.length / 2, 0x01, {13}, false, false},
        {"three blocks: the first block's CRC word", three, f3.blocks[0].offset + f3.blocks[0].length + 1, 0x01,
         {12}, false, true},
        {"three blocks: the header CRC word", three, f3.offset + 7 + 2 * 2 + 1, 0x01, {12, 13, 14}, true, true},
        {"three blocks: a block position", three, f3.offset + 7 + 3, 0x01, {12, 13, 14}, true, false},
        {"three blocks: the header", three, f3.offset + kFullnessByte, kFullnessBit, {12, 13, 14}, true, true},
        // A block count that fails the CRC is not believed: the frame stands
        // for as many blocks as the frame before it.
        {"three blocks: the block count", three, f3.offset + kFullnessByte, 0x01, {12, 13, 14}, true, false},
        {"one block: the block count", one, f1.offset + kFullnessByte, 0x01, {10}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> s = c.stream;
        s[c.at] ^= c.bit;
        host::FrameRanges drop;
        for (uint32_t k : c.lost) drop.add(k, k);
        // The oracle: the unprotected stream with the same blocks flagged lost.
        const host::DecodeResult ref = decode(source, false, drop);
        const host::DecodeResult r = decode(s, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.frames, kBlocks);
        EXPECT_EQ(r.crcFailedBlocks, c.lost.size());
        EXPECT_EQ(r.badFrames, c.lost.size());
        EXPECT_EQ(r.crcFailedHeaders, c.headerFails ? 1u : 0u);
        EXPECT_TRUE(r.pcm == ref.pcm);
        EXPECT_EQ(host::exitStatusOf(r), host::kExitDamaged);
        EXPECT_NE(host::summaryLine(r).find(std::to_string(c.lost.size()) + " failed CRC"), std::string::npos)
            << host::summaryLine(r);
        EXPECT_TRUE(warned(r, "failed the CRC check and were concealed"));
        EXPECT_EQ(warned(r, "header CRC failed"), c.headerFails);
        // Unchecked, the CRC words are skipped as they always were.
        const host::DecodeResult unchecked = decode(s, false);
        ASSERT_TRUE(unchecked.ok) << unchecked.error;
        EXPECT_EQ(unchecked.crcFailedBlocks, 0u);
        if (c.crcWordsOnly) {
            EXPECT_EQ(unchecked.badFrames, 0u);
            EXPECT_TRUE(unchecked.pcm == decode(source, false).pcm);
        }
    }
}

TEST(AdtsCrc, FrameWhoseCrcChecksIsKeptBetweenJunk) {
    // Frame 10 with more junk on both sides than a gap the reader bridges:
    // nothing confirms its header but its CRC word, or its block decoding to
    // exactly its end.
    const std::vector<uint8_t> one = readVectorFile(kOneBlock);
    const host::AdtsStream a = host::parseAdtsStream(one.data(), one.size());
    ASSERT_EQ(a.frames.size(), kBlocks);
    const size_t begin = a.frames[10].offset, end = a.frames[11].offset;
    const std::vector<uint8_t> junk(100, 0x00);
    std::vector<uint8_t> s(one.begin(), one.begin() + static_cast<long>(begin));
    s.insert(s.end(), junk.begin(), junk.end());
    s.insert(s.end(), one.begin() + static_cast<long>(begin), one.begin() + static_cast<long>(end));
    s.insert(s.end(), junk.begin(), junk.end());
    s.insert(s.end(), one.begin() + static_cast<long>(end), one.end());

    const host::DecodeResult unchecked = decode(s, false);
    ASSERT_TRUE(unchecked.ok) << unchecked.error;
    EXPECT_EQ(unchecked.frames, kBlocks);
    EXPECT_TRUE(unchecked.pcm == decode(one, false).pcm);
    const host::DecodeResult checked = decode(s, true);
    ASSERT_TRUE(checked.ok) << checked.error;
    EXPECT_EQ(checked.frames, kBlocks);
    EXPECT_EQ(checked.skippedBytes, 2 * junk.size());
    EXPECT_EQ(checked.crcFailedBlocks, 0u);
    EXPECT_TRUE(checked.pcm == decode(one, false).pcm);
}

TEST(AdtsCrc, DamageInsideABlockIsCaughtByItsCrc) {
    // Seeded bit flips and zeroed runs inside one block: checked, exactly
    // that block is concealed, as if it had been dropped.
    const std::vector<uint8_t> source = readVectorFile(kSource);
    std::mt19937 rng(2026);
    for (const char *file : {kOneBlock, kThreeBlocks}) {
        const std::vector<uint8_t> clean = readVectorFile(file);
        const host::AdtsStream a = host::parseAdtsStream(clean.data(), clean.size());
        ASSERT_GT(a.frames.size(), 4u);
        for (int seed = 0; seed < 6; ++seed) {
            const size_t k = 1 + rng() % (a.frames.size() - 2);
            const host::AdtsFrame &f = a.frames[k];
            const size_t i = rng() % f.blocks.size();
            uint32_t index = 0;  // of the block in the stream
            for (size_t j = 0; j < k; ++j) index += static_cast<uint32_t>(a.frames[j].blocks.size());
            index += static_cast<uint32_t>(i);
            const host::AdtsBlock &b = f.blocks[i];
            std::vector<uint8_t> s = clean;
            if (seed % 2 == 0) {
                for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n)
                    s[b.offset + rng() % b.length] ^= static_cast<uint8_t>(1u << (rng() % 8));
            } else {
                const size_t at = b.offset + rng() % b.length;
                std::fill(s.begin() + static_cast<long>(at),
                          s.begin() + static_cast<long>(std::min(at + 1 + rng() % 32, b.offset + b.length)), 0);
            }
            if (s == clean) continue;  // the damage cancelled itself
            SCOPED_TRACE(std::string(file) + ", block " + std::to_string(index));
            host::FrameRanges drop;
            drop.add(index, index);
            const host::DecodeResult r = decode(s, true);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.crcFailedBlocks, 1u);
            EXPECT_TRUE(r.pcm == decode(source, false, drop).pcm);
        }
    }
}
