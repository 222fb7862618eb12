// SPDX-License-Identifier: BSD-2-Clause
// Temporal noise shaping: the coefficient table, the step-up recursion, the
// filter in both directions, the per-window filter walk and every failure.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "spectral/spectral_tools.h"
#include "support/scalar_references.h"
#include "syntax/band_tables.h"

namespace {

struct Tns {
    int32_t nFilt[8] = {}, coefRes[8] = {4, 4, 4, 4, 4, 4, 4, 4}, length[8] = {}, order[8] = {}, direction[8] = {};
    int8_t coef[60] = {};
};

int decodeTns(std::vector<int32_t> &coefs, const Tns &t, int maxSfb, int index, int frameLength) {
    return omxACAAC_DecodeTNS_S32_I(coefs.data(), t.nFilt, t.length, t.order, t.coefRes, t.coef, t.direction, maxSfb,
                                    1, index, frameLength);
}

std::vector<int32_t> randomSpectrum(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> v(1024);
    for (int32_t &x : v)
        x = static_cast<int32_t>(rng() % 2000001) - 1000000;
    return v;
}

// The scalar reference filter (tests/support) applied to one range of a copy.
void applyRef(std::vector<int32_t> &coefs, int start, int end, const int8_t *coef, int res, int order, int dir) {
    int32_t lpc[12];
    armACAAC_TnsDecodeCoef(coef, lpc, res, order);
    aacd::tnsFilterRef(coefs.data() + start, lpc, end - start, order, dir);
}

} // namespace

TEST(TnsTables, CoefficientTableFollowsItsFormula) {
    for (int res = 3; res <= 4; ++res)
        for (int v = res == 3 ? -4 : -8; v <= (res == 3 ? 3 : 7); ++v) {
            const double iqfac = ((1 << (res - 1)) + (v < 0 ? 0.5 : -0.5)) * 2.0 / M_PI;
            const double x = std::ldexp(std::sin(v / iqfac), 31);
            if (v != 0) {  // far from an integer: the truncation is certain
                ASSERT_GT(std::fabs(x - std::trunc(x)), 1e-4);
            }
            EXPECT_EQ(static_cast<int32_t>(std::trunc(x)), tnsCoefTable[(res - 3) * 16 + (v & 15)])
                << "res " << res << " v " << v;
        }
    // Resolution 3, entries 4..11: mirror images of 3..0 and 15..12.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(tnsCoefTable[3 - j], tnsCoefTable[4 + j]);
        EXPECT_EQ(tnsCoefTable[15 - j], tnsCoefTable[8 + j]);
    }
    EXPECT_EQ(446486956, tnsCoefTable[16 + 1]);
    EXPECT_EQ(-2138322861, tnsCoefTable[16 + 8]);
    EXPECT_EQ(-734482665, tnsCoefTable[15]);
}

TEST(TnsTables, MaxBandsAreTheLowComplexityColumns) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(armACAAC_TnsMaxBands[i][0], tnsMaxBandsLong[i]);
        EXPECT_EQ(armACAAC_TnsMaxBands[i][1], tnsMaxBandsShort[i]);
    }
}

// Worked by hand from sines, not from the table: at resolution 4 a
// reflection coefficient is trunc(2^31 sin(c / iqfac)), iqfac = 7.5 * 2 / pi
// for c >= 0 and 8.5 * 2 / pi for c < 0. So c = 1 gives 2^31 sin(pi / 15),
// c = 3 gives 2^31 sin(pi / 5), c = -2 gives 2^31 sin(-2 pi / 17). Direct
// form in Q26: a_i = k_i >> 5, and at order 2 a_1 += 2 floor(k_2 a_1 / 2^32).
// Order 1: a1 = floor(2^26 sin(pi / 15)) = floor(13952717.38) = 13952717.
// Order 2: k1 = 1262259217, k2 = -775760571, a2 = floor(k2 / 32) = -24242518,
// a1 = 39445600 + 2 floor(-7124697.13) = 25196204 (the exact
// 2^26 sin(pi / 5) (1 + sin(-2 pi / 17)) is 25196206.09: the floors lose two).
TEST(TnsCoef, HandWorkedOrderOneAndTwo) {
    const long double pi = 3.141592653589793238462643383279503L;
    auto reflection = [](long double angle) { return static_cast<int64_t>(std::ldexp(std::sin(angle), 31)); };
    const int64_t k1 = reflection(3 * pi / 15), k2 = reflection(-2 * pi / 17);
    EXPECT_EQ(k1, 1262259217);
    EXPECT_EQ(k2, -775760571);
    EXPECT_EQ(reflection(pi / 15) >> 5, 13952717);
    EXPECT_EQ(k2 >> 5, -24242518);
    EXPECT_EQ((k1 >> 5) + 2 * ((k2 * (k1 >> 5)) >> 32), 25196204);

    int32_t lpc[12];
    for (int32_t &a : lpc)
        a = 99;
    const int8_t one[1] = {1};
    armACAAC_TnsDecodeCoef(one, lpc, 4, 1);
    EXPECT_EQ(13952717, lpc[0]);
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(0, lpc[i]);
    const int8_t two[2] = {3, -2};
    armACAAC_TnsDecodeCoef(two, lpc, 4, 2);
    EXPECT_EQ(25196204, lpc[0]);
    EXPECT_EQ(-24242518, lpc[1]);
}

TEST(TnsCoef, StepUpRecursionAgreesWithFloatingPoint) {
    // Direct-form coefficients from reflection coefficients in double; the
    // fixed-point ones must follow within rounding of Q26.
    std::mt19937 rng(4);
    for (int it = 0; it < 300; ++it) {
        const int res = 3 + static_cast<int>(rng() % 2);
        const int order = 1 + static_cast<int>(rng() % 12);
        int8_t c[12];
        for (int i = 0; i < order; ++i)
            c[i] = static_cast<int8_t>(res == 3 ? static_cast<int>(rng() % 8) - 4 : static_cast<int>(rng() % 16) - 8);
        double a[13] = {}, prev[13];
        for (int i = 1; i <= order; ++i) {
            const double k = tnsCoefTable[(res - 3) * 16 + (c[i - 1] & 15)] / 2147483648.0;
            std::copy(a, a + 13, prev);
            a[i] = k;
            for (int j = 1; j < i; ++j)
                a[j] = prev[j] + k * prev[i - j];
        }
        int32_t lpc[12];
        armACAAC_TnsDecodeCoef(c, lpc, res, order);
        // Each step floors its products: the error grows by a few units per order.
        for (int i = 1; i <= order; ++i) {
            if (std::fabs(a[i]) < 31.0) {  // beyond that Q26 wraps by design
                ASSERT_NEAR(a[i] * (1 << 26), lpc[i - 1], 8.0 * order) << "order " << order << " i " << i;
            }
        }
    }
}

// Order 1 worked by hand: y[n] = x[n] - floor(a1 y[n -+ 1] / 2^26) with
// a1 / 2^26 = 0.2079 (a1 = 13952717): 1000, -floor(207.9) = -207,
// -floor(-43.04) = 44, -floor(9.15) = -9, -floor(-1.87) = 2, then
// -floor(0.42) = 0; downward the mirror image.
TEST(TnsFilter, HandWorkedImpulseUpAndDown) {
    const int32_t lpc[12] = {13952717};
    int32_t up[8] = {1000, 0, 0, 0, 0, 0, 0, 0};
    armACAAC_TnsFilterDecode(up, lpc, 8, 1, 0);
    const int32_t upExpected[8] = {1000, -207, 44, -9, 2, 0, 0, 0};
    int32_t down[8] = {0, 0, 0, 0, 0, 0, 0, 1000};
    armACAAC_TnsFilterDecode(down, lpc, 8, 1, 1);
    const int32_t downExpected[8] = {0, 0, 0, 2, -9, 44, -207, 1000};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(upExpected[k], up[k]) << k;
        EXPECT_EQ(downExpected[k], down[k]) << k;
    }
}

TEST(TnsFilter, TapKernelsMatchTheReferenceAndStayInTheirRange) {
    std::mt19937 rng(8);
    const int32_t edges[] = {INT32_MIN, INT32_MAX, 0, -1, 1};
    for (int it = 0; it < 600; ++it) {
        const int order = 1 + it % 12;
        const int len = 4 * (1 + static_cast<int>(rng() % 64));
        const int dir = static_cast<int>(rng() % 2);
        int32_t lpc[12] = {};
        for (int i = 0; i < order; ++i)
            lpc[i] = it % 7 == 0 ? edges[rng() % 5] : static_cast<int32_t>(rng()) >> (4 + rng() % 8);
        std::vector<int32_t> a(len + 32), b;
        for (int32_t &x : a)
            x = it % 5 == 0 ? edges[rng() % 5] : static_cast<int32_t>(rng()) >> (rng() % 20);
        b = a;
        armACAAC_TnsFilterDecode(a.data() + 16, lpc, len, order, dir);
        aacd::tnsFilterRef(b.data() + 16, lpc, len, order, dir);
        ASSERT_EQ(b, a) << "order " << order << " len " << len << " dir " << dir;
    }
    std::vector<int32_t> guard(64, 777);
    const int32_t lpc[12] = {1 << 26, 1 << 26, 1 << 26, 1 << 26, 1 << 26, 1 << 26,
                             1 << 26, 1 << 26, 1 << 26, 1 << 26, 1 << 26, 1 << 26};
    armACAAC_TnsFilterDecode(guard.data() + 24, lpc, 16, 12, 0);
    armACAAC_TnsFilterDecode(guard.data() + 24, lpc, 16, 12, 1);
    for (int k = 0; k < 64; ++k) {
        if (k < 24 || k >= 40) {
            ASSERT_EQ(777, guard[k]) << k;
        }
    }
}

TEST(Tns, LongWindowFiltersCoverTheirBandsFromTheTopDown) {
    // 48 kHz long, max_sfb 40 (TNS limit 40): filter 0 takes bands 30..48
    // (clipped to 30..40), filter 1 of order 0 takes 20..30, filter 2 bands 5..20.
    Tns t;
    t.nFilt[0] = 3;
    t.length[0] = 19;
    t.order[0] = 2;
    t.direction[0] = 1;
    t.length[1] = 10;
    t.order[1] = 0;
    t.length[2] = 15;
    t.order[2] = 3;
    const int8_t coef[5] = {3, -2, 5, -1, 2};
    std::copy(coef, coef + 5, t.coef);
    std::vector<int32_t> coefs = randomSpectrum(1), expected = coefs;
    ASSERT_EQ(OMX_Sts_NoErr, decodeTns(coefs, t, 40, 3, 1024));
    const uint16_t *o = swbOffsetLong[3];
    applyRef(expected, o[30], o[40], coef, 4, 2, 1);
    applyRef(expected, o[5], o[20], coef + 2, 4, 3, 0);
    EXPECT_EQ(expected, coefs);
}

TEST(Tns, FilterAboveTheLimitConsumesItsCoefficientsOnly) {
    // 96 kHz long: TNS limit 31 bands. Filter 0 covers bands 33..41 (nothing
    // to filter), filter 1 bands 20..33 still reads its own coefficients.
    Tns t;
    t.nFilt[0] = 2;
    t.length[0] = 8;
    t.order[0] = 4;
    t.length[1] = 13;
    t.order[1] = 1;
    const int8_t coef[5] = {7, 7, 7, 7, -3};
    std::copy(coef, coef + 5, t.coef);
    std::vector<int32_t> coefs = randomSpectrum(2), expected = coefs;
    ASSERT_EQ(OMX_Sts_NoErr, decodeTns(coefs, t, 41, 0, 1024));
    const uint16_t *o = swbOffsetLong[0];
    applyRef(expected, o[20], o[31], coef + 4, 4, 1, 0);
    EXPECT_EQ(expected, coefs);
}

TEST(Tns, ShortWindowsUseOneEntryEachEvenWithoutFilters) {
    Tns t;
    t.nFilt[1] = 1;   // window 0 has none but still uses entry 0
    t.length[0] = 14; // ignored
    t.order[0] = 5;
    t.length[1] = 10;
    t.order[1] = 2;
    t.direction[1] = 1;
    t.coefRes[1] = 3;
    t.nFilt[6] = 1;
    t.length[6] = 14;
    t.order[6] = 1;
    t.coefRes[6] = 4;
    const int8_t coef[3] = {-4, 3, 6};
    std::copy(coef, coef + 3, t.coef);
    std::vector<int32_t> coefs = randomSpectrum(3), expected = coefs;
    ASSERT_EQ(OMX_Sts_NoErr, decodeTns(coefs, t, 12, 3, 128));
    const uint16_t *o = swbOffsetShort[3];
    applyRef(expected, 128 + o[4], 128 + o[12], coef, 3, 2, 1);
    applyRef(expected, 768 + o[0], 768 + o[12], coef + 2, 4, 1, 0);
    EXPECT_EQ(expected, coefs);
}

TEST(Tns, MaxSfbZeroFiltersNothing) {
    Tns t;
    t.nFilt[0] = 1;
    t.length[0] = 49;
    t.order[0] = 3;
    t.coef[0] = 5;
    std::vector<int32_t> coefs = randomSpectrum(4), before = coefs;
    EXPECT_EQ(OMX_Sts_NoErr, decodeTns(coefs, t, 0, 3, 1024));
    EXPECT_EQ(before, coefs);
}

TEST(Tns, FailuresReturnTheirStatus) {
    struct Case {
        const char *what;
        int field, value, frameLength, maxSfb, index, expected;
    };
    // field: 0 none, 1 n_filt[0], 2 coef_res[0], 3 length[0], 4 direction[0], 5 order[0]
    constexpr int kInvalid = OMX_Sts_InvalidCombination, kBands = OMX_Sts_BandOutOfRange;
    const Case cases[] = {
        {"index 12", 0, 0, 1024, 10, 12, kInvalid},     {"index -1", 0, 0, 1024, 10, -1, kInvalid},
        {"frame 256", 0, 0, 256, 10, 3, kInvalid},      {"max_sfb -1", 0, 0, 1024, -1, 3, kBands},
        {"max_sfb 50", 0, 0, 1024, 50, 3, kBands},      {"short max_sfb 15", 0, 0, 128, 15, 3, kBands},
        {"n_filt 4", 1, 4, 1024, 10, 3, kInvalid},      {"short n_filt 2", 1, 2, 128, 10, 3, kInvalid},
        {"n_filt -1", 1, -1, 1024, 10, 3, kInvalid},    {"coef_res 5", 2, 5, 1024, 10, 3, kInvalid},
        {"coef_res 2", 2, 2, 1024, 10, 3, kInvalid},    {"length -1", 3, -1, 1024, 10, 3, kInvalid},
        {"length 50", 3, 50, 1024, 10, 3, kInvalid},    {"direction 2", 4, 2, 1024, 10, 3, kInvalid},
        {"direction -1", 4, -1, 1024, 10, 3, kInvalid}, {"order 13", 5, 13, 1024, 10, 3, kInvalid},
        {"order -1", 5, -1, 1024, 10, 3, kInvalid},
    };
    for (const Case &c : cases) {
        Tns t;
        t.nFilt[0] = 1;
        t.length[0] = 5;
        t.order[0] = 2;
        t.coef[0] = 3;
        if (c.field == 1) t.nFilt[0] = c.value;
        if (c.field == 2) t.coefRes[0] = c.value;
        if (c.field == 3) t.length[0] = c.value;
        if (c.field == 4) t.direction[0] = c.value;
        if (c.field == 5) t.order[0] = c.value;
        std::vector<int32_t> coefs = randomSpectrum(5), before = coefs;
        EXPECT_EQ(c.expected, decodeTns(coefs, t, c.maxSfb, c.index, c.frameLength)) << c.what;
        EXPECT_EQ(before, coefs) << c.what;
    }
}

TEST(Tns, LaterFailureKeepsEarlierWindowsFiltered) {
    Tns t;
    t.nFilt[0] = 1;
    t.length[0] = 14;
    t.order[0] = 1;
    t.coef[0] = 2;
    t.nFilt[3] = 1;
    t.length[3] = 14;
    t.order[3] = 13;  // window 3 fails
    std::vector<int32_t> coefs = randomSpectrum(6), expected = coefs;
    EXPECT_EQ(OMX_Sts_InvalidCombination, decodeTns(coefs, t, 14, 3, 128));
    applyRef(expected, 0, 128, t.coef, 4, 1, 0);
    EXPECT_EQ(expected, coefs);
}

TEST(Tns, CoefficientsBeyondTheRecordAreRefused) {
    // Eight short windows of order 8 would need 64 coefficient bytes; the
    // record holds 60, so window 7 is refused after windows 0..6 are filtered.
    Tns t;
    for (int w = 0; w < 8; ++w) {
        t.nFilt[w] = 1;
        t.length[w] = 14;
        t.order[w] = 8;
    }
    for (int i = 0; i < 60; ++i)
        t.coef[i] = static_cast<int8_t>(i % 5 - 2);
    std::vector<int32_t> coefs = randomSpectrum(7), expected = coefs;
    EXPECT_EQ(OMX_Sts_InvalidCombination, decodeTns(coefs, t, 14, 3, 128));
    for (int w = 0; w < 7; ++w)
        applyRef(expected, 128 * w, 128 * w + 128, t.coef + 8 * w, 4, 8, 0);
    EXPECT_EQ(expected, coefs);
}
