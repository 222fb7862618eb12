// SPDX-License-Identifier: BSD-2-Clause
// Tables, integer logarithm, band levels and band rescaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "conceal_support.h"

using namespace concealtest;

namespace {

// Each hex digit packs four signs, so the 128 digits of the joined literals cover 512 table
// entries.
const char *const kPhaseHex = "973C477B1CEB136953D011F4ECED2AB9"
                              "7C6AD72515BC579BD4558943CFACCAE2"
                              "61A835FC16A12D72DA49C90E8C6A086D"
                              "81FBF347812AD5CF616833C63756B1A2";

TEST(ConcealTables, RandomPhaseIsTheBitString) {
    const std::string hex(kPhaseHex);
    ASSERT_EQ(hex.size(), 128u);
    int negatives = 0;
    for (int i = 0; i < 512; ++i) {
        // Bits are taken from the top of each byte downwards: entry 13 reads the two digits at
        // offset 2 and then bit 7 - 5 = 2. A set bit stands for -1.
        const int byte = std::stoi(hex.substr(2 * (i / 8), 2), nullptr, 16);
        const int expected = ((byte >> (7 - i % 8)) & 1) ? -1 : 1;
        ASSERT_EQ(AACD_randomPhase[i], expected) << "entry " << i;
        negatives += AACD_randomPhase[i] == -1;
    }
    EXPECT_EQ(negatives, 259);
}

TEST(ConcealTables, Pow2AndShiftTables) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(concealPow2Table[k], kPow2Q30[k]);
        EXPECT_NEAR(concealPow2Table[k] / 1073741824.0, std::pow(2.0, k / 4.0), 1e-8) << k;
    }
    // Entry i shifts by i + 1, so even the first entry halves the signal.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fadeShiftTable[i], i + 1);
}

TEST(LsiExp, NormalisingShift) {
    struct Case {
        int64_t x;
        int32_t s;
    };
    // s is the left shift that brings x into [2^30, 2^31), and a negative s shifts right: 3 << 29
    // is 1610612736, and 2^31 needs -1. Zero cannot be normalised and yields 31. The negative
    // range excludes -2^30 itself, which is why that value still needs a shift of 1.
    const Case cases[] = {
        {0, 31},
        {1, 30},
        {3, 29},
        {int64_t(1) << 30, 0},
        {(int64_t(1) << 31) - 1, 0},
        {int64_t(1) << 31, -1},
        {int64_t(1) << 32, -2},
        {int64_t(1) << 62, -32},
        {INT64_MAX, -32},
        // negative values normalise into [-2^31, -2^30)
        {-1, 31},
        {-2, 30},
        {-(int64_t(1) << 30), 1},
        {-(int64_t(1) << 31), 0},
        {-(int64_t(1) << 31) - 1, -1},
        {INT64_MIN, -32},
    };
    for (const Case &c : cases) EXPECT_EQ(LSI_exp(c.x), c.s) << c.x;

    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // A shift of at least 1 clears the sign bit, and the final OR keeps out zero, which has no
        // normalised form.
        const int64_t x = static_cast<int64_t>(rng() >> (1 + rng() % 63)) | 1;  // positive, all magnitudes
        const int32_t s = LSI_exp(x);
        const long double scaled = std::ldexp(static_cast<long double>(x), s);
        ASSERT_GE(scaled, 1073741824.0L) << x;
        ASSERT_LT(scaled, 2147483648.0L) << x;
    }
}

// A quarter of the values are edge cases, a quarter span the full 32 bits and the rest are shifted
// down by 0 to 30 bits, so lines too quiet to add any energy mix with loud ones.
std::vector<int32_t> randomSpectrum(std::mt19937 &rng, int n = kLines) {
    const int32_t edges[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, -1, 0, 1, 1 << 30, -(1 << 30), (1 << 30) + 1,
                             -(1 << 30) - 1, 65535, -65536, 32767, 32768};
    std::vector<int32_t> x(n);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 4) {
        case 0: x[i] = edges[rng() % (sizeof(edges) / sizeof(edges[0]))]; break;
        case 1: x[i] = static_cast<int32_t>(rng()); break;
        default: x[i] = static_cast<int32_t>(rng()) >> (rng() % 31); break;
        }
    }
    return x;
}

TEST(BandEnergy, VectorSumMatchesReference) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const auto x = randomSpectrum(rng, 97);
        // The lengths sit on and around multiples of 4 and 8 to exercise the leftover elements of
        // a vector loop; 0 has to give the empty sum.
        for (int n : {0, 1, 3, 4, 5, 7, 8, 16, 33, 96, 97})
            ASSERT_EQ(aacd::conceal::halfSquareSum(x.data(), n), aacd::conceal::halfSquareSumRef(x.data(), n)) << n;
    }
    // Every magnitude split point of the 32-bit form.
    std::vector<int32_t> x;
    for (int e = 0; e < 31; ++e)
        for (int32_t d : {-1, 0, 1}) {
            const int32_t v = static_cast<int32_t>((int64_t(1) << e) + d);
            x.push_back(v);
            x.push_back(refNegate(v));
        }
    x.push_back(INT32_MIN);
    x.push_back(INT32_MAX);
    // Single elements come first, so that a failure names its value and opposite errors cannot
    // cancel; the whole list of 188 values is summed afterwards.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(aacd::conceal::halfSquareSum(&x[i], 1), aacd::conceal::halfSquareSumRef(&x[i], 1)) << x[i];
    EXPECT_EQ(aacd::conceal::halfSquareSum(x.data(), int32_t(x.size())),
              aacd::conceal::halfSquareSumRef(x.data(), int32_t(x.size())));
}

TEST(BandEnergy, HandComputedLevels) {
    auto inst = makeInstance(4);  // 44.1 kHz: long bands 0..3 are 4 lines, band 48 is 928..1023
    std::vector<int32_t> x(kLines, 0);
    for (int k = 0; k < 4; ++k) x[k] = 1 << 18;          // (2^17)^2 / 2^31 -> 8 per line; E = 33
    for (int k = 928; k < 1024; ++k) x[k] = INT32_MIN;   // 2^60 / 2^31 -> 2^29 per line; E = 1 + 3 * 2^34
    int32_t levels[51];
    EXPECT_EQ(CConcealment_CalcBandEnergy(x.data(), 0, 0, levels, inst.get()), 49);
    // 33 lies between 2^5 and 2^6, so the level is -25; for band 48, 1 + 3 * 2^34 lies between
    // 2^35 and 2^36.
    EXPECT_EQ(levels[0], 5 - 30);
    EXPECT_EQ(levels[1], -30);  // silent band: E = 1
    EXPECT_EQ(levels[48], 35 - 30);
}

TEST(BandEnergy, LongAndShortBandsMatchReferenceAtEveryRate) {
    std::mt19937 rng(3);
    for (int sf = 0; sf < 12; ++sf) {
        auto inst = makeInstance(sf);
        const auto x = randomSpectrum(rng);
        int32_t levels[51];
        // Sequence 1 selects the long bands just as 0 does. With 2, the caller passes the start of
        // a single window, below 3 * 128 = 384 lines in, and gets the number of short bands back.
        ASSERT_EQ(CConcealment_CalcBandEnergy(x.data(), 1, 0, levels, inst.get()), numSwbLong[sf]);
        const auto ref = refLevels(x.data(), swbOffsetLong[sf], numSwbLong[sf]);
        for (int b = 0; b < numSwbLong[sf]; ++b) ASSERT_EQ(levels[b], ref[b]) << "sf " << sf << " long band " << b;

        // Short bands of window 3 only, whatever the other windows hold.
        ASSERT_EQ(CConcealment_CalcBandEnergy(x.data() + 384, 2, 0, levels, inst.get()), numSwbShort[sf]);
        const auto refShort = refLevels(x.data() + 384, swbOffsetShort[sf], numSwbShort[sf]);
        for (int b = 0; b < numSwbShort[sf]; ++b) ASSERT_EQ(levels[b], refShort[b]) << "sf " << sf << " short band " << b;
    }
}

TEST(BandEnergy, RepeatedLineModeCountsEachShortValueEightTimes) {
    std::mt19937 rng(5);
    for (int sf : {3, 5, 8, 11}) {
        auto inst = makeInstance(sf);
        // Even values: (y >> 1) * y / 2 equals (y >> 1)^2, so the levels equal
        // those of the long spectrum with every short value spread over 8 lines.
        std::vector<int32_t> win(128), spread(kLines);
        for (int j = 0; j < 128; ++j) win[j] = static_cast<int32_t>(rng() & ~1u) >> (rng() % 20);
        for (int k = 0; k < kLines; ++k) spread[k] = win[k >> 3];
        int32_t repeated[51], longLevels[51];
        // With the third argument set, 128 short values yield levels on the long band grid, so
        // that a short window can be compared with a long spectrum.
        CConcealment_CalcBandEnergy(win.data(), 2, 1, repeated, inst.get());
        CConcealment_CalcBandEnergy(spread.data(), 0, 0, longLevels, inst.get());
        for (int b = 0; b < numSwbLong[sf]; ++b) ASSERT_EQ(repeated[b], longLevels[b]) << "sf " << sf << " band " << b;

        // Odd and extreme values against the formula.
        const auto odd = randomSpectrum(rng, 128);
        CConcealment_CalcBandEnergy(odd.data(), 2, 1, repeated, inst.get());
        const auto ref = refRepeatedLevels(odd.data(), swbOffsetLong[sf], numSwbLong[sf]);
        for (int b = 0; b < numSwbLong[sf]; ++b) ASSERT_EQ(repeated[b], ref[b]) << "sf " << sf << " band " << b;
    }
}

TEST(BandEnergy, IndexWithoutBandTableLeavesLevelsAlone) {
    for (int sf : {-1, 12, 15, 1000}) {
        auto inst = makeInstance(sf);
        std::vector<int32_t> x(kLines, 12345);
        int32_t levels[51];
        // 77 marks an untouched entry; the return value 0 tells the caller that there are no
        // levels to read.
        for (auto &l : levels) l = 77;
        EXPECT_EQ(CConcealment_CalcBandEnergy(x.data(), 0, 0, levels, inst.get()), 0);
        EXPECT_EQ(CConcealment_CalcBandEnergy(x.data(), 2, 1, levels, inst.get()), 0);
        for (int32_t l : levels) ASSERT_EQ(l, 77);
    }
}

TEST(InterpolateBuffer, ScalesByQuarterPowersOfTwo) {
    struct Case {
        int32_t from, to;  // levels A and B: d = to - from
        int32_t x, expected;
    };
    // x is multiplied by the Q30 value of 2^((d & 3) / 4), rounded at bit 31 and shifted left by 1
    // + (d >> 2). The rounding acts on a halved product, which makes d = 0 lossy: 3 becomes (3 *
    // 2^30 + 2^30) >> 31 = 2, then 4. For d = 1, 1000000 gives 594604 and then 1189208.
    const Case cases[] = {
        {0, 0, 3, 4},                  // d = 0: rounded to even, not the identity
        {0, 0, -3, -2},
        {0, 4, 1 << 20, 1 << 21},      // d = 4: twice
        {4, 0, 1 << 20, 1 << 19},      // d = -4: half, still kept
        {4, 0, -3, -1},
        {5, 0, 1 << 20, 0},            // d = -5: band zeroed
        {-30, -40, INT32_MAX, 0},
        {0, 1, 1000000, 1189208},      // 2^(1/4)
        {0, 2, 1 << 21, 2965820},      // 2^(1/2)
        {0, 3, INT32_MIN, 683344672},  // -1805811312 * 2, low 32 bits
        {0, 120, 1, INT32_MIN},        // shift 31
        {0, 120, 3, 0},                // shift 31 of 2
        {0, 124, 1, 0},                // shift 32: nothing left in 32 bits
        {0, 2000, 12345, 0},
        {INT32_MIN, INT32_MAX, 12345, 0},  // d = 2^32 - 1 without overflow
        {INT32_MAX, INT32_MIN, 12345, 0},  // d far below -4
    };
    const uint16_t ends[1] = {4};
    for (const Case &c : cases) {
        int32_t x[5] = {c.x, c.x, c.x, c.x, 999};
        CConcealment_InterpolateBuffer(x, &c.from, &c.to, 1, ends);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(x[i], c.expected) << "d " << int64_t(c.to) - c.from << " x " << c.x;
        EXPECT_EQ(x[4], 999);
        // The reference must meet the same hand-computed values, since other tests judge the real
        // code by it.
        EXPECT_EQ(refScale(c.x, int64_t(c.to) - c.from), c.expected);
    }
}

TEST(InterpolateBuffer, BandsFollowTheirEndsAndEmptyBandsAreSkipped) {
    const uint16_t ends[4] = {4, 8, 8, 12};
    const int32_t a[4] = {0, 0, 0, 0};
    const int32_t b[4] = {4, -5, 8, -4};  // x2, zero, (empty), /2
    int32_t x[13];
    // Even values keep the expected results exact. An odd 65 with d = 4 would round to 33 and come
    // out as 132, not 130.
    for (int i = 0; i < 13; ++i) x[i] = 64 + 2 * i;
    CConcealment_InterpolateBuffer(x, a, b, 4, ends);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], 2 * (64 + 2 * i)) << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(x[i], 0) << i;
    for (int i = 8; i < 12; ++i) EXPECT_EQ(x[i], (64 + 2 * i) / 2) << i;
    EXPECT_EQ(x[12], 64 + 24);
}

TEST(ConcealClear, ClearsExactlyNWords) {
    for (auto clear : {&AACD_fltclr, &AACD_lfractclr}) {
        int32_t w[10];
        for (auto &v : w) v = -7;
        clear(w + 1, 7);
        EXPECT_EQ(w[0], -7);
        for (int i = 1; i < 8; ++i) EXPECT_EQ(w[i], 0);
        EXPECT_EQ(w[8], -7);
        // Zero and negative counts must write nothing; these calls start at w itself, so a stray
        // write would hit w[0].
        clear(w, 0);
        clear(w, -3);
        EXPECT_EQ(w[0], -7);
    }
}

} // namespace
