// SPDX-License-Identifier: BSD-2-Clause
// The HF generation kernels of every path against the plain path's, bit for
// bit. The covariances: the plain path against the sums written out from
// their definition, every row count the vector steps and their tails meet, on
// random data of several levels and on the extremes the kernel takes
// (+-2^27). The prediction: band counts of the vector steps and their tails,
// random and extreme coefficients and samples (saturation both ways), the
// bands around the destination left alone. The fixture (KernelPath) skips
// the paths the build or the CPU lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sbr/hf_generation.h"
#include "sbr/sbr_kernels.h"
#include "support/kernel_path_fixture.h"

namespace {

using namespace aacd::sbr;

constexpr int32_t kSampleLimit = 1 << 27;
constexpr int kMaxRows = 48;

int32_t draw(int level, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-300, 300)(rng);
    case 1: return std::uniform_int_distribution<int32_t>(-kSampleLimit, kSampleLimit)(rng);
    case 2: return rng() % 2 ? kSampleLimit : -kSampleLimit;
    default: return rng() % 3 == 0 ? -kSampleLimit : kSampleLimit;  // mostly one sign: the largest sums
    }
}

// phi(i, j) = sum over n = 2..rows-1 of X(n - i) X*(n - j), as the sums' order names them:
// phi(1,1), phi(1,2), phi(0,2).
void definition(const int32_t *xr, const int32_t *xi, int rows, int64_t *sums) {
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

TEST_P(KernelPath, HfCovarianceSameSumsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(17);
    for (int level = 0; level < 4; ++level)
        for (int rows = 3; rows <= kMaxRows; ++rows)
            for (int rep = 0; rep < 4; ++rep) {
                int32_t xr[kMaxRows], xi[kMaxRows];
                for (int r = 0; r < rows; ++r) xr[r] = draw(level, rng), xi[r] = draw(level, rng);
                int64_t want[kCovSums], fromPlain[kCovSums], got[kCovSums];
                definition(xr, xi, rows, want);
                plain.hfCovariance(xr, xi, rows, fromPlain);
                path->hfCovariance(xr, xi, rows, got);
                for (int j = 0; j < kCovSums; ++j) {
                    ASSERT_EQ(fromPlain[j], want[j]) << "sum " << j << ", rows " << rows << ", level " << level;
                    ASSERT_EQ(got[j], fromPlain[j]) << "sum " << j << ", rows " << rows << ", level " << level;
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
    default: return rng() % 2 ? kCoefLimit : -kCoefLimit;
    }
}

int32_t drawSample(int level, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-(1 << 20), 1 << 20)(rng);
    case 1: return static_cast<int32_t>(rng());
    default: return rng() % 2 ? INT32_MAX : INT32_MIN;
    }
}

TEST_P(KernelPath, HfPredictSameBitsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(9);
    constexpr int kSrc = 3, kDst = 20, kFirst = 2, kEnd = kBufferRows;
    static QmfRow re[2][kBufferRows], im[2][kBufferRows];
    for (int level = 0; level < 3; ++level)
        for (int bands = 0; bands <= kQmfBands - kDst; ++bands) {
            for (int r = 0; r < kBufferRows; ++r)
                for (int k = 0; k < kQmfBands; ++k)
                    re[0][r][k] = re[1][r][k] = drawSample(level, rng), im[0][r][k] = im[1][r][k] = drawSample(level, rng);
            int32_t coefs[kQmfBands][4];
            for (int x = 0; x < bands; ++x)
                for (int j = 0; j < 4; ++j) coefs[x][j] = x % 7 == 6 ? 0 : drawCoef(level, rng);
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
