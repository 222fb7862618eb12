// SPDX-License-Identifier: BSD-2-Clause
// The scale factor decoder: random bits checked by writing the decoded
// values again, hand-worked code words from the codebook table, the running
// value of each kind on hand-worked bands, and the band layouts it refuses.
//
// Every bit pattern decodes (the scale factor codebook is a complete prefix
// code), and each band's bits are fixed by its value and the running value
// before it: no bits for codebook 0, the 9-bit first noise energy, else the
// code word of the difference. So the values written again must give back
// exactly the bits the decoder took: the data from the start bit on, with
// zeros past the bound. The data sit in heap buffers of exactly the bytes
// each reader may touch, so a sanitizer build also catches a read past the
// bound.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "codebook_data.h"
#include "common/aac_constants.h"
#include "side_info_fixture.h"
#include "syntax/syntax.h"

namespace {

constexpr int16_t kUnwritten = 0x5A5A;
constexpr int kMaxBands = 128;     // entries of the scale factor array
constexpr int kNoiseOffset = 90;   // noise energies run from global_gain - 90
constexpr int kFirstNoiseBias = 256;  // the 9-bit first noise energy is sent plus 256

struct Bands {
    int32_t groups = 1;
    int32_t maxSfb = 0;
    int32_t globalGain = 100;
    uint8_t cb[kMaxBands] = {};
};

struct Outcome {
    int status;
    uint32_t pos;
    std::vector<int16_t> sf;  // 128 entries + 8 guards
};

Outcome decode(const Bands &b, const uint8_t *data, uint32_t limit, uint32_t start) {
    Outcome o;
    o.sf.assign(kMaxBands + 8, kUnwritten);
    AACD_BitReader br;
    aacd::bitsStart(br, data, limit);
    br.pos = start;
    o.status = armACAAC_DecodeScaleFactorData(o.sf.data(), b.groups, b.globalGain, b.cb, b.maxSfb, br);
    o.pos = br.pos;
    return o;
}

// Writes the decoded values of every band again from the running value
// each kind starts from: scale factors from global_gain, intensity positions
// from 0, noise energies from the first, which is sent as it is.
testing::AssertionResult writeAgain(const Bands &b, const int16_t *sf, BitWriter &bw) {
    int scale = b.globalGain, position = 0, noise = 0;
    bool noiseSeen = false;
    for (int i = 0; i < b.groups * b.maxSfb; ++i) {
        const int cb = b.cb[i], v = sf[i];
        if (cb == aacd::kZeroCodebook) {
            if (v != 0) return testing::AssertionFailure() << "band " << i << " of codebook 0 holds " << v;
            continue;
        }
        if (cb == aacd::kNoiseCodebook && !noiseSeen) {
            const int sent = v - (b.globalGain - kNoiseOffset) + kFirstNoiseBias;
            if (sent < 0 || sent > 511) return testing::AssertionFailure() << "first noise energy " << v;
            bw.put(static_cast<uint32_t>(sent), 9);
            noise = v;
            noiseSeen = true;
            continue;
        }
        int &run = cb == aacd::kNoiseCodebook ? noise : aacd::isIntensityCodebook(cb) ? position : scale;
        if (v - run < -60 || v - run > 60)
            return testing::AssertionFailure() << "band " << i << " steps from " << run << " to " << v;
        putScaleDelta(bw, v - run);
        run = v;
    }
    return testing::AssertionSuccess();
}

// Decodes b and checks the outcome against its values written again; the
// entries after the bands stay unwritten.
Outcome decodeAndCheck(const Bands &b, const uint8_t *data, uint32_t limit, uint32_t start) {
    const Outcome o = decode(b, data, limit, start);
    EXPECT_EQ(o.status, OMX_Sts_NoErr);
    BitWriter bw;
    EXPECT_TRUE(writeAgain(b, o.sf.data(), bw));
    EXPECT_EQ(o.pos - start, bw.bits());
    EXPECT_EQ(firstDifference(bw, data, limit, start), -1) << "of " << bw.bits() << " bits";
    for (size_t i = static_cast<size_t>(b.groups * b.maxSfb); i < o.sf.size(); ++i) EXPECT_EQ(o.sf[i], kUnwritten);
    return o;
}

// Codebooks drawn from `books`; all bands of one kind when books has one.
Bands randomBands(std::mt19937 &rng, const std::vector<int> &books) {
    Bands b;
    b.groups = 1 + static_cast<int32_t>(rng() % 8);
    b.maxSfb = static_cast<int32_t>(rng() % (kMaxBands / b.groups + 1));
    b.globalGain = static_cast<int32_t>(rng() % 256);
    for (int i = 0; i < b.groups * b.maxSfb; ++i) b.cb[i] = static_cast<uint8_t>(books[rng() % books.size()]);
    return b;
}

// Random bytes biased towards ones (long code words), towards zeros, or
// code words of random differences (the likely short ones).
std::vector<uint8_t> randomBits(std::mt19937 &rng, size_t n) {
    const int mode = static_cast<int>(rng() % 4);
    if (mode == 3) {
        BitWriter bw;
        while (bw.bits() < 8 * n) putScaleDelta(bw, static_cast<int>(rng() % 121) - 60);
        std::vector<uint8_t> v = bw.bytes();
        v.resize(n);
        return v;
    }
    std::vector<uint8_t> v(n);
    for (uint8_t &x : v) {
        const uint8_t r = static_cast<uint8_t>(rng());
        x = mode == 0 ? r : mode == 1 ? static_cast<uint8_t>(r | rng()) : static_cast<uint8_t>(r & rng());
    }
    return v;
}

TEST(ScaleFactors, RandomBitsWriteBack) {
    struct Mix { const char *name; std::vector<int> books; };
    const Mix mixes[] = {
        {"scale factors", {1, 5, 11}}, {"intensity", {14, 15}}, {"noise", {13}},
        {"mixed", {0, 0, 1, 2, 7, 11, 12, 13, 13, 14, 15}},
    };
    std::mt19937 rng(31);
    for (const Mix &m : mixes) {
        SCOPED_TRACE(m.name);
        for (int it = 0; it < 300; ++it) {
            SCOPED_TRACE(testing::Message() << "case " << it);
            const Bands b = randomBands(rng, m.books);
            const std::vector<uint8_t> bits = randomBits(rng, 400);
            const uint32_t start = static_cast<uint32_t>(rng() % 64);
            // Bound beyond what is read, at a random byte, a few bytes past
            // the start.
            const uint32_t limits[] = {static_cast<uint32_t>(bits.size()), 1 + static_cast<uint32_t>(rng() % 200),
                                       static_cast<uint32_t>(rng() % 12)};
            for (uint32_t limit : limits) {
                const std::vector<uint8_t> data(bits.begin(), bits.begin() + limit);
                decodeAndCheck(b, data.data(), limit, start);
            }
            // No bound: the decoder may touch the five bytes at the byte of
            // its last position, no more; the buffer ends right there.
            const Outcome wide = decode(b, bits.data(), static_cast<uint32_t>(bits.size()), start);
            if (wide.pos / 8 + 5 > bits.size()) continue;
            const std::vector<uint8_t> exact(bits.begin(), bits.begin() + wide.pos / 8 + 5);
            decodeAndCheck(b, exact.data(), aacd::kUnbounded, start);
        }
    }
}

// Every start bit near the bound of short data, with the longest (19-bit)
// code words and all-zero or all-one data, under a bound of 0..12 bytes.
TEST(ScaleFactors, RandomBitsWriteBackAtTheBound) {
    std::mt19937 rng(3);
    Bands b;
    b.maxSfb = 49;
    for (int i = 0; i < 49; ++i) b.cb[i] = static_cast<uint8_t>(i % 7 == 3 ? 13 : i % 5 == 4 ? 14 : 1);
    for (uint32_t limit = 0; limit <= 12; ++limit) {
        for (int fill = 0; fill < 3; ++fill) {
            std::vector<uint8_t> data(limit);
            for (uint8_t &x : data) x = fill == 0 ? static_cast<uint8_t>(rng()) : fill == 1 ? 0xFF : 0x00;
            for (uint32_t start = 0; start <= 8 * limit + 8; ++start) {
                SCOPED_TRACE(testing::Message() << "limit " << limit << " fill " << fill << " start " << start);
                decodeAndCheck(b, data.data(), limit, start);
            }
        }
    }
}

// Code words copied from the scale factor codebook table (index = difference
// + 60): 0 is "0", -1 "100", +1 "1010", +2 "1100", -2 "1011", +3 "11011",
// +5 "111011", -60 and +60 the 18- and 19-bit ones. Global gain 100.
TEST(ScaleFactors, HandWorkedCodeWords) {
    const struct { uint8_t cb; const char *bits; int16_t value; } bands[] = {
        {1, "0", 100},
        {1, "100", 99},
        {1, "1010", 100},
        {13, "100000000", 10},   // first noise energy: 256 - 256 + 100 - 90
        {13, "11011", 13},
        {14, "1011", -2},        // intensity positions start from 0
        {15, "111011", 3},
        {0, "", 0},
        {12, "1100", 102},       // the reserved codebook counts as a spectral one
        {1, "111111111111101000", 42},
        {1, "1111111111111110011", 102},
    };
    constexpr int n = sizeof bands / sizeof bands[0];
    Bands b;
    b.maxSfb = n;
    BitWriter bw;
    for (int i = 0; i < n; ++i) {
        b.cb[i] = bands[i].cb;
        putBits(bw, bands[i].bits);
    }
    ASSERT_EQ(bw.bits(), 73u);
    const std::vector<uint8_t> bytes = bw.bytes();
    const Outcome o = decode(b, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    ASSERT_EQ(o.status, OMX_Sts_NoErr);
    EXPECT_EQ(o.pos, bw.bits());
    for (int i = 0; i < n; ++i) EXPECT_EQ(o.sf[i], bands[i].value) << "band " << i;
}

// Group and band counts: max_sfb 0 or less has nothing to read; a layout
// that does not fit the 128 entries, or a group count outside 1..8, is
// refused before anything is read or written. Accepted layouts here are all
// of codebook 0: every entry of the layout becomes 0, nothing is read.
TEST(ScaleFactors, BandLayoutsOutOfRange) {
    const struct { int32_t groups, maxSfb; int status; } cases[] = {
        {1, 0, OMX_Sts_NoErr},            {1, -1, OMX_Sts_NoErr},            {9, 0, OMX_Sts_NoErr},
        {1, 128, OMX_Sts_NoErr},          {2, 64, OMX_Sts_NoErr},            {8, 16, OMX_Sts_NoErr},
        {0, 1, OMX_Sts_BandOutOfRange},   {-1, 1, OMX_Sts_BandOutOfRange},   {9, 1, OMX_Sts_BandOutOfRange},
        {1, 129, OMX_Sts_BandOutOfRange}, {2, 65, OMX_Sts_BandOutOfRange},   {3, 43, OMX_Sts_BandOutOfRange},
        {8, 17, OMX_Sts_BandOutOfRange},  {2, INT_MAX, OMX_Sts_BandOutOfRange}, {8, INT_MAX / 4, OMX_Sts_BandOutOfRange},
    };
    const std::vector<uint8_t> ones(64, 0xFF);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.groups << " groups of " << c.maxSfb << " bands");
        Bands b;
        b.groups = c.groups;
        b.maxSfb = c.maxSfb;
        const Outcome o = decode(b, ones.data(), static_cast<uint32_t>(ones.size()), 5);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.pos, 5u);
        const int written = c.status == OMX_Sts_NoErr && c.maxSfb > 0 ? c.groups * c.maxSfb : 0;
        for (int i = 0; i < static_cast<int>(o.sf.size()); ++i) EXPECT_EQ(o.sf[i], i < written ? 0 : kUnwritten) << i;
    }
}

// Hand-worked bands of every kind, each from its own running value.

TEST(ScaleFactors, RunningValuesPerKind) {
    const uint8_t cb[9] = {1, 0, 13, 13, 14, 5, 15, 12, 13};
    const int deltas[9] = {-7, 0, 0, 4, -20, 3, 9, -60, 60};
    const uint32_t firstNoise = 300;
    BitWriter bw;
    for (int b = 0; b < 9; ++b) {
        if (cb[b] == 0) continue;
        if (b == 2) bw.put(firstNoise, 9);
        else putScaleDelta(bw, deltas[b]);
    }
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_BitReader br = readerOf(bytes);
    int16_t sf[128];
    ASSERT_EQ(armACAAC_DecodeScaleFactorData(sf, 1, 120, cb, 9, br), 0);
    EXPECT_EQ(br.pos, bw.bits());
    const int16_t want[9] = {113, 0, 120 - 346 + 300, 74 + 4, -20, 113 + 3, -20 + 9, 116 - 60, 78 + 60};
    for (int b = 0; b < 9; ++b) EXPECT_EQ(sf[b], want[b]) << b;
}

TEST(ScaleFactors, FirstNoiseBandInLaterGroupReadsNineBits) {
    // Three groups, max_sfb 2: group 0 spectral, groups 1 and 2 noise.
    const uint8_t cb[6] = {1, 1, 13, 13, 13, 1};
    BitWriter bw;
    putScaleDelta(bw, 1);
    putScaleDelta(bw, 2);
    bw.put(511, 9);
    putScaleDelta(bw, -3);
    putScaleDelta(bw, 10);
    putScaleDelta(bw, -1);
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_BitReader br = readerOf(bytes);
    int16_t sf[128];
    ASSERT_EQ(armACAAC_DecodeScaleFactorData(sf, 3, 90, cb, 2, br), 0);
    EXPECT_EQ(br.pos, bw.bits());
    const int16_t want[6] = {91, 93, 90 - 346 + 511, 255 - 3, 252 + 10, 92};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sf[i], want[i]) << i;
}

} // namespace
