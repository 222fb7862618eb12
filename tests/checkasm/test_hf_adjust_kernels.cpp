// SPDX-License-Identifier: BSD-2-Clause
// The HF adjustment kernels of every path against the plain path's, bit for
// bit. The energies: the plain path against the sums written out from their
// definition, band counts and row counts the vector steps and their tails
// meet, bands of different levels side by side (each lane its own shift).
// The gains: band counts, both parities of the first band, the noise table
// wrapping inside a row, every sinusoid phase, scales from vanishing to
// saturating and those pfScaled does not cover (the scalar route), the bands
// around the range left alone; and one sample of each term worked by hand.
// The fixture (KernelPath) skips the paths the build or the CPU lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sbr/hf_generation.h"
#include "sbr/sbr_kernels.h"
#include "support/kernel_path_fixture.h"

namespace {

using namespace aacd::sbr;

// A sample of one of several levels; level 4 gives each band its own (the lanes' shifts differ).
int32_t drawSample(int level, int k, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-3000, 3000)(rng);
    case 1: return static_cast<int32_t>(rng());
    case 2: return rng() % 2 ? INT32_MAX : INT32_MIN;
    case 3: return std::uniform_int_distribution<int32_t>(-(1 << 25), (1 << 25) - 1)(rng);  // no shift or 1
    default: return static_cast<int32_t>(rng()) >> (k % 9);
    }
}

// sum over the rows of (x >> s)^2 with s = the bits of the largest |x| of the band beyond 25.
void energyDefinition(const QmfRow *re, const QmfRow *im, int k, int first, int end, uint64_t &sum, int32_t &shift) {
    int64_t peak = 0;
    for (int r = first; r < end; ++r) {
        peak = std::max(peak, std::abs(static_cast<int64_t>(re[r][k])));
        peak = std::max(peak, std::abs(static_cast<int64_t>(im[r][k])));
    }
    int bits = 0;
    while ((peak >> bits) != 0) ++bits;
    shift = bits > 25 ? bits - 25 : 0;
    sum = 0;
    for (int r = first; r < end; ++r) {
        const int64_t x = re[r][k] / (INT64_C(1) << shift) - (re[r][k] % (INT64_C(1) << shift) < 0);  // floor
        const int64_t y = im[r][k] / (INT64_C(1) << shift) - (im[r][k] % (INT64_C(1) << shift) < 0);
        sum += static_cast<uint64_t>(x * x + y * y);
    }
}

TEST_P(KernelPath, HfEnergiesSameAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(23);
    static QmfRow re[kBufferRows], im[kBufferRows];
    for (int level = 0; level < 5; ++level)
        for (int bands = 0; bands <= kQmfBands - 1; bands += (bands < 20 ? 1 : 7))
            for (int rows : {1, 2, 5, 8, 16, 33, 40}) {
                for (int r = 0; r < kBufferRows; ++r)
                    for (int k = 0; k < kQmfBands; ++k) re[r][k] = drawSample(level, k, rng), im[r][k] = drawSample(level, k, rng);
                const int k0 = (bands + level) % 2 + (kQmfBands - 1 - bands) / 2, first = kBufferRows - rows;
                uint64_t sums[2][kMaxBands];
                int32_t shifts[2][kMaxBands];
                plain.hfEnergies(re, im, k0, bands, first, kBufferRows, sums[0], shifts[0]);
                path->hfEnergies(re, im, k0, bands, first, kBufferRows, sums[1], shifts[1]);
                for (int m = 0; m < bands; ++m) {
                    uint64_t want;
                    int32_t wantShift;
                    energyDefinition(re, im, k0 + m, first, kBufferRows, want, wantShift);
                    ASSERT_EQ(shifts[0][m], wantShift) << "band " << m << " of " << bands << ", level " << level;
                    ASSERT_EQ(sums[0][m], want) << "band " << m << " of " << bands << ", level " << level;
                    ASSERT_EQ(shifts[1][m], shifts[0][m]) << "band " << m << " of " << bands << ", level " << level;
                    ASSERT_EQ(sums[1][m], sums[0][m]) << "band " << m << " of " << bands << ", level " << level;
                }
            }
}

// A non-negative scale: zero, vanishing, ordinary, large enough to saturate, and (kind 4) beyond what
// pfScaled covers for the gains (2^40) or for the noise (2^70).
Pf drawScale(int kind, std::mt19937 &rng) {
    const int64_t m = 1 + static_cast<int64_t>(rng() % (1u << 31));
    switch (kind) {
    case 0: return kPfZero;
    case 1: return pfFromInt64(m, -90 - static_cast<int>(rng() % 10));
    case 2: return pfFromInt64(m, -40 + static_cast<int>(rng() % 30));
    case 3: return pfFromInt64(m, -20 + static_cast<int>(rng() % 15));
    default: return pfFromInt64(m, 40 + static_cast<int>(rng() % 30));
    }
}

TEST_P(KernelPath, HfApplyGainsSameBitsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(31);
    static QmfRow re[2][kBufferRows], im[2][kBufferRows];
    int32_t table[kNoiseTableSize][2];
    for (auto &v : table) v[0] = static_cast<int32_t>(rng()), v[1] = static_cast<int32_t>(rng());
    table[5][0] = INT32_MIN, table[6][1] = INT32_MIN, table[7][0] = INT32_MAX;
    for (int rep = 0; rep < 6; ++rep)
        for (int bands = 0; bands <= kQmfBands - 1; ++bands) {
            const int level = (rep + bands) % 3;
            for (int r = 0; r < kBufferRows; ++r)
                for (int k = 0; k < kQmfBands; ++k)
                    re[0][r][k] = re[1][r][k] = drawSample(level, k, rng), im[0][r][k] = im[1][r][k] = drawSample(level, k, rng);
            Pf gain[kMaxBands], noise[kMaxBands];
            int32_t sine[kMaxBands];
            // rep 5 has one scale beyond pfScaled's reach: the whole call takes the scalar route.
            for (int m = 0; m < bands; ++m) {
                gain[m] = drawScale(rep == 5 && m == bands / 2 ? 4 : static_cast<int>(rng() % 4), rng);
                noise[m] = drawScale(rep == 4 && m == bands / 3 ? 4 : static_cast<int>(rng() % 4), rng);
                sine[m] = m % 5 == rep % 5 ? static_cast<int32_t>(rng() % (rep == 3 ? 0x80000000u : 1u << 20)) : 0;
            }
            const int k0 = (bands + rep) % 2 + (kQmfBands - 1 - bands) / 2;
            const int first = 2 + rep, end = kBufferRows - (rep % 3);
            const int noiseIndex = rep % 2 ? static_cast<int>(rng() % kNoiseTableSize) : kNoiseTableSize - 1 - bands / 2;
            const int sineIndex = static_cast<int>(rng() % 4);
            plain.hfApplyGains(re[0], im[0], k0, bands, first, end, gain, noise, sine, noiseIndex, sineIndex, table);
            path->hfApplyGains(re[1], im[1], k0, bands, first, end, gain, noise, sine, noiseIndex, sineIndex, table);
            ASSERT_EQ(std::memcmp(re[0], re[1], sizeof(re[0])), 0) << "real, bands " << bands << ", rep " << rep;
            ASSERT_EQ(std::memcmp(im[0], im[1], sizeof(im[0])), 0) << "imag, bands " << bands << ", rep " << rep;
        }
}

// One row of three bands worked by hand: gain 0.5 on 3 rounds to 2, noise 4 * (0.5, -0.5) of the table,
// the sinusoid 7 in phase 1 on an odd band (-7 to the imaginary part), and a saturating sum.
TEST(HfApplyGains, HandWorkedSamples) {
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    static QmfRow re[kBufferRows], im[kBufferRows];
    static int32_t table[kNoiseTableSize][2];
    re[3][20] = 3, im[3][20] = -3;          // band 20: gain only
    re[3][21] = 100, im[3][21] = 10;        // band 21: gain 1 and the sinusoid
    re[3][22] = INT32_MAX, im[3][22] = 0;   // band 22: gain 1 and the noise; the real sum saturates
    table[10][0] = 1 << 30, table[10][1] = -(1 << 30);  // band 22 of noise index 7: 7 + 1 + 2
    const Pf gain[3] = {pfConst(0.5), pfConst(1.0), pfConst(1.0)};
    const Pf noise[3] = {kPfZero, kPfZero, pfConst(4.0)};
    const int32_t sine[3] = {0, 7, 0};
    plain.hfApplyGains(re, im, 20, 3, 3, 4, gain, noise, sine, 7, 1, table);
    EXPECT_EQ(re[3][20], 2);   // 1.5 rounds up
    EXPECT_EQ(im[3][20], -1);  // -1.5 rounds up
    EXPECT_EQ(re[3][21], 100);
    EXPECT_EQ(im[3][21], 10 - 7);
    EXPECT_EQ(re[3][22], INT32_MAX);
    EXPECT_EQ(im[3][22], -2);
}

} // namespace
