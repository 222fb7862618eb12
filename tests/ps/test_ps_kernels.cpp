// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels of parametric stereo (the build's own vector unit)
// against the scalar primitives they name, bit for bit, on random data of
// several levels and on the int32 extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

using namespace aacd;
using namespace aacd::sbr;

namespace {

// Levels 0 and 1 stay small enough for ordinary rounding to show, level 2 covers the whole int32
// range, and anything higher yields just the two extremes, where saturation and sign handling are
// put to the test.
int32_t draw(int level, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-1000, 1000)(rng);
    case 1: return std::uniform_int_distribution<int32_t>(-(1 << 28), 1 << 28)(rng);
    case 2: return static_cast<int32_t>(rng());
    default: return rng() % 2 ? INT32_MAX : INT32_MIN;
    }
}

} // namespace

// The kernel overwrites its delay values in place, so the test keeps two equal copies: w[0] goes
// to the kernel, while w[1] holds the old state from which the expected results are computed.
TEST(PsKernels, AllpassLanesAreTheScalarPrimitives) {
    std::mt19937 rng(9);
    for (int level = 0; level < 4; ++level)
        for (int rep = 0; rep < 20; ++rep) {
            // The indices of w are copy, link, real or imaginary part, and lane.
            int32_t inRe[kPsAllpassLanes], inIm[kPsAllpassLanes], w[2][kPsAllpassLinks][2][kPsAllpassLanes];
            for (int k = 0; k < kPsAllpassLanes; ++k) {
                inRe[k] = draw(level, rng), inIm[k] = draw(level, rng);
                for (int m = 0; m < kPsAllpassLinks; ++m)
                    w[0][m][0][k] = w[1][m][0][k] = draw(level, rng), w[0][m][1][k] = w[1][m][1][k] = draw(level, rng);
            }
            int32_t *lr[kPsAllpassLinks], *li[kPsAllpassLinks];
            for (int m = 0; m < kPsAllpassLinks; ++m) lr[m] = w[0][m][0], li[m] = w[0][m][1];
            int32_t outRe[kPsAllpassLanes], outIm[kPsAllpassLanes];
            psAllpass(inRe, inIm, lr, li, outRe, outIm);
            for (int k = 0; k < kPsAllpassLanes; ++k) {
                // The input is rotated once, then passes through the links in series, so x is the
                // input of the current link.
                armComplex32 x = armQ31CMulRound({inRe[k], inIm[k]}, {kPsPhiFract[0][k], kPsPhiFract[1][k]});
                for (int m = 0; m < kPsAllpassLinks; ++m) {
                    const armComplex32 d = armQ31CMulRound({w[1][m][0][k], w[1][m][1][k]},
                                                           {kPsLinkFract[m][0][k], kPsLinkFract[m][1][k]});
                    const int32_t a = kPsLinkGain[m][k];
                    // With d the rotated old state and a the gain, the link outputs y = d - a x
                    // and stores x + a y. The store needs the finished y, and each product is
                    // rounded before its saturating add or subtract; another grouping could differ
                    // in the last bit.
                    const armComplex32 y = {armSatSub(d.re, armQ31MulRound(a, x.re)), armSatSub(d.im, armQ31MulRound(a, x.im))};
                    ASSERT_EQ(w[0][m][0][k], armSatAdd(x.re, armQ31MulRound(a, y.re))) << level << " " << k << " " << m;
                    ASSERT_EQ(w[0][m][1][k], armSatAdd(x.im, armQ31MulRound(a, y.im))) << level << " " << k << " " << m;
                    // A wrong link therefore also disturbs the links after it, and the failure
                    // message names the first one that differs.
                    x = y;
                }
                ASSERT_EQ(outRe[k], x.re) << level << " " << k;
                ASSERT_EQ(outIm[k], x.im) << level << " " << k;
            }
        }
}

// The expected value is worked out in 64 bits without the scalar primitives. A product stays
// within 2^61 in magnitude, so adding the rounding half cannot overflow.
TEST(PsKernels, GainLanesAreRoundedQ30Products) {
    std::mt19937 rng(11);
    for (int level = 0; level < 4; ++level)
        for (int rep = 0; rep < 20; ++rep) {
            int32_t g[kPsMixLanes], x[2][kPsMixLanes], out[2][kPsMixLanes];
            for (int k = 0; k < kPsMixLanes; ++k) {
                // No attenuation, full, and every level between.
                g[k] = k % 7 == 0 ? 0 : k % 7 == 1 ? 1 << 30 : static_cast<int32_t>(rng() % ((1u << 30) + 1));
                x[0][k] = draw(level, rng), x[1][k] = draw(level, rng);
            }
            psScale(g, x[0], x[1], kPsMixLanes, out[0], out[1]);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kPsMixLanes; ++k) {
                    // x g / 2^30 rounded half up, by exact division of the non-negative shifted product.
                    const int64_t p = static_cast<int64_t>(x[c][k]) * g[k] + (INT64_C(1) << 29);
                    // Division in C++ truncates toward zero, so the negative branch is arranged to
                    // give a floor. For x = -3 and g = 2^29, p is -2^30 and the result is -1,
                    // which is -1.5 rounded half up.
                    const int64_t want = p >= 0 ? p / (1 << 30) : -((-p + (1 << 30) - 1) / (1 << 30));
                    ASSERT_EQ(out[c][k], want) << level << " " << k << " " << g[k];
                }
        }
}

TEST(PsKernels, EnergyLanesAreExactSquaredMagnitudes) {
    std::mt19937 rng(12);
    for (int level = 0; level < 4; ++level)
        for (int rep = 0; rep < 20; ++rep) {
            int32_t x[2][kPsMixLanes];
            for (int k = 0; k < kPsMixLanes; ++k) x[0][k] = draw(level, rng), x[1][k] = draw(level, rng);
            // Lane counts are multiples of 8, and rep steps through them so that partial widths
            // are tested besides the full one.
            const int lanes = 8 * (1 + rep % (kPsMixLanes / 8));
            // The extra element keeps the marker at e[lanes] inside the array when the full width
            // is asked for.
            uint64_t e[kPsMixLanes + 1];
            e[lanes] = 12345;  // past the lanes asked for: untouched
            psEnergies(x[0], x[1], lanes, e);
            for (int k = 0; k < lanes; ++k) {
                // Squares of the magnitudes, unsigned: both parts -2^31 give 2^63 before the shift.
                const uint64_t a = static_cast<uint64_t>(std::abs(static_cast<int64_t>(x[0][k])));
                const uint64_t b = static_cast<uint64_t>(std::abs(static_cast<int64_t>(x[1][k])));
                ASSERT_EQ(e[k], (a * a + b * b) >> kPsPowerShift) << level << " " << k;
            }
            ASSERT_EQ(e[lanes], 12345u) << lanes;
        }
}

// A detector value of the given level below 2^62, the bound every one of them keeps.
uint64_t drawDetector(int level, std::mt19937_64 &rng) {
    // Level 0 is below 1000, level 1 below 2^40, level 2 below 2^62, and level 3 is one of the two
    // largest values under that bound.
    switch (level) {
    case 0: return rng() % 1000;
    case 1: return rng() >> 24;
    default: return level == 2 ? rng() >> 2 : (UINT64_C(1) << 62) - 1 - rng() % 2;
    }
}

// psDetect updates peak, smooth and diff in place, so it works on copies and the originals remain
// for the expected values. excess is purely an output.
TEST(PsKernels, DetectorLanesFollowTheirDefinitions) {
    std::mt19937_64 rng(13);
    for (int level = 0; level < 4; ++level)
        for (int rep = 0; rep < 20; ++rep) {
            uint64_t peak[kPsParBands], smooth[kPsParBands], diff[kPsParBands], power[kPsParBands];
            for (int i = 0; i < kPsParBands; ++i) {
                peak[i] = drawDetector(level, rng), smooth[i] = drawDetector(level, rng);
                diff[i] = drawDetector(level, rng);
                // Some bands at the old peak, some silent, the rest at any level.
                power[i] = i % 5 == 0 ? peak[i] : i % 5 == 1 ? 0 : drawDetector(rng() % 4, rng);
            }
            uint64_t newPeak[kPsParBands], newSmooth[kPsParBands], newDiff[kPsParBands], excess[kPsParBands];
            std::copy(peak, peak + kPsParBands, newPeak);
            std::copy(smooth, smooth + kPsParBands, newSmooth);
            std::copy(diff, diff + kPsParBands, newDiff);
            psDetect(newPeak, newSmooth, newDiff, power, excess);
            for (int i = 0; i < kPsParBands; ++i) {
                // floor(peak c / 2^32): from a double estimate, corrected until the remainder
                // peak c - y 2^32 (exact modulo 2^64, and small) lies in [0, 2^32).
                const uint64_t c = kPsPeakDecayQ32;
                // A double carries 53 bits while a peak can have 62, so the estimate may be off by
                // many units. Each correction step moves y by one and rest by 2^32, which keeps
                // their relation exact.
                uint64_t y = static_cast<uint64_t>(std::ldexp(static_cast<double>(peak[i]) * c, -32));
                int64_t rest = static_cast<int64_t>(peak[i] * c - (y << 32));
                for (; rest < 0; rest += INT64_C(1) << 32) --y;
                for (; rest >= INT64_C(1) << 32; rest -= INT64_C(1) << 32) ++y;
                const uint64_t top = std::max(y, power[i]);
                ASSERT_EQ(newPeak[i], top) << level << " " << i;
                // The 2^62 bound makes this fit: three times the old value plus the power stays
                // below 2^64.
                ASSERT_EQ(newSmooth[i], (3 * smooth[i] + power[i]) / 4) << level << " " << i;
                // top is at least power, so the unsigned difference cannot go below zero. With
                // diff 8, top 16 and power 4, the new value is (24 + 12) / 4 = 9.
                ASSERT_EQ(newDiff[i], (3 * diff[i] + top - power[i]) / 4) << level << " " << i;
                // Built on the updated difference, not the old one: 9 gives 27 / 2 = 13.
                ASSERT_EQ(excess[i], 3 * newDiff[i] / 2) << level << " " << i;
            }
        }
}

TEST(PsKernels, MixLanesAreTheScalarPrimitives) {
    std::mt19937 rng(10);
    // The fractions of the way from start to start + step: none, all of it, and between.
    const int32_t fracs[] = {0, 1 << 30, 1, (1 << 30) - 1, 357913941, 805306368};
    for (int level = 0; level < 4; ++level)
        for (int rep = 0; rep < 20; ++rep) {
            int32_t start[4][kPsMixLanes], step[4][kPsMixLanes], v[4][kPsMixLanes], out[4][kPsMixLanes];
            for (int k = 0; k < kPsMixLanes; ++k)
                for (int j = 0; j < 4; ++j) {
                    // Matrix entries up to sqrt(2) in Q30, and the extremes the type allows.
                    start[j][k] = level == 3 ? (rng() % 2 ? INT32_MAX : INT32_MIN)
                                             : std::uniform_int_distribution<int32_t>(-1518500250, 1518500250)(rng);
                    // Level 0 borrows the range of level 1, since steps of at most 1000 would
                    // hardly move a Q30 entry.
                    step[j][k] = level == 3 ? (rng() % 2 ? INT32_MAX : INT32_MIN) : draw(level == 0 ? 1 : level, rng);
                    v[j][k] = draw(level, rng);
                }
            // Twenty repetitions take every one of the six fractions at least three times per
            // level.
            const int32_t frac = fracs[rep % 6];
            psMix(start, step, frac, v[0], v[1], v[2], v[3], kPsMixLanes, out[0], out[1], out[2], out[3]);
            // Interpolates a matrix entry as start + floor(step * frac / 2^30). The floor shows on
            // negative steps: step -1 with frac 1 gives -1, where plain division would give 0. A
            // frac of 2^30 adds the whole step.
            auto h = [&](int j, int k) {
                const int64_t way = static_cast<int64_t>(step[j][k]) * frac;
                const int64_t floored = way >= 0 ? way / (1 << 30) : -((-way + (1 << 30) - 1) / (1 << 30));
                // The addition is unsigned because the extremes exceed int32: INT32_MAX plus a
                // full step of INT32_MAX wraps to -2, where a signed sum would be undefined.
                return static_cast<int32_t>(static_cast<uint32_t>(start[j][k]) + static_cast<uint32_t>(floored));
            };
            // A Q30 entry in a Q31 product yields half the wanted value, so the sum is added to
            // itself: entry 2^30 and sample 1000 give 500, then 1000. Both additions saturate, and
            // doubling after the rounding makes the results even unless they saturate.
            auto mix = [](int32_t h1, int32_t s, int32_t h2, int32_t d) {
                const int32_t half = armSatAdd(armQ31MulRound(h1, s), armQ31MulRound(h2, d));
                return armSatAdd(half, half);
            };
            for (int k = 0; k < kPsMixLanes; ++k) {
                // Outputs 0 and 1 share entries 0 and 2, outputs 2 and 3 share entries 1 and 3.
                // Within a pair, the first combines inputs 0 and 2 and the second inputs 1 and 3.
                ASSERT_EQ(out[0][k], mix(h(0, k), v[0][k], h(2, k), v[2][k])) << level << " " << k << " " << frac;
                ASSERT_EQ(out[1][k], mix(h(0, k), v[1][k], h(2, k), v[3][k])) << level << " " << k << " " << frac;
                ASSERT_EQ(out[2][k], mix(h(1, k), v[0][k], h(3, k), v[2][k])) << level << " " << k << " " << frac;
                ASSERT_EQ(out[3][k], mix(h(1, k), v[1][k], h(3, k), v[3][k])) << level << " " << k << " " << frac;
            }
        }
}
