// SPDX-License-Identifier: BSD-2-Clause
// The HF generation kernels of every path against the plain path's, bit for
// bit. The covariances: the plain path against the shifts and sums written
// out from their definition, every row count, band counts the vector steps
// and their tails meet, on random data of several levels, on the extremes
// that need no shift (+-2^27), on full scale and on bands of different
// levels side by side (each lane its own shift). The prediction: band
// counts of the vector steps and their tails, random and extreme
// coefficients and samples (saturation both ways, and sums next to the
// limits), the bands around the destination left alone. The fixture (KernelPath) skips
// the paths the build or the CPU lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "sbr/hf_generation.h"
#include "sbr/sbr_kernels.h"
#include "support/kernel_path_fixture.h"

namespace {

using namespace aacd::sbr;

constexpr int32_t kSampleLimit = 1 << 27;

// Samples of a level; level 4 gives each band its own, from silent to full scale, so that the bands of one
// vector step take different shifts.
int32_t draw(int level, int k, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-300, 300)(rng);
    case 1: return std::uniform_int_distribution<int32_t>(-kSampleLimit, kSampleLimit)(rng);
    case 2: return rng() % 2 ? kSampleLimit : -kSampleLimit;
    case 3: return rng() % 3 == 0 ? -kSampleLimit : kSampleLimit;  // mostly one sign: the largest sums
    case 4: return static_cast<int32_t>(rng()) >> (k % 7);
    default: return rng() % 2 ? INT32_MAX : INT32_MIN;
    }
}

// The shift of a band from its largest magnitude, the samples rounded by it, and
// phi(i, j) = sum over n = 2..rows-1 of X(n - i) X*(n - j), as the sums' order names them:
// phi(1,1), phi(1,2), phi(0,2).
void definition(const QmfRow *re, const QmfRow *im, int k, int rows, int64_t *sums, int32_t &shift) {
    int64_t peak = 0;
    for (int r = 0; r < rows; ++r)
        peak = std::max({peak, std::abs(static_cast<int64_t>(re[r][k])), std::abs(static_cast<int64_t>(im[r][k]))});
    int bits = 0;
    while ((peak >> bits) != 0) ++bits;
    shift = bits > 27 ? bits - 27 : 0;
    const double scale = std::ldexp(1.0, -shift);
    std::vector<int64_t> xr(rows), xi(rows);
    for (int r = 0; r < rows; ++r) {  // half up: floor(x / 2^shift + 1/2), exact in double
        xr[r] = static_cast<int64_t>(std::floor(re[r][k] * scale + 0.5));
        xi[r] = static_cast<int64_t>(std::floor(im[r][k] * scale + 0.5));
    }
    const int pairs[3][2] = {{1, 1}, {1, 2}, {0, 2}};
    int64_t out[6] = {};
    for (int p = 0; p < 3; ++p)
        for (int n = 2; n < rows; ++n) {
            const int64_t ar = xr[n - pairs[p][0]], ai = xi[n - pairs[p][0]];
            const int64_t br = xr[n - pairs[p][1]], bi = xi[n - pairs[p][1]];
            out[2 * p] += ar * br + ai * bi;      // real part of a conj(b)
            out[2 * p + 1] += ai * br - ar * bi;  // imaginary part
        }
    sums[0] = out[0], sums[1] = out[2], sums[2] = out[3], sums[3] = out[4], sums[4] = out[5];
}

// Band counts of the vector steps and their tails, every row count, at both parities of the first band.
TEST_P(KernelPath, HfCovarianceSameSumsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(17);
    static QmfRow re[kBufferRows], im[kBufferRows];
    for (int level = 0; level < 6; ++level)
        for (int rows = 3; rows <= kBufferRows; ++rows) {
            for (int r = 0; r < kBufferRows; ++r)
                for (int k = 0; k < kQmfBands; ++k) re[r][k] = draw(level, k, rng), im[r][k] = draw(level, k, rng);
            const int bands = (rows * 5 + level) % (kAnalysisBands + 1), k0 = rows % 2;
            int64_t fromPlain[kAnalysisBands][kCovSums], got[kAnalysisBands][kCovSums];
            int32_t plainShifts[kAnalysisBands], gotShifts[kAnalysisBands];
            plain.hfCovariance(re, im, k0, bands, rows, fromPlain, plainShifts);
            path->hfCovariance(re, im, k0, bands, rows, got, gotShifts);
            for (int x = 0; x < bands; ++x) {
                int64_t want[kCovSums];
                int32_t wantShift;
                definition(re, im, k0 + x, rows, want, wantShift);
                SCOPED_TRACE(::testing::Message() << "band " << x << " of " << bands << ", rows " << rows << ", level " << level);
                ASSERT_EQ(plainShifts[x], wantShift);
                ASSERT_EQ(gotShifts[x], plainShifts[x]);
                for (int j = 0; j < kCovSums; ++j) {
                    ASSERT_EQ(fromPlain[x][j], want[j]) << "sum " << j;
                    ASSERT_EQ(got[x][j], fromPlain[x][j]) << "sum " << j;
                }
            }
        }
}

// A band of the QMF buffer at full scale: computeLpc scales it down to the kernel's range, and every path
// gives the same coefficients.
TEST_P(KernelPath, LpcOfFullScaleBandsSameAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(5);
    static QmfRow re[kBufferRows], im[kBufferRows];
    for (int rep = 0; rep < 8; ++rep) {
        for (int r = 0; r < kBufferRows; ++r)
            for (int k = 0; k < kQmfBands; ++k) {
                re[r][k] = rep % 2 ? static_cast<int32_t>(rng()) : (rng() % 2 ? INT32_MAX : INT32_MIN);
                im[r][k] = static_cast<int32_t>(rng());
            }
        for (int k = 0; k < kAnalysisBands; ++k) {
            const LpcCoefs a = computeLpc(re, im, k, *path), b = computeLpc(re, im, k, plain);
            ASSERT_EQ(a.a0re, b.a0re) << "band " << k;
            ASSERT_EQ(a.a0im, b.a0im) << "band " << k;
            ASSERT_EQ(a.a1re, b.a1re) << "band " << k;
            ASSERT_EQ(a.a1im, b.a1im) << "band " << k;
        }
    }
}

// Prediction coefficients are below 2^30 in magnitude.
int32_t drawCoef(int level, std::mt19937 &rng) {
    constexpr int32_t kCoefLimit = (1 << 30) - 1;
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-(1 << 24), 1 << 24)(rng);
    case 1: return std::uniform_int_distribution<int32_t>(-kCoefLimit, kCoefLimit)(rng);
    case 2: return rng() % 2 ? kCoefLimit : -kCoefLimit;
    default: return (rng() % 2 ? 1 : -1) * ((1 << kLpcQ) + static_cast<int32_t>(rng() % 33) - 16);  // about +-1
    }
}

int32_t drawSample(int level, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-(1 << 20), 1 << 20)(rng);
    case 1: return static_cast<int32_t>(rng());
    case 2: return rng() % 2 ? INT32_MAX : INT32_MIN;
    default: return rng() % 2 ? INT32_MAX - static_cast<int32_t>(rng() % 64) : INT32_MIN + static_cast<int32_t>(rng() % 64);
    }
}

TEST_P(KernelPath, HfPredictSameBitsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(9);
    constexpr int kSrc = 3, kDst = 20, kFirst = 2, kEnd = kBufferRows;
    static QmfRow re[2][kBufferRows], im[2][kBufferRows];
    // Level 3: coefficients of about +-1 on samples next to full scale, so that the sums land on either side
    // of the limits.
    for (int level = 0; level < 4; ++level)
        for (int bands = 0; bands <= kQmfBands - kDst; ++bands) {
            for (int r = 0; r < kBufferRows; ++r)
                for (int k = 0; k < kQmfBands; ++k)
                    re[0][r][k] = re[1][r][k] = drawSample(level, rng), im[0][r][k] = im[1][r][k] = drawSample(level, rng);
            int32_t coefs[kQmfBands][4];
            for (int x = 0; x < bands; ++x)
                for (int j = 0; j < 4; ++j)
                    coefs[x][j] = x % 7 == 6 || (level == 3 && j > 0 && x % 2 == 0) ? 0 : drawCoef(level, rng);
            path->hfPredict(re[0], im[0], kSrc, kDst, bands, coefs, kFirst, kEnd);
            plain.hfPredict(re[1], im[1], kSrc, kDst, bands, coefs, kFirst, kEnd);
            ASSERT_EQ(std::memcmp(re[0], re[1], sizeof(re[0])), 0) << "real, bands " << bands << ", level " << level;
            ASSERT_EQ(std::memcmp(im[0], im[1], sizeof(im[0])), 0) << "imag, bands " << bands << ", level " << level;
        }
}

// The prediction of one sample worked by hand: 0.5 X(r-1) + 0.25 X(r-2) on X = 1000 + 0i, 2000 + 0i, then
// the rounding of the sum and the saturation of the end sum.
TEST(HfPredict, HandWorkedSamples) {
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    static QmfRow re[kBufferRows], im[kBufferRows];
    re[0][0] = 2000, re[1][0] = 1000, re[2][0] = 7;  // X(r-2), X(r-1), X(r) of band 0
    re[0][1] = 3, re[1][1] = 0, re[2][1] = 0;         // 0.25 * 3 = 0.75 rounds to 1
    re[0][2] = 0, re[1][2] = 1, re[2][2] = INT32_MAX; // 0.5 * 1 rounds up; the end sum saturates
    im[1][0] = 10;                                    // imag: 0.5 * 10
    const int32_t q = 1 << kLpcQ;
    const int32_t coefs[3][4] = {{q / 2, 0, q / 4, 0}, {q / 2, 0, q / 4, 0}, {q / 2, 0, q / 4, 0}};
    plain.hfPredict(re, im, 0, 10, 3, coefs, 2, 3);
    EXPECT_EQ(re[2][10], 7 + 500 + 500);
    EXPECT_EQ(im[2][10], 0 + 5);
    EXPECT_EQ(re[2][11], 1);
    EXPECT_EQ(re[2][12], INT32_MAX);
}

} // namespace
