// SPDX-License-Identifier: BSD-2-Clause
// The four-lane operations against the scalar primitives they stand for, lane
// by lane, on random values and on every pair of edge values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/omx/sp/api/arm_fixed.h"
#include "common/omx/sp/api/arm_vec4.h"

using namespace aacd;
using namespace aacd::vec4;

namespace {

struct Lanes {
    int32_t l[4];
};
Lanes get(v4 v) {
    Lanes r;
    store(r.l, v);
    return r;
}

// Operand sets: all pairs of edge values, then random pairs of full range.
std::vector<int32_t> operands() {
    std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -(1 << 30), -(1 << 28) - 1, -(1 << 28), -16385, -2, -1, 0,
                              1,         2,             16383,       (1 << 28) - 1, 1 << 28,    1 << 30, INT32_MAX - 1,
                              INT32_MAX, 1518500250,    -1518500249};
    std::mt19937 rng(99);
    for (int i = 0; i < 4000; ++i) v.push_back(static_cast<int32_t>(rng()));
    return v;
}

// Calls check(a[4], b[4]) on groups of four (a, b) pairs covering the edge
// values against each other and the random values in sequence.
template <typename F> void forPairs(F check) {
    const auto v = operands();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 19; ++j) pairs.push_back({v[i], v[j]});
    for (size_t i = 19; i + 1 < v.size(); i += 2) pairs.push_back({v[i], v[i + 1]});
    while (pairs.size() % 4) pairs.push_back({0, 0});
    for (size_t i = 0; i < pairs.size(); i += 4) {
        int32_t a[4], b[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = pairs[i + k].first;
            b[k] = pairs[i + k].second;
        }
        check(a, b);
    }
}

} // namespace

TEST(Vec4, LaneOperationsMatchScalarPrimitives) {
    forPairs([](const int32_t *a, const int32_t *b) {
        const v4 va = load(a), vb = load(b);
        const Lanes add4 = get(add(va, vb)), sub4 = get(sub(va, vb)), neg4 = get(neg(va));
        const Lanes mul4 = get(mulQ31(va, vb)), hadd4 = get(halvingAddRound(va, vb));
        const Lanes sadd4 = get(satAdd(va, vb)), shl4 = get(satShiftLeft3(va));
        const Lanes mn = get(vec4::min(va, vb)), mx = get(vec4::max(va, vb));
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(::testing::Message() << a[k] << ", " << b[k]);
            ASSERT_EQ(add4.l[k], wrapAdd32(a[k], b[k]));
            ASSERT_EQ(sub4.l[k], wrapSub32(a[k], b[k]));
            ASSERT_EQ(neg4.l[k], wrapNeg32(a[k]));
            ASSERT_EQ(mul4.l[k], armQ31MulRound(a[k], b[k]));
            ASSERT_EQ(hadd4.l[k], armHalvingAddRound(a[k], b[k]));
            ASSERT_EQ(sadd4.l[k], armSatAdd(a[k], b[k]));
            ASSERT_EQ(shl4.l[k], armSatShiftLeft(a[k], 3));
            ASSERT_EQ(mn.l[k], std::min(a[k], b[k]));
            ASSERT_EQ(mx.l[k], std::max(a[k], b[k]));
            if (!(a[k] == INT32_MIN && b[k] == INT32_MIN)) {
                ASSERT_EQ(get(mulQ31NoSat(va, vb)).l[k], armQ31MulRound(a[k], b[k]));
            }
        }
        for (int n : {1, 6, 7, 14, 15, 31}) {
            const Lanes r = get(roundShiftRight(va, n));
            for (int k = 0; k < 4; ++k) ASSERT_EQ(r.l[k], armRoundShiftRight(a[k], n)) << a[k] << " >> " << n;
        }
    });
}

// Pairs of products rounded alone and then summed or subtracted, wrapping:
// edge values against each other (no pair both -2^31) and random full-range
// operands, where the two narrowings are combined before packing.
TEST(Vec4, PairedProductsMatchScalar) {
    const auto v = operands();
    std::mt19937 rng(11);
    for (int rep = 0; rep < 40000; ++rep) {
        int32_t a[4], b[4], c[4], d[4];
        for (int k = 0; k < 4; ++k) {
            auto pick = [&] { return rep < 20000 ? v[rng() % 19] : v[rng() % v.size()]; };
            do {
                a[k] = pick();
                b[k] = pick();
            } while (a[k] == INT32_MIN && b[k] == INT32_MIN);
            do {
                c[k] = pick();
                d[k] = pick();
            } while (c[k] == INT32_MIN && d[k] == INT32_MIN);
        }
        const Lanes gs = get(mulQ31SubNoSat(load(a), load(b), load(c), load(d)));
        const Lanes ga = get(mulQ31AddNoSat(load(a), load(b), load(c), load(d)));
        for (int k = 0; k < 4; ++k) {
            const int32_t p = armQ31MulRound(a[k], b[k]), q = armQ31MulRound(c[k], d[k]);
            ASSERT_EQ(gs.l[k], wrapSub32(p, q)) << a[k] << " " << b[k] << " " << c[k] << " " << d[k];
            ASSERT_EQ(ga.l[k], wrapAdd32(p, q)) << a[k] << " " << b[k] << " " << c[k] << " " << d[k];
        }
    }
}

// Complex products: every lane against armQ31CMulRound, the 64-bit sums
// wrapping included (all operands -2^31).
TEST(Vec4, ComplexMultiplyMatchesScalar) {
    const auto v = operands();
    std::mt19937 rng(5);
    for (int rep = 0; rep < 20000; ++rep) {
        int32_t r[4], i[4], c[4], s[4];
        for (int k = 0; k < 4; ++k) {
            auto pick = [&] { return rep < 10000 ? v[rng() % 19] : v[rng() % v.size()]; };
            r[k] = pick();
            i[k] = pick();
            c[k] = pick();
            s[k] = pick();
        }
        if (rep == 0)
            for (int k = 0; k < 4; ++k) r[k] = i[k] = c[k] = s[k] = INT32_MIN;
        v4 re, im;
        cmulQ31(load(r), load(i), load(c), load(s), re, im);
        const Lanes gr = get(re), gi = get(im);
        for (int k = 0; k < 4; ++k) {
            const armComplex32 want = armQ31CMulRound({r[k], i[k]}, {c[k], s[k]});
            ASSERT_EQ(gr.l[k], want.re) << r[k] << " " << i[k] << " " << c[k] << " " << s[k];
            ASSERT_EQ(gi.l[k], want.im) << r[k] << " " << i[k] << " " << c[k] << " " << s[k];
        }
    }
}

TEST(Vec4, LayoutOperations) {
    int32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = 100 + k;
    v4 re, im;
    load2(w, re, im);
    EXPECT_EQ(get(re).l[3], 106);
    EXPECT_EQ(get(im).l[1], 103);
    int32_t back[8];
    store2(back, re, im);
    EXPECT_TRUE(std::equal(back, back + 8, w));
    v4 a, b, c, d;
    load4(w, a, b, c, d);
    EXPECT_EQ(get(a).l[2], 108);
    EXPECT_EQ(get(d).l[1], 107);
    transpose(a, b, c, d); // back to rows
    EXPECT_EQ(get(c).l[1], 109);
    EXPECT_EQ(get(reverse(load(w))).l[0], 103);
    v4 lo, hi;
    zip(load(w), load(w + 4), lo, hi);
    EXPECT_EQ(get(lo).l[1], 104);
    EXPECT_EQ(get(hi).l[2], 103);
    gather2(w + 6, w + 2, w + 12, w, re, im);
    EXPECT_EQ(get(re).l[0], 106);
    EXPECT_EQ(get(im).l[2], 113);
    EXPECT_EQ(get(re).l[3], 100);
}

// Every lane of the operations that have target-specific forms (the AArch64
// transpose and reverse among them), against their definitions.
TEST(Vec4, TransposeAndReverseEveryLane) {
    int32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = 100 + k;
    v4 rows[4] = {load(w), load(w + 4), load(w + 8), load(w + 12)};
    transpose(rows[0], rows[1], rows[2], rows[3]);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(get(rows[r]).l[k], w[4 * k + r]) << r << " " << k;
    const Lanes rev = get(reverse(load(w)));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rev.l[k], w[3 - k]) << k;
}
