// SPDX-License-Identifier: BSD-2-Clause
// Spectral data: code words, signs and escapes per codebook, section layout
// of long and short windows, and the bounds on damaged section layouts.
#include <gtest/gtest.h>

#include <random>

#include "codebook_data.h"
#include "spectral_layout.h"
#include "syntax/band_tables.h"
#include "syntax/syntax.h"

namespace {

// Random values a codebook can carry; codebook 11 includes escapes.
int32_t randomValue(std::mt19937 &rng, int cb) {
    const BookShape s = bookShape(cb);
    if (cb == 11 && rng() % 4 == 0) {
        static const int32_t esc[] = {16, 17, 31, 32, 63, 64, 255, 1000, 4095, 4096, 8191};
        const int32_t a = esc[rng() % 11];
        return rng() % 2 ? -a : a;
    }
    const int32_t lav = cb == 11 ? 15 : s.lav;
    return static_cast<int32_t>(rng() % (2 * lav + 1)) - lav;
}

bool isZeroBook(int cb) { return cb == 0 || cb >= 12; }

// Random sections over max_sfb bands of every group, random values: the
// decoded lines equal the encoded ones in bitstream order, the rest of a
// long window is cleared, and exactly the written bits are consumed.
void roundTrip(std::mt19937 &rng, int32_t windowSequence, int32_t sfi, int32_t mask) {
    Layout l;
    l.windowSequence = windowSequence;
    l.sfi = sfi;
    const bool shortW = windowSequence == kEightShort;
    if (shortW) {
        int g = 0;
        l.groupLen[0] = 1;
        for (int bit = 6; bit >= 0; --bit) {
            if ((mask >> bit) & 1) ++l.groupLen[g];
            else l.groupLen[++g] = 1;
        }
        l.groups = g + 1;
    }
    const uint16_t *off = shortW ? swbOffsetShort[sfi] : swbOffsetLong[sfi];
    const int bands = shortW ? numSwbShort[sfi] : numSwbLong[sfi];
    const int maxSfb = 1 + static_cast<int>(rng() % bands);
    static const int books[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};
    BitWriter bw;
    std::vector<int32_t> want;
    for (int g = 0; g < l.groups; ++g) {
        int k = 0;
        while (k < maxSfb) {
            const int len = 1 + static_cast<int>(rng() % std::min(maxSfb - k, 6));
            const int cb = books[rng() % 15];
            const int lines = (off[k + len] - off[k]) * l.groupLen[g];
            std::vector<int32_t> v(lines, 0);
            if (!isZeroBook(cb)) {
                for (int32_t &x : v) x = randomValue(rng, cb);
                putSpectral(bw, cb, v.data(), lines);
            }
            want.insert(want.end(), v.begin(), v.end());
            k += len;
            l.add(g, cb, k);
        }
    }
    const size_t bits = bw.bits();
    const Decoded d = decodeSpectral(l, bw.bytes());
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.bits, bits);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(d.q[i], want[i]) << "line " << i;
    for (size_t i = want.size(); i < 1024; ++i) ASSERT_EQ(d.q[i], shortW ? kSentinel : 0) << "line " << i;
    for (size_t i = 1024; i < d.q.size(); ++i) ASSERT_EQ(d.q[i], kSentinel);
}

TEST(SpectralData, LongWindowRoundTripAllCodebooksAllRates) {
    std::mt19937 rng(1);
    for (int sfi = 0; sfi < 12; ++sfi)
        for (int rep = 0; rep < 20; ++rep) roundTrip(rng, rep % 2 ? kOnlyLong : kLongStop, sfi, 0);
}

TEST(SpectralData, ShortWindowRoundTripGroupedAllRates) {
    std::mt19937 rng(2);
    for (int sfi = 0; sfi < 12; ++sfi)
        for (int rep = 0; rep < 20; ++rep) roundTrip(rng, kEightShort, sfi, static_cast<int32_t>(rng() % 128));
}

TEST(SpectralData, ShortGroupOfFiveFollowsGroupOfThree) {
    Layout l;
    l.windowSequence = kEightShort;
    l.groups = 2;
    l.groupLen[0] = 3;
    l.groupLen[1] = 5;
    l.add(0, 1, 2);  // 48 kHz short bands 0..1: 8 lines per window
    l.add(1, 1, 2);
    std::vector<int32_t> v(64);
    std::mt19937 rng(3);
    for (int32_t &x : v) x = static_cast<int32_t>(rng() % 3) - 1;
    BitWriter bw;
    putSpectral(bw, 1, v.data(), 64);
    const Decoded d = decodeSpectral(l, bw.bytes());
    ASSERT_EQ(d.status, 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(d.q[i], v[i]) << i;   // 3 x 8, then 5 x 8 lines
    for (int i = 64; i < 1024; ++i) EXPECT_EQ(d.q[i], kSentinel) << i;
}

// One code word (quads) or two (pairs) per codebook over band 0 at 48 kHz (4
// lines), copied by hand from the codebook tables with the tuple each index
// stands for, then their sign bits (1 = negative) and escapes.
TEST(SpectralData, HandWorkedCodeWords) {
    const struct { int cb; const char *bits; int32_t lines[4]; } cases[] = {
        {1, "10001", {-1, 0, 0, 0}},                        // index 13
        {2, "0010", {1, 0, 0, 0}},                          // index 67
        {3, "1001 1", {0, 0, 0, -1}},                       // index 1
        {4, "1000 0 1", {0, 0, 1, -1}},                     // index 4
        {5, "1010 1000", {0, 1, -1, 0}},                    // indices 41, 31
        {6, "0110 0000", {-1, 1, 0, 0}},                    // indices 32, 40
        {7, "1100 1 0 0", {-1, 1, 0, 0}},                   // indices 9, 0
        {8, "0100 0 1 000 1 1", {1, -2, -1, -1}},           // indices 10, 9
        {9, "101 1 100 0", {0, -1, 1, 0}},                  // indices 1, 13
        {10, "0001 0 0 01000 1", {1, 2, 0, -1}},            // indices 15, 1
        // (1, 1), then (16, 16) with escapes 0 0000 = 16 and 10 00001 = 33.
        {11, "0001 1 1 00100 0 1 0 0000 10 00001", {-1, -1, 16, -33}},  // indices 18, 288
    };
    for (const auto &c : cases) {
        BitWriter bw;
        putBits(bw, c.bits);
        Layout l;
        l.add(0, c.cb, 1);
        const Decoded d = decodeSpectral(l, bw.bytes());
        ASSERT_EQ(d.status, OMX_Sts_NoErr) << "codebook " << c.cb;
        EXPECT_EQ(d.bits, bw.bits()) << "codebook " << c.cb;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d.q[i], c.lines[i]) << "codebook " << c.cb << " line " << i;
        for (int i = 4; i < 1024; ++i) ASSERT_EQ(d.q[i], 0) << "codebook " << c.cb << " line " << i;
    }
}

TEST(SpectralData, EscapeExampleSixteenThree) {
    const Code c = codebooks()[11][17 * 16 + 3];
    BitWriter bw;
    bw.put(c.code, c.len).put(1, 1).put(0, 1);  // signs: y negative, z positive
    bw.put(0, 1).put(5, 4);                     // escape: no ones, 0101
    const std::vector<int32_t> rest(2, 0);
    putSpectral(bw, 11, rest.data(), 2);         // second pair of the band: zeros
    Layout l;
    l.add(0, 11, 1);  // band 0 at 48 kHz: 4 lines
    const Decoded d = decodeSpectral(l, bw.bytes());
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.q[0], -21);
    EXPECT_EQ(d.q[1], 3);
    EXPECT_EQ(d.bits, bw.bits());
}

// Escape prefixes of 0..8 ones and beyond: the magnitude, and the bits taken
// (shown by where the next pair starts: a known pair (1, 1) with signs).
// More than 8 ones is invalid: 9 ones are consumed, magnitude 8192.
TEST(SpectralData, EscapePrefixLengths) {
    struct Case { int ones; uint32_t word; int wordBits; int32_t mag; };
    const Case cases[] = {{0, 0, 4, 16},      {0, 15, 4, 31},       {0, 9, 4, 25},        {1, 0, 5, 32},
                          {3, 100, 7, 228},   {8, 0, 12, 4096},     {8, 1234, 12, 5330},  {8, 4095, 12, 8191},
                          {9, 0, 0, 8192},    {12, 0, 0, 8192}};
    const Code esc = codebooks()[11][17 * 16 + 0];
    const Code one = codebooks()[11][17 * 1 + 1];
    for (const Case &k : cases) {
        BitWriter bw;
        bw.put(esc.code, esc.len).put(1, 1);
        for (int i = 0; i < k.ones && i < 9; ++i) bw.put(1, 1);
        if (k.ones <= 8) bw.put(0, 1).put(k.word, k.wordBits);
        bw.put(one.code, one.len).put(0, 1).put(1, 1);
        Layout l;
        l.add(0, 11, 1);
        const Decoded d = decodeSpectral(l, bw.bytes());
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.q[0], -k.mag);
        EXPECT_EQ(d.q[1], 0);
        EXPECT_EQ(d.q[2], 1);
        EXPECT_EQ(d.q[3], -1);
        EXPECT_EQ(d.bits, bw.bits());
    }
}

TEST(SpectralData, ZeroNoiseAndIntensitySectionsReadNoBits) {
    for (int cb : {0, 12, 13, 14, 15}) {
        Layout l;
        l.add(0, cb, 9);
        l.add(0, 1, 10);  // then band 9: 4 lines, one code word
        const std::vector<int32_t> v = {1, -1, 0, 1};
        BitWriter bw;
        putSpectral(bw, 1, v.data(), 4);
        const Decoded d = decodeSpectral(l, bw.bytes(), 0);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.bits, bw.bits()) << cb;
        for (int i = 0; i < swbOffsetLong[3][9]; ++i) ASSERT_EQ(d.q[i], 0) << cb;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d.q[swbOffsetLong[3][9] + i], v[i]) << cb;
    }
}

TEST(SpectralData, LongWindowWithoutSectionsWritesNothing) {
    Layout l;
    const std::vector<uint8_t> bytes(16, 0xFF);
    const Decoded d = decodeSpectral(l, bytes);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.bits, 0u);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(d.q[i], kSentinel);
}

TEST(SpectralData, EmptySections) {
    // Long window: a section of length 0 is skipped.
    {
        Layout l;
        l.add(0, 1, 1);
        l.add(0, 11, 1);  // no bands
        l.add(0, 5, 2);
        const std::vector<int32_t> a = {1, 0, -1, 1}, b = {4, -4, 0, 3};
        BitWriter bw;
        putSpectral(bw, 1, a.data(), 4);
        putSpectral(bw, 5, b.data(), 4);
        const Decoded d = decodeSpectral(l, bw.bytes());
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.bits, bw.bits());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d.q[i], a[i]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d.q[4 + i], b[i]);
        for (int i = 8; i < 1024; ++i) ASSERT_EQ(d.q[i], 0);
    }
    // Short window: a section of length 0 fails; lines written stay.
    {
        Layout l;
        l.windowSequence = kEightShort;
        l.groups = 1;
        l.groupLen[0] = 8;
        l.add(0, 1, 1);
        l.add(0, 1, 1);
        std::vector<int32_t> a(32, 1);
        BitWriter bw;
        putSpectral(bw, 1, a.data(), 32);
        const Decoded d = decodeSpectral(l, bw.bytes());
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(d.bits, bw.bits());
        for (int i = 0; i < 32; ++i) EXPECT_EQ(d.q[i], 1);
        EXPECT_EQ(d.q[32], kSentinel);
    }
}

// Section layouts no section decoder produces: never a write past the 1024
// lines, always status 1. Those refused up front read nothing and write no
// line; the others keep the lines of the sections before the fault.
TEST(SpectralData, DamagedLayoutsStayInsideTheSpectrum) {
    const std::vector<uint8_t> ones(4096, 0xFF);  // escapes everywhere
    struct Case { const char *what; Layout l; bool upFront; };
    std::vector<Case> cases;
    {
        Layout l; l.add(0, 11, 50);  // past the 49 bands of 48 kHz
        cases.push_back({"end past band count", l, true});
    }
    {
        Layout l; l.sfi = 12; l.add(0, 11, 1);
        cases.push_back({"sampling index 12", l, true});
    }
    {
        Layout l; l.sfi = -1; l.add(0, 11, 1);
        cases.push_back({"sampling index -1", l, true});
    }
    {
        Layout l; l.windowSequence = kEightShort; l.groups = 2; l.groupLen[0] = 8; l.groupLen[1] = 8;
        l.add(0, 11, 14); l.add(1, 11, 14);  // 2 x 8 x 128 lines
        cases.push_back({"groups of more than 8 windows", l, false});
    }
    {
        Layout l; l.windowSequence = kEightShort; l.groups = 1; l.groupLen[0] = 9; l.add(0, 11, 14);
        cases.push_back({"group length 9", l, true});
    }
    {
        Layout l; l.windowSequence = kEightShort; l.groups = 1; l.groupLen[0] = 0; l.add(0, 11, 14);
        cases.push_back({"group length 0", l, true});
    }
    {
        Layout l; l.windowSequence = kEightShort; l.groups = 9; l.groupLen[0] = 1;
        cases.push_back({"9 groups", l, true});
    }
    {
        Layout l; l.windowSequence = kEightShort; l.groups = 0;
        cases.push_back({"no group", l, true});
    }
    {
        Layout l; l.windowSequence = kEightShort; l.groups = 8;
        for (int g = 0; g < 8; ++g) { l.groupLen[g] = 1; for (int k = 0; k < 20; ++k) l.add(g, 11, 1 + k % 14); }
        cases.push_back({"short section ending below the one before", l, false});
    }
    {
        Layout l; l.add(0, 11, 1);
        for (int k = 0; k < 129; ++k) l.add(0, 11, 1);  // empty long-window sections are skipped
        cases.push_back({"more than 120 sections", l, false});
    }
    for (const Case &c : cases) {
        const Decoded d = decodeSpectral(c.l, ones);
        EXPECT_EQ(d.status, OMX_Sts_SyntaxErr) << c.what;
        if (c.upFront) {
            EXPECT_EQ(d.bits, 0u) << c.what;
            for (int i = 0; i < 1024; ++i) ASSERT_EQ(d.q[i], kSentinel) << c.what << " line " << i;
        } else {
            EXPECT_GT(d.bits, 0u) << c.what;
            EXPECT_NE(d.q[0], kSentinel) << c.what;
        }
        for (size_t i = 1024; i < d.q.size(); ++i) ASSERT_EQ(d.q[i], kSentinel) << c.what;
    }
}

} // namespace
