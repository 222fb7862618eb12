// SPDX-License-Identifier: BSD-2-Clause
// Window, twiddle and clamp tables of the filterbank against their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"
#include "filterbank/reference_filterbank.h"

namespace {

// Rounds to the nearest step, halves upward. The clamp matters at 1.0, which scales to 2147483648
// and becomes 2147483647, while -1.0 fits exactly as INT32_MIN.
int32_t q31(double v) {
    return static_cast<int32_t>(std::clamp(std::floor(v * 2147483648.0 + 0.5), -2147483648.0, 2147483647.0));
}

bool aligned(const void *p, size_t n) { return reinterpret_cast<uintptr_t>(p) % n == 0; }

} // namespace

TEST(FilterbankTables, WindowsMatchFormulas) {
    struct {
        const int32_t *table;
        int shape;
        // Largest difference allowed per short-window entry, in units of 2^-31; the long window
        // must match exactly for both shapes.
        int shortTolerance;
    } cases[] = {{armACAAC_Q31winSine, 0, 0}, {armACAAC_Q31winKBD, 1, 9}};
    for (const auto &c : cases) {
        const auto &lw = reffb::longHalf(c.shape);
        const auto &sw = reffb::shortHalf(c.shape);
        // The table holds the window negated, hence the minus here and the sum, not a difference,
        // in the short check below.
        for (int n = 0; n < 1024; ++n) ASSERT_EQ(c.table[n], -q31(lw[n])) << "shape " << c.shape << " long " << n;
        // The long window's products skip the saturation check: no -2^31.
        EXPECT_EQ(std::count(c.table, c.table + 1024, INT32_MIN), 0) << "shape " << c.shape;
        // The second half is a long window with a short slope: 448 zeros, 128 slope entries from
        // 1472, then 448 entries at full scale, 2048 in all.
        for (int n = 1024; n < 1472; ++n) ASSERT_EQ(c.table[n], 0) << n;
        int maxDiff = 0;
        for (int q = 0; q < 128; ++q)
            maxDiff = std::max(maxDiff, std::abs(c.table[1472 + q] + q31(sw[q])));
        EXPECT_LE(maxDiff, c.shortTolerance) << "shape " << c.shape;
        // INT32_MIN is -1.0, the negated flat part; +1.0 would have no exact Q31 value.
        for (int n = 1600; n < 2048; ++n) ASSERT_EQ(c.table[n], INT32_MIN) << n;
        EXPECT_TRUE(aligned(c.table, 32));
    }
    // The windows are power complementary: w(n)^2 + w(N/2 + n)^2 = 1 in the
    // rising half means w(n)^2 + w(N/2 - 1 - n)^2 = 1 read from the table.
    for (const int32_t *t : {armACAAC_Q31winSine, armACAAC_Q31winKBD})
        for (int n = 0; n < 1024; ++n) {
            // Squaring removes the sign, so the negated entries need no correction.
            const double a = t[n] / 2147483648.0, b = t[1023 - n] / 2147483648.0;
            ASSERT_NEAR(a * a + b * b, 1.0, 1e-8) << n;
        }
}

TEST(FilterbankTables, TwiddlesMatchFormula) {
    // n is the transform length; each table holds n / 4 pairs of -cos and sin, so 512 pairs for
    // 2048 and 64 for 256.
    for (auto [t, n] : {std::pair{armACAAC_preTwiddleLongQ31, 2048}, std::pair{armACAAC_preTwiddleShortQ31, 256}}) {
        for (int k = 0; k < n / 4; ++k) {
            const double a = 2.0 * M_PI * (k + 0.125) / n;
            ASSERT_EQ(t[2 * k], q31(-std::cos(a))) << n << " " << k;
            ASSERT_EQ(t[2 * k + 1], q31(std::sin(a))) << n << " " << k;
        }
        EXPECT_TRUE(aligned(t, 32));
    }
}

TEST(FilterbankTables, ClampLimitsAndTableBlock) {
    const int32_t want[16] = {32767,   32767,   32767,   32767,   -32768,   -32768,   -32768,   -32768,
                              8388607, 8388607, 8388607, 8388607, -8388608, -8388608, -8388608, -8388608};
    EXPECT_TRUE(std::equal(want, want + 16, maxMin_Table));
    EXPECT_TRUE(aligned(maxMin_Table, 16));
    const void *order[7] = {armACAAC_Q31winSine,        armACAAC_Q31winKBD,        armACAAC_preTwiddleShortQ31,
                            armACAAC_IMDCT_FFTShortQ31, armACAAC_preTwiddleLongQ31, armACAAC_IMDCT_FFTLongQ31,
                            maxMin_Table};
    // Compares addresses, not contents: the block must point to these very tables in this order.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(armACAAC_IMDCT_Tables[i], order[i]) << i;
}
