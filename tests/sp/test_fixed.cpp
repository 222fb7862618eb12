// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point primitives against independent exact formulations.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/omx/sp/api/arm_fixed.h"

using namespace aacd;

namespace {

// floor(v / 2^n) for any int64 v, through truncating division.
int64_t floorDivPow2(int64_t v, int n) {
    const int64_t d = INT64_C(1) << n;
    int64_t q = v / d;
    // Division truncates toward zero, so a negative inexact quotient is one too high: -3 / 2 gives
    // -1 with remainder -1, and the correction makes it -2.
    if (v % d != 0 && v < 0) --q;
    return q;
}

// saturate32(floor((2ab + 2^31) / 2^32)), with 2ab + 2^31 = 2 * (ab + 2^30).
int32_t refQ31MulRound(int32_t a, int32_t b) {
    // The common factor 2 is cancelled so that the sum fits: the largest case, INT32_MIN squared
    // plus 2^30, is 2^62 + 2^30, whereas twice that product would overflow int64_t.
    const int64_t q = floorDivPow2(static_cast<int64_t>(a) * b + (INT64_C(1) << 30), 31);
    // Only the upper bound needs a check. The lowest product, INT32_MIN * INT32_MAX, rounds to
    // -2^31 + 1, which still fits.
    return q > INT32_MAX ? INT32_MAX : static_cast<int32_t>(q);
}

// low32(floor((p1 + p2 + 2^30) / 2^31)) with p1 + p2 formed exactly: split
// each product into its quotient and remainder by 2^31 first.
int32_t refRoundSum(int64_t p1, int64_t p2) {
    const int64_t mask = (INT64_C(1) << 31) - 1;
    // p1 + p2 can reach 2^63, one past int64_t, so the quotients are added separately and the
    // remainders supply the carry. The mask agrees with floor division for negatives too: -1
    // splits into quotient -1 and remainder 2^31 - 1.
    const int64_t q = floorDivPow2(p1, 31) + floorDivPow2(p2, 31) + floorDivPow2((p1 & mask) + (p2 & mask) + (INT64_C(1) << 30), 31);
    // Keeps the low 32 bits, so the result wraps: two products of 2^62 give quotients of 2^31
    // each, and their sum 2^32 becomes 0.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

const std::vector<int32_t> &edgeValues() {
    static const std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -1073741824, -65536, -65535, -32768, -2, -1, 0, 1,
                                           2, 32767, 65535, 65536, 1073741824, 1518500250, INT32_MAX - 1, INT32_MAX};
    return v;
}

std::vector<int32_t> randomValues(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<int32_t> v(count);
    for (auto &x : v) {
        // Mix full-range values with small ones so every bit pattern class shows up.
        const uint32_t r = rng();
        // About half of the values are shifted right by 0 to 30 bits while still unsigned, so any
        // actual shift yields a non-negative number. Negative values come from unshifted draws.
        x = static_cast<int32_t>((rng() & 1) ? r : (r >> (rng() % 31)));
    }
    return v;
}

} // namespace

TEST(FixedPoint, Q31MulRoundMatchesExactFormula) {
    auto vals = edgeValues();
    for (auto a : vals)
        for (auto b : vals) ASSERT_EQ(armQ31MulRound(a, b), refQ31MulRound(a, b)) << a << " * " << b;
    // Different seeds keep the two operand lists independent.
    auto ra = randomValues(1, 20000), rb = randomValues(2, 20000);
    for (size_t i = 0; i < ra.size(); ++i) ASSERT_EQ(armQ31MulRound(ra[i], rb[i]), refQ31MulRound(ra[i], rb[i]));
    // Only -1 * -1 saturates; half a unit rounds up.
    EXPECT_EQ(armQ31MulRound(INT32_MIN, INT32_MIN), INT32_MAX);
    // 1 * 2^30 is half a unit and goes up to 1. Ties go toward plus infinity, so -0.5 becomes 0
    // and -1.5 becomes -1.
    EXPECT_EQ(armQ31MulRound(1, 1 << 30), 1);
    EXPECT_EQ(armQ31MulRound(-1, 1 << 30), 0);
    EXPECT_EQ(armQ31MulRound(-3, 1 << 30), -1);
}

TEST(FixedPoint, Q31CMulRoundRoundsOnceAndWraps) {
    // A failed ASSERT returns from this lambda only, so the loops below go on and can report
    // further operands.
    auto check = [](armComplex32 x, armComplex32 w) {
        const armComplex32 r = armQ31CMulRound(x, w);
        const int32_t re = refRoundSum(static_cast<int64_t>(x.re) * w.re, -(static_cast<int64_t>(x.im) * w.im));
        const int32_t im = refRoundSum(static_cast<int64_t>(x.im) * w.re, static_cast<int64_t>(x.re) * w.im);
        ASSERT_EQ(r.re, re) << x.re << "," << x.im << " * " << w.re << "," << w.im;
        ASSERT_EQ(r.im, im) << x.re << "," << x.im << " * " << w.re << "," << w.im;
    };
    auto vals = edgeValues();
    for (auto a : vals)
        for (auto b : vals)
            for (auto c : {INT32_MIN, -1518500250, 0, 1518500250, INT32_MAX}) {
                // The sweep puts c in the real part, the imaginary part and both. With everything
                // at INT32_MIN the imaginary sum is 2^63, the case that needs the split in
                // refRoundSum.
                check({a, b}, {c, INT32_MIN});
                check({a, b}, {INT32_MAX, c});
                check({a, b}, {c, c});
            }
    auto r = randomValues(3, 40000);
    for (size_t i = 0; i + 3 < r.size(); i += 4) check({r[i], r[i + 1]}, {r[i + 2], r[i + 3]});
    // Rounded once: two products of 0.5 units each sum to one unit.
    EXPECT_EQ(armQ31CMulRound({1, -1}, {1 << 30, 1 << 30}).re, 1);
    // Narrowed without saturation: (-1)(-1) + (-1)(-1) = 2 wraps to 0.
    EXPECT_EQ(armQ31CMulRound({INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}).im, 0);
}

TEST(FixedPoint, RoundingShiftsAndSaturation) {
    // auto drops the reference, so this is a copy that can grow by the random values while
    // edgeValues() keeps its short list for the inner loop.
    auto vals = edgeValues();
    auto rnd = randomValues(4, 2000);
    vals.insert(vals.end(), rnd.begin(), rnd.end());
    for (auto a : vals) {
        // n starts at 1 because the rounding term is 2^(n - 1). The sum is formed in 64 bits,
        // since INT32_MAX + 2^30 would not fit in 32.
        for (int n : {1, 6, 7, 14, 15, 30, 31})
            ASSERT_EQ(armRoundShiftRight(a, n), floorDivPow2(static_cast<int64_t>(a) + (INT64_C(1) << (n - 1)), n))
                << a << " >> " << n;
        for (int n : {0, 1, 3, 31}) {
            // Multiplies instead of shifting a possibly negative value; the largest magnitude,
            // 2^31 * 2^31 = 2^62, fits.
            const int64_t e = static_cast<int64_t>(a) * (INT64_C(1) << n);
            ASSERT_EQ(armSatShiftLeft(a, n), e > INT32_MAX ? INT32_MAX : (e < INT32_MIN ? INT32_MIN : e)) << a << " << " << n;
        }
        for (auto b : edgeValues()) {
            const int64_t s = static_cast<int64_t>(a) + b;
            ASSERT_EQ(armHalvingAddRound(a, b), floorDivPow2(s + 1, 1));
            ASSERT_EQ(armSatAdd(a, b), s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
            const int64_t d = static_cast<int64_t>(a) - b;
            ASSERT_EQ(armSatSub(a, b), d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : d));
            // Wrapping means keeping the low 32 bits of the exact result, so both sides are
            // compared as unsigned: INT32_MAX + 1 gives 0x80000000 on each.
            ASSERT_EQ(static_cast<uint32_t>(wrapAdd32(a, b)), static_cast<uint32_t>(s));
            ASSERT_EQ(static_cast<uint32_t>(wrapSub32(a, b)), static_cast<uint32_t>(d));
        }
        ASSERT_EQ(static_cast<uint32_t>(wrapNeg32(a)), static_cast<uint32_t>(-static_cast<int64_t>(a)));
    }
    EXPECT_EQ(wrapNeg32(INT32_MIN), INT32_MIN);
    EXPECT_EQ(armRoundShiftRight(INT32_MAX, 1), 1073741824);
    EXPECT_EQ(armHalvingAddRound(INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(armHalvingAddRound(-3, 0), -1);
}
