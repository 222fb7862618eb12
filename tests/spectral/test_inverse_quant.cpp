// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation: tables against their formulas, values worked by
// hand, the band walk, failures, and the four-lane kernel against the
// step-by-step reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

namespace {

// 128-bit unsigned value as two 64-bit halves, enough for exact cubes and
// fourth powers of 32-bit numbers.
struct U128 {
    uint64_t hi, lo;
};
bool operator<(U128 a, U128 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool operator<=(U128 a, U128 b) { return !(b < a); }

// x * y for x < 2^128 given as U128 and y < 2^32 (the product must fit).
U128 mul(U128 x, uint32_t y) {
    const uint64_t l0 = (x.lo & 0xFFFFFFFFu) * y;
    const uint64_t l1 = (x.lo >> 32) * y + (l0 >> 32);
    const uint64_t h0 = (x.hi & 0xFFFFFFFFu) * y + (l1 >> 32);
    const uint64_t h1 = (x.hi >> 32) * y + (h0 >> 32);
    return {(h1 << 32) | (h0 & 0xFFFFFFFFu), (l1 << 32) | (l0 & 0xFFFFFFFFu)};
}
U128 power(uint32_t base, int n) {
    U128 r{0, 1};
    for (int i = 0; i < n; ++i)
        r = mul(r, base);
    return r;
}
U128 shl(U128 x, int n) {
    for (int i = 0; i < n; ++i)
        x = {(x.hi << 1) | (x.lo >> 63), x.lo << 1};
    return x;
}

// True when t = round(root_n(v)) exactly: (2t - 1)^n <= v * 2^n < (2t + 1)^n.
bool isRoundedRoot(uint32_t t, U128 v, int n) {
    const U128 scaled = shl(v, n);
    return (t == 0 || power(2 * t - 1, n) <= scaled) && scaled < power(2 * t + 1, n);
}

const int32_t kLongGroup[1] = {1};

// Dequantises one value through the public function (band 0 of the 48 kHz
// long table, four lines wide).
int32_t quantInvOne(int32_t q, int16_t sf) {
    alignas(32) int32_t coefs[1024] = {};
    coefs[0] = q;
    const uint8_t cb[1] = {1};
    const int16_t sfs[1] = {sf};
    EXPECT_EQ(0, omxACAAC_QuantInv_S32_I(coefs, sfs, 1, kLongGroup, 1, cb, 3, 1024, swbWidthShort, swbWidthLong,
                                         numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable));
    return coefs[0];
}

} // namespace

TEST(InvQuantTables, EveryEntryIsTheRoundedPowerFourThirds) {
    // x = i^(4/3) * 2^17  <=>  x^3 = i^4 * 2^51.
    for (uint32_t i = 0; i <= 1024; ++i) {
        const U128 v = shl(power(i, 4), 51);
        ASSERT_TRUE(isRoundedRoot(static_cast<uint32_t>(armACAAC_InvQuantTable[i]), v, 3)) << "entry " << i;
    }
    EXPECT_EQ(0, armACAAC_InvQuantTable[0]);
    EXPECT_EQ(131072, armACAAC_InvQuantTable[1]);
    EXPECT_EQ(2097152, armACAAC_InvQuantTable[8]);
    EXPECT_EQ(1352829926, armACAAC_InvQuantTable[1024]);
}

TEST(InvQuantTables, Power2TableIsTheRoundedQuarterPowers) {
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(isRoundedRoot(static_cast<uint32_t>(Power2Table[k]), shl(U128{0, 1}, k + 120), 4)) << k;
    const int32_t expected[4] = {1073741824, 1276901417, 1518500250, 1805811301};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(expected[k], Power2Table[k]);
}

struct QuantCase {
    int32_t q;
    int16_t sf;
    int32_t expected;
};

// Worked by hand: sign(q) floor(m 2^((sf - 80) / 4)), saturated at 2^31 - 1,
// with m = |q|^(4/3) up to 1024 and above it the straight line between the
// multiples of 8 on either side (the table stops at 1024 and is read at
// |q| / 8): q = 1025 gives floor(330711.36), one more than the exact
// 330710.87. Each value is recomputed so, in long double.
TEST(QuantInv, HandWorkedValues) {
    const QuantCase cases[] = {
        {1, 100, 32},       {-1, 100, -32},     {2, 100, 80},          {1, 101, 38},
        {1, 102, 45},       {1, 103, 53},       {1024, 100, 330280},   {1025, 100, 330711},
        {8191, 100, 5283631}, {8191, 255, 2147483647}, {-8191, 255, -2147483647}, {100, 0, 0},
        {0, 255, 0},
    };
    auto magnitude = [](int32_t a) {
        const auto p = [](int32_t x) { return std::pow(static_cast<long double>(x), 4.0L / 3.0L); };
        if (a <= 1024) return p(a);
        const int32_t below = a & ~7;
        return p(below) + (p(below + 8) - p(below)) * (a - below) / 8;
    };
    for (const QuantCase &c : cases) {
        const long double v = std::floor(magnitude(std::abs(c.q)) * std::pow(2.0L, (c.sf - 80) / 4.0L));
        const int32_t worked = static_cast<int32_t>(std::min(v, 2147483647.0L)) * (c.q < 0 ? -1 : 1);
        EXPECT_EQ(c.expected, worked) << "q=" << c.q << " sf=" << c.sf;
        EXPECT_EQ(c.expected, quantInvOne(c.q, c.sf)) << "q=" << c.q << " sf=" << c.sf;
    }
}

TEST(QuantInv, FollowsTheFormulaWithinTablePrecision) {
    // floor(|q|^(4/3) * 2^((sf - 80) / 4)): the table carries about 2^-17
    // relative error at small q, interpolation about 2^-15 above 1024.
    std::mt19937 rng(7);
    for (int it = 0; it < 4000; ++it) {
        const int32_t q = static_cast<int32_t>(rng() % 8192);
        const int16_t sf = static_cast<int16_t>(40 + rng() % 180);
        const double exact = std::pow(q, 4.0 / 3.0) * std::pow(2.0, (sf - 80) / 4.0);
        if (exact >= 2147483647.0)
            continue;
        const double got = quantInvOne(q, sf);
        ASSERT_NEAR(exact, got, 1.0 + exact * 4e-5) << "q=" << q << " sf=" << sf;
    }
}

TEST(QuantInv, ExtremeScaleFactorsAreDefined) {
    // Far outside 0..255: the shift saturates or empties the value, never more.
    const int16_t sfs[] = {-32768, -1000, -1, 252, 255, 256, 300, 375, 376, 380, 500, 32767};
    for (int16_t sf : sfs) {
        for (int32_t q : {0, 1, -1, 7, 1024, -1025, 8191, -8191}) {
            const int32_t v = quantInvOne(q, sf);
            const int32_t ref = aacd::dequantValueRef(q, sf, Power2Table, armACAAC_InvQuantTable);
            EXPECT_EQ(ref, v) << "q=" << q << " sf=" << sf;
            if (q == 0 || sf <= -1000) {
                EXPECT_EQ(0, v);
            } else if (sf >= 376) {  // 2^((sf - 80)/4) >= 2^74
                EXPECT_EQ(q > 0 ? INT32_MAX : -INT32_MAX, v);
            }
        }
    }
    // sf = 252 (e = 32): 1 * 2^43 * 2^32 >> 32 = 2^43, saturated.
    EXPECT_EQ(INT32_MAX, quantInvOne(1, 252));
    // sf = 200: 1^(4/3) * 2^30 exactly.
    EXPECT_EQ(1 << 30, quantInvOne(1, 200));
}

TEST(QuantInvKernel, FourLanesMatchTheReferenceBitForBit) {
    std::mt19937 rng(11);
    std::vector<int16_t> sfs = {-32768, -200, -1, 0, 1, 3, 4, 99, 100, 123, 127, 128, 131, 132, 200,
                                247, 248, 251, 252, 253, 255, 256, 375, 376, 1000, 32767};
    for (int i = 0; i < 200; ++i)
        sfs.push_back(static_cast<int16_t>(rng()));
    const int32_t edges[] = {0, 1, -1, 2, 1023, 1024, -1024, 1025, -1025, 1031, 1032, 8184, 8190, 8191, -8191};
    for (int16_t sf : sfs) {
        alignas(32) int32_t a[96], b[96];
        for (int k = 0; k < 96; ++k) {
            a[k] = k < 15 ? edges[k] : static_cast<int32_t>(rng() % 16383) - 8191;
            if (k >= 60)
                a[k] = static_cast<int32_t>(rng() % 41) - 20;
            b[k] = a[k];
        }
        ASSERT_EQ(96, aacd::dequantBand(a, 96, sf, Power2Table, armACAAC_InvQuantTable));
        ASSERT_EQ(96, aacd::dequantBandRef(b, 96, sf, Power2Table, armACAAC_InvQuantTable));
        for (int k = 0; k < 96; ++k)
            ASSERT_EQ(b[k], a[k]) << "sf=" << sf << " k=" << k;
    }
}

// Bands of every length up to a full frame, some cut short by a value out of
// range, over the whole scale factor range: the vector pass must convert
// exactly the groups before the cut and leave the rest alone.
TEST(QuantInvKernel, WholeFramesAndCutBandsMatchTheReference) {
    std::mt19937 rng(12);
    const int32_t bad[] = {8192, -8192, INT32_MIN, INT32_MAX, 1 << 20};
    for (int it = 0; it < 300; ++it) {
        const int n = 4 * (1 + static_cast<int>(rng() % 256));
        const int32_t sf = it < 20 ? -32768 + it * 3449 : static_cast<int32_t>(rng() % 400) - 60;
        std::vector<int32_t> a(n), b;
        for (int32_t &x : a)
            x = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 16383) - 8191 : static_cast<int32_t>(rng() % 33) - 16;
        int want = n;
        if (rng() % 2) {
            const int at = static_cast<int>(rng() % n);
            a[at] = bad[rng() % 5];
            want = at & ~3;
        }
        b = a;
        ASSERT_EQ(want, aacd::dequantBand(a.data(), n, sf, Power2Table, armACAAC_InvQuantTable)) << "sf=" << sf;
        ASSERT_EQ(want, aacd::dequantBandRef(b.data(), n, sf, Power2Table, armACAAC_InvQuantTable));
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(b[k], a[k]) << "sf=" << sf << " n=" << n << " k=" << k;
    }
}

TEST(QuantInvKernel, StopsAtTheFirstGroupOutOfRange) {
    for (int32_t bad : {8192, -8192, INT32_MIN, INT32_MAX}) {
        alignas(32) int32_t a[16], b[16];
        for (int k = 0; k < 16; ++k)
            a[k] = b[k] = k + 1;
        a[9] = b[9] = bad;
        EXPECT_EQ(8, aacd::dequantBand(a, 16, 100, Power2Table, armACAAC_InvQuantTable));
        EXPECT_EQ(8, aacd::dequantBandRef(b, 16, 100, Power2Table, armACAAC_InvQuantTable));
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(b[k], a[k]);
        EXPECT_EQ(32, a[0]);  // converted
        EXPECT_EQ(9, a[8]);   // same group as the bad value: untouched
        EXPECT_EQ(bad, a[9]);
        EXPECT_EQ(16, a[15]);
    }
}

TEST(QuantInv, WalksGroupsAndBandsWithTheirOwnScaleFactors) {
    // 48 kHz short windows, groups 3, 2, 3, max_sfb 5: q = 1 everywhere, so a
    // value becomes 2^j for scale factor 80 + 4j. Each band gets its own j.
    const int32_t groups[3] = {3, 2, 3};
    const int maxSfb = 5;
    const uint8_t *w = swbWidthShort[3];
    int16_t sfs[15];
    uint8_t cbs[15];
    for (int i = 0; i < 15; ++i) {
        sfs[i] = static_cast<int16_t>(80 + 4 * (i % 9));
        cbs[i] = i == 7 ? 0 : (i == 11 ? 13 : 1);  // one zero band, one noise band
    }
    alignas(32) int32_t coefs[1024];
    for (int32_t &v : coefs)
        v = 1;
    ASSERT_EQ(0, omxACAAC_QuantInv_S32_I(coefs, sfs, 3, groups, maxSfb, cbs, 3, 128, swbWidthShort, swbWidthLong,
                                         numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable));
    int pos = 0;
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < maxSfb; ++b) {
            const int i = g * maxSfb + b;
            const int32_t expected = cbs[i] == 1 ? (1 << (i % 9)) : 1;
            for (int k = 0; k < w[b] * groups[g]; ++k, ++pos)
                ASSERT_EQ(expected, coefs[pos]) << "g=" << g << " b=" << b;
        }
    for (; pos < 1024; ++pos)
        ASSERT_EQ(1, coefs[pos]);  // past the last group: untouched
}

TEST(QuantInv, OutOfRangeValueReturns163AfterConvertingTheBandsBefore) {
    alignas(32) int32_t coefs[1024];
    for (int32_t &v : coefs)
        v = 1;
    coefs[9] = 8192;  // band 2 of the 48 kHz long table (lines 8..11)
    const int16_t sfs[4] = {100, 100, 100, 100};
    const uint8_t cbs[4] = {1, 1, 1, 1};
    EXPECT_EQ(OMX_Sts_QuantOutOfRange,
              omxACAAC_QuantInv_S32_I(coefs, sfs, 1, kLongGroup, 4, cbs, 3, 1024, swbWidthShort, swbWidthLong,
                                      numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable));
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(32, coefs[k]);
    EXPECT_EQ(1, coefs[8]);
    EXPECT_EQ(8192, coefs[9]);
    EXPECT_EQ(1, coefs[12]);
}

TEST(QuantInv, OutOfRangeValueInZeroNoiseOrIntensityBandIsNotExamined) {
    for (uint8_t cb : {0, 13, 14, 15}) {
        alignas(32) int32_t coefs[1024] = {};
        coefs[5] = -100000;
        coefs[0] = 1;
        const int16_t sfs[2] = {100, 100};
        const uint8_t cbs[2] = {1, cb};
        EXPECT_EQ(0, omxACAAC_QuantInv_S32_I(coefs, sfs, 1, kLongGroup, 2, cbs, 3, 1024, swbWidthShort, swbWidthLong,
                                             numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable));
        EXPECT_EQ(32, coefs[0]);
        EXPECT_EQ(-100000, coefs[5]);
    }
}

TEST(QuantInv, BandCountAndArgumentChecksLeaveTheSpectrumUntouched) {
    int16_t sfs[120];
    uint8_t cbs[120];
    for (int i = 0; i < 120; ++i) {
        sfs[i] = 100;
        cbs[i] = 1;
    }
    const int32_t eight[1] = {8};
    const int32_t nine[2] = {5, 4};
    const int32_t negative[2] = {9, -1};
    struct Case {
        int32_t groups;
        const int32_t *len;
        int32_t maxSfb, index, winLen, expected;
    } cases[] = {
        {1, kLongGroup, 49, 3, 1024, 0},    // max_sfb = numSwb accepted
        {1, kLongGroup, 50, 3, 1024, -162}, // numSwb + 1
        {1, kLongGroup, 51, 5, 1024, 0},    // 32 kHz has 51 long bands
        {1, eight, 14, 3, 128, 0},
        {1, eight, 15, 3, 128, -162},
        {1, kLongGroup, 4, 12, 1024, -162}, // index out of range
        {1, kLongGroup, 4, -1, 1024, -162},
        {2, nine, 14, 3, 128, -162},        // nine windows would pass the end
        {2, negative, 14, 3, 128, -162},
        {9, eight, 1, 3, 128, -162},
        {0, eight, 1, 3, 128, -162},
        {1, eight, 49, 3, 1024, -162},      // eight long windows
        {1, kLongGroup, -1, 3, 1024, -162},
    };
    for (const Case &c : cases) {
        alignas(32) int32_t coefs[1024];
        for (int32_t &v : coefs)
            v = 1;
        EXPECT_EQ(c.expected,
                  omxACAAC_QuantInv_S32_I(coefs, sfs, c.groups, c.len, c.maxSfb, cbs, c.index, c.winLen, swbWidthShort,
                                          swbWidthLong, numSwbShort, numSwbLong, Power2Table,
                                          armACAAC_InvQuantTable))
            << "maxSfb=" << c.maxSfb << " index=" << c.index;
        if (c.expected != 0) {
            for (int k = 0; k < 1024; ++k)
                ASSERT_EQ(1, coefs[k]);
        } else {
            EXPECT_EQ(32, coefs[0]);
        }
    }
}

TEST(QuantInv, MaxSfbZeroChangesNothing) {
    alignas(32) int32_t coefs[1024];
    for (int k = 0; k < 1024; ++k)
        coefs[k] = k;
    const int16_t sfs[1] = {100};
    const uint8_t cbs[1] = {1};
    EXPECT_EQ(0, omxACAAC_QuantInv_S32_I(coefs, sfs, 1, kLongGroup, 0, cbs, 3, 1024, swbWidthShort, swbWidthLong,
                                         numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable));
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(k, coefs[k]);
}
