// SPDX-License-Identifier: BSD-2-Clause
// HF generation and its arithmetic: the pseudo-float primitives against
// double precision, the prediction coefficients against a least-squares fit
// solved in double, the chirp factors against their rules, and the patched
// high band against a double-precision filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "decoder/cpu_paths.h"
#include "sbr/hf_generation.h"
#include "sbr/sbr_fixed.h"

namespace {

using namespace aacd::sbr;
using cd = std::complex<double>;

const SbrKernelTable &plainKernels() { return *sbrKernelTable(aacd::kPathPlain); }

double toDouble(Pf a) { return std::ldexp(static_cast<double>(a.m), a.e); }

Pf fromDouble(double v) {
    int e = 0;
    const double f = std::frexp(v, &e);  // v = f * 2^e, 0.5 <= |f| < 1
    return pfFromInt64(static_cast<int64_t>(std::llround(std::ldexp(f, 40))), e - 40);
}

TEST(SbrPf, ArithmeticWithinItsMantissaOfDouble) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> ex(-80, 80);
    const double tol = std::ldexp(1.0, -28);  // a few units of the 30-bit mantissa
    for (int i = 0; i < 20000; ++i) {
        const double x = std::ldexp(mant(rng), ex(rng)), y = std::ldexp(mant(rng), ex(rng));
        const Pf a = fromDouble(x), b = fromDouble(y);
        ASSERT_NEAR(toDouble(pfMul(a, b)) / (x * y), 1.0, tol);
        ASSERT_NEAR(toDouble(pfDiv(a, b)) / (x / y), 1.0, tol);
        const double s = x + y;
        ASSERT_LE(std::fabs(toDouble(pfAdd(a, b)) - s), tol * std::max(std::fabs(x), std::fabs(y)));
        ASSERT_NEAR(toDouble(pfSqrt(a)), std::sqrt(std::fabs(x)) * (x > 0), tol * std::sqrt(std::fabs(x)));
        ASSERT_EQ(pfLess(a, b), x < y) << x << " " << y;
        const Pf n = pfAdd(a, b);
        ASSERT_TRUE(n.m == 0 || (std::abs(n.m) >= kPfMin && std::abs(n.m) < 2 * kPfMin));
    }
}

// The mantissa quotient without a 64-bit divide against the plain 64-bit division: the ends of the
// ranges, exact quotients, powers of two, the ends of each reciprocal seed's range, then random pairs.
TEST(SbrPf, MantissaQuotientIsTheFloorDivision) {
    constexpr uint32_t kLo = UINT32_C(1) << 29, kHi = (UINT32_C(1) << 30) - 1;
    const auto check = [](uint32_t n, uint32_t d) {
        ASSERT_TRUE(n <= kHi && d >= kLo && d <= kHi) << n << " / " << d;  // the helper's domain
        ASSERT_EQ(pfMantQuotient(n, d), (static_cast<uint64_t>(n) << 32) / d) << n << " / " << d;
    };
    const uint32_t cases[][2] = {
        {0, kLo},          {0, kHi},          {kHi, kLo},          {kHi, kHi},     {kLo, kLo},
        {kLo, kHi},        {kHi - 1, kHi},    {kLo + 1, kLo},      {1, kLo},       {1, kHi},
        {3 << 27, 3 << 28}, {3 << 28, 3 << 28}, {999999999, 999999999}, {999999998, 999999999},
        {(1 << 29) + 7, (1 << 29) + 7},       {kHi, kLo + 1},      {kLo - 1, kLo},  {kHi, (1 << 29) | 1},
    };
    for (const auto &c : cases) check(c[0], c[1]);
    for (uint32_t t = 256; t < 512; ++t) {
        for (uint32_t d : {t << 21, (t << 21) + (1 << 20), ((t + 1) << 21) - 1}) {
            for (uint32_t n : {0u, 1u, d - 1, d, std::min(d + 1, kHi), kHi, kLo, kLo - 1}) check(n, d);
            // Quotients one either side of a whole number: n * 2^32 = k * d + small.
            check(static_cast<uint32_t>((static_cast<uint64_t>(d) * 3) >> 2), d);
        }
    }
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> num(0, kHi), den(kLo, kHi);
    for (int i = 0; i < 200000; ++i) check(num(rng), den(rng));
}

// pfDiv against the truncating 64-bit division of the mantissas, every sign pair.
TEST(SbrPf, DivisionIsTheTruncatedMantissaQuotient) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> mant(kPfMin, 2 * kPfMin - 1);
    for (int i = 0; i < 50000; ++i) {
        const int32_t am = (i & 1) ? -mant(rng) : mant(rng), bm = (i & 2) ? -mant(rng) : mant(rng);
        const Pf q = pfDiv(Pf{am, 3}, Pf{bm, -5});
        const Pf want = pfFromInt64((static_cast<int64_t>(am) * (INT64_C(1) << 32)) / bm, 3 + 5 - 32);
        ASSERT_EQ(q.m, want.m) << am << " / " << bm;
        ASSERT_EQ(q.e, want.e) << am << " / " << bm;
    }
}

TEST(SbrPf, EdgeCases) {
    EXPECT_TRUE(pfIsZero(pfSub(pfFromInt(5), pfFromInt(5))));
    EXPECT_TRUE(pfIsZero(pfSqrt(pfFromInt(-4))));
    EXPECT_EQ(toDouble(pfSqrt(pfFromInt(49))), 7.0);
    EXPECT_NEAR(toDouble(pfSqrt(pfPow2(-31))), std::ldexp(std::sqrt(0.5), -15), 1e-13);
    EXPECT_EQ(toDouble(pfFromInt64(INT64_MIN, 0)), -std::ldexp(1.0, 63));
    EXPECT_TRUE(pfLess(pfFromInt(-1), kPfZero));
    EXPECT_TRUE(pfLess(kPfZero, pfPow2(-1000)));
    // Back to fixed point: rounding and saturation.
    EXPECT_EQ(pfMulIntSat(pfConst(0.5), 3, 0), 2);
    EXPECT_EQ(pfMulIntSat(pfConst(0.5), -3, 0), -1);  // round half up
    EXPECT_EQ(pfMulIntSat(pfPow2(40), 3, 0), INT32_MAX);
    EXPECT_EQ(pfMulIntSat(pfPow2(40), -3, 0), INT32_MIN);
    EXPECT_EQ(pfMulIntSat(pfPow2(-100), INT32_MAX, 0), 0);
    EXPECT_EQ(pfToFixedSat(pfConst(1.0), 30), 1 << 30);
    EXPECT_EQ(pfToFixedSat(pfConst(2.0), 31), INT32_MAX);
    EXPECT_NEAR(toDouble(pfConst(0.1)), 0.1, 1e-10);
}

// pfFromInt64 against the definition of its rounding: the mantissa normalised, and m 2^k (k the bits it
// dropped) within (|v| - 2^(k-1), |v| + 2^(k-1)] of |v| (round half up); on the ends of each bit length,
// the ties, the carry into a new bit (2^31 - 1), the extremes, and random values of every length.
TEST(SbrPf, FromIntRoundsHalfUp) {
    std::vector<int64_t> vs = {1, 3, (1 << 29), (1 << 30) - 1, (1 << 30), (1 << 30) + 1, (1 << 30) + 3,
                               (INT64_C(1) << 31) - 1, (INT64_C(1) << 31) + 1, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    std::mt19937_64 rng(11);
    for (int bits = 1; bits <= 63; ++bits)
        for (int i = 0; i < 200; ++i) vs.push_back(static_cast<int64_t>(rng() >> (64 - bits)) | (INT64_C(1) << (bits - 1)));
    EXPECT_TRUE(pfIsZero(pfFromInt64(0, 5)));
    for (int64_t x : std::vector<int64_t>(vs))
        if (x != INT64_MIN) vs.push_back(-x);
    for (int64_t v : vs) {
        constexpr int32_t e0 = -7;
        const Pf p = pfFromInt64(v, e0);
        const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        const uint32_t m = static_cast<uint32_t>(p.m < 0 ? -static_cast<int64_t>(p.m) : p.m);
        ASSERT_EQ(p.m < 0, v < 0) << v;
        ASSERT_TRUE(m >= static_cast<uint32_t>(kPfMin) && m < 2u * kPfMin) << v;
        const int k = p.e - e0;
        if (k <= 0) {  // exact
            ASSERT_EQ(static_cast<uint64_t>(m), mag << -k) << v;
            continue;
        }
        const uint64_t r = static_cast<uint64_t>(m) << k, half = UINT64_C(1) << (k - 1);
        ASSERT_TRUE(r > mag - half && r <= mag + half) << v << ": " << p.m << " * 2^" << p.e;
    }
}

// The root of pfSqrt against its definition, r^2 <= v < (r + 1)^2, over the whole range it takes: the ends,
// the squares and their neighbours (where a step that stops one early or late shows), the seeds' borders, and
// random values.
TEST(SbrPf, SquareRootIsTheFloorOfTheRoot) {
    constexpr uint64_t kLow = UINT64_C(1) << 60, kHigh = UINT64_C(1) << 62;
    std::vector<uint64_t> vs = {kLow, kLow + 1, kHigh - 1, kHigh - 2};
    for (uint64_t r : {UINT64_C(1) << 30, (UINT64_C(1) << 30) + 1, UINT64_C(1518500249), UINT64_C(1518500250),
                       (UINT64_C(1) << 31) - 1})
        for (int64_t d : {-1, 0, 1}) vs.push_back(r * r + d);
    for (uint64_t t = 16; t <= 64; ++t)
        for (int64_t d : {-1, 0, 1}) vs.push_back((t << 56) + d);
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100000; ++i) vs.push_back(kLow + rng() % (kHigh - kLow));
    for (uint64_t v : vs) {
        if (v < kLow || v >= kHigh) continue;
        const uint64_t r = isqrt62(v);  // below 2^31: the squares fit
        ASSERT_LE(r * r, v) << v;
        ASSERT_GT((r + 1) * (r + 1), v) << v;
        ASSERT_EQ(isqrt62NoDivide(v), r) << v;
    }
}

// A buffer of kBufferRows rows with band k filled by a complex sequence.
struct Buffer {
    std::vector<int32_t> re = std::vector<int32_t>(kBufferRows * kQmfBands, 0);
    std::vector<int32_t> im = std::vector<int32_t>(kBufferRows * kQmfBands, 0);
    QmfRow *r() { return reinterpret_cast<QmfRow *>(re.data()); }
    QmfRow *i() { return reinterpret_cast<QmfRow *>(im.data()); }
    cd at(int row, int k) { return cd(r()[row][k], i()[row][k]); }
};

// The coefficients that minimise sum |X(n) + a0 X(n-1) + a1 X(n-2)|^2 over
// the rows 2..39, from the 2x2 normal equations solved by elimination.
void leastSquares(Buffer &b, int k, cd &a0, cd &a1, double &phi11, double &det) {
    cd m[2][2] = {}, v[2] = {};
    for (int n = 2; n < kBufferRows; ++n) {
        const cd x[3] = {b.at(n, k), b.at(n - 1, k), b.at(n - 2, k)};
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) m[i][j] += x[j + 1] * std::conj(x[i + 1]);
            v[i] -= x[0] * std::conj(x[i + 1]);
        }
    }
    phi11 = m[0][0].real();
    det = (m[0][0] * m[1][1] - m[0][1] * m[1][0]).real();
    const cd d = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    a0 = (v[0] * m[1][1] - m[0][1] * v[1]) / d;
    a1 = (m[0][0] * v[1] - m[1][0] * v[0]) / d;
}

TEST(SbrHfGeneration, PredictionMatchesLeastSquares) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Buffer b;
        const int k = trial % 32;
        // A resonance (poles at radius rho) driven by noise, at levels from 2^4 to 2^30.
        const double rho = 0.3 + 0.69 * (trial % 7) / 6.0, w = 0.1 + 0.37 * trial;
        const double level = std::ldexp(1.0, 4 + trial % 27);
        cd y1 = 0, y2 = 0;
        std::vector<cd> seq(kBufferRows);
        double peak = 0;
        for (int n = 0; n < kBufferRows + 20; ++n) {
            const cd e(noise(rng), noise(rng));
            const cd y = e + 2.0 * rho * std::cos(w) * y1 - rho * rho * y2;
            y2 = y1;
            y1 = y;
            if (n >= 20) seq[n - 20] = y, peak = std::max(peak, std::abs(y));
        }
        for (int n = 0; n < kBufferRows; ++n) {
            const cd s = seq[n] * (level / peak);
            b.r()[n][k] = static_cast<int32_t>(std::lround(s.real()));
            b.i()[n][k] = static_cast<int32_t>(std::lround(s.imag()));
        }
        cd a0, a1;
        double phi11, det;
        leastSquares(b, k, a0, a1, phi11, det);
        const LpcCoefs c = computeLpc(b.r(), b.i(), k, plainKernels());
        const cd f0(std::ldexp(c.a0re, -kLpcQ), std::ldexp(c.a0im, -kLpcQ));
        const cd f1(std::ldexp(c.a1re, -kLpcQ), std::ldexp(c.a1im, -kLpcQ));
        if (std::abs(a0) >= 3.99 || std::abs(a1) >= 3.99) continue;  // near the cut-off
        // The standard's determinant guard (|phi12|^2 / (1 + 1e-6)) moves the solution by about
        // 1e-6 / (relative determinant); the 30-bit arithmetic adds a few 1e-7.
        const double rel = det / (phi11 * phi11);
        if (rel < 1e-6) continue;
        ++checked;
        const double tol = 2e-6 + 2e-6 * (1 + std::abs(a0) + std::abs(a1)) / rel;
        EXPECT_LT(std::abs(f0 - a0), tol) << trial;
        EXPECT_LT(std::abs(f1 - a1), tol) << trial;
    }
    EXPECT_GT(checked, 300);
}

TEST(SbrHfGeneration, SingularAndOutOfRangePredictionIsZero) {
    Buffer silent;
    const LpcCoefs z = computeLpc(silent.r(), silent.i(), 3, plainKernels());
    EXPECT_EQ(z.a0re | z.a0im | z.a1re | z.a1im, 0);
    // A single impulse in row 39: phi(1,1) and phi(2,2) see none of it, nothing is predicted.
    Buffer impulse;
    impulse.r()[39][5] = 1 << 20;
    const LpcCoefs i = computeLpc(impulse.r(), impulse.i(), 5, plainKernels());
    EXPECT_EQ(i.a0re | i.a0im | i.a1re | i.a1im, 0);
    // A growing sequence x(n) = 5^n (first order: a0 = -5, a1 = 0): |a0| >= 4 zeroes both.
    Buffer grow;
    int64_t v = 1;
    for (int n = 27; n < kBufferRows; ++n, v *= 5) grow.r()[n][2] = static_cast<int32_t>(v);
    const LpcCoefs g = computeLpc(grow.r(), grow.i(), 2, plainKernels());
    EXPECT_EQ(g.a0re | g.a0im | g.a1re | g.a1im, 0);
    // Full-scale samples everywhere: no overflow (UBSan) and a bounded result.
    Buffer loud;
    for (int n = 0; n < kBufferRows; ++n) loud.r()[n][0] = (n & 1) ? INT32_MIN : INT32_MAX, loud.i()[n][0] = INT32_MIN;
    const LpcCoefs l = computeLpc(loud.r(), loud.i(), 0, plainKernels());
    EXPECT_LT(std::abs(static_cast<double>(l.a0re)), std::ldexp(4.0, kLpcQ));
}

TEST(SbrHfGeneration, ChirpFactorsFollowTheirRules) {
    // The target per (previous mode, mode), then the smoothing with the previous factor.
    const double target[4][4] = {{0.0, 0.6, 0.9, 0.98}, {0.6, 0.75, 0.9, 0.98}, {0.0, 0.75, 0.9, 0.98},
                                 {0.0, 0.75, 0.9, 0.98}};
    std::mt19937 rng(3);
    HfGenState state;
    resetHfGen(state);
    double prev[kMaxNoiseBands] = {};
    uint8_t prevMode[kMaxNoiseBands] = {};
    for (int frame = 0; frame < 200; ++frame) {
        uint8_t mode[kMaxNoiseBands];
        for (uint8_t &m : mode) m = static_cast<uint8_t>(rng() % 4);
        int32_t bw[kMaxNoiseBands];
        computeChirp(mode, kMaxNoiseBands, state, bw);
        for (int i = 0; i < kMaxNoiseBands; ++i) {
            const double t = target[prevMode[i]][mode[i]];
            double e = t < prev[i] ? 0.75 * t + 0.25 * prev[i] : 0.90625 * t + 0.09375 * prev[i];
            if (e < 0.015625) e = 0;
            if (e >= 0.99609375) e = 0.99609375;
            EXPECT_NEAR(std::ldexp(bw[i], -kChirpQ), e, 2e-9) << frame << " " << i;
            prev[i] = std::ldexp(bw[i], -kChirpQ);
            prevMode[i] = mode[i];
        }
    }
}

TEST(SbrHfGeneration, PatchesFilterTheirSourceBands) {
    SbrFreqTables t{};
    t.kx = 20;
    t.k2 = 40;
    t.m = 20;
    t.numNoise = 2;
    t.noise[0] = 20, t.noise[1] = 30, t.noise[2] = 40;
    t.numPatches = 2;
    t.patchNumSubbands[0] = 12, t.patchStartSubband[0] = 8;
    t.patchNumSubbands[1] = 8, t.patchStartSubband[1] = 4;
    Buffer b;
    std::mt19937 rng(5);
    for (int n = 0; n < kBufferRows; ++n)
        for (int k = 0; k < 20; ++k)
            b.r()[n][k] = static_cast<int32_t>(rng() % 2000001) - 1000000,
            b.i()[n][k] = static_cast<int32_t>(rng() % 2000001) - 1000000;
    Buffer orig = b;
    HfGenState state;
    resetHfGen(state);
    const uint8_t invf[kMaxNoiseBands] = {2, 3};  // bw 0.9 * 29/32 and 0.98 * 29/32 from zero
    generateHighBand(b.r(), b.i(), t, invf, state, 6, kBufferRows, plainKernels());
    const double bws[2] = {0.90625 * 0.9, 0.90625 * 0.98};
    int k = 20;
    for (int p = 0; p < 2; ++p) {
        for (int x = 0; x < t.patchNumSubbands[p]; ++x, ++k) {
            const int src = t.patchStartSubband[p] + x;
            const LpcCoefs c = computeLpc(orig.r(), orig.i(), src, plainKernels());
            const cd a0(std::ldexp(c.a0re, -kLpcQ), std::ldexp(c.a0im, -kLpcQ));
            const cd a1(std::ldexp(c.a1re, -kLpcQ), std::ldexp(c.a1im, -kLpcQ));
            const double bw = bws[k >= 30];
            for (int n = 6; n < kBufferRows; ++n) {
                const cd want = orig.at(n, src) + bw * a0 * orig.at(n - 1, src) + bw * bw * a1 * orig.at(n - 2, src);
                ASSERT_LT(std::abs(b.at(n, k) - want), 2.0) << k << " " << n;
            }
            for (int n = 0; n < 6; ++n) ASSERT_EQ(b.r()[n][k], 0);
        }
    }
}

TEST(SbrHfGeneration, FullScaleInputSaturates) {
    SbrFreqTables t{};
    t.kx = 8, t.k2 = 16, t.m = 8, t.numNoise = 1, t.noise[0] = 8, t.noise[1] = 16;
    t.numPatches = 1, t.patchNumSubbands[0] = 8, t.patchStartSubband[0] = 0;
    Buffer b;
    for (int n = 0; n < kBufferRows; ++n)
        for (int k = 0; k < 8; ++k) b.r()[n][k] = ((n / 2) & 1) ? INT32_MAX : INT32_MIN, b.i()[n][k] = -b.r()[n][k] - 1;
    HfGenState state;
    resetHfGen(state);
    const uint8_t invf[1] = {3};
    generateHighBand(b.r(), b.i(), t, invf, state, 2, kBufferRows, plainKernels());
    SUCCEED();  // UBSan reports any overflow
    for (int n = 2; n < kBufferRows; ++n) EXPECT_NE(b.r()[n][8], 0);
}

} // namespace
