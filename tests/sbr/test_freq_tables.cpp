// SPDX-License-Identifier: BSD-2-Clause
// The frequency band tables of SBR headers: hand-worked cases, refused
// headers, and every header at every rate against a double-precision model
// of the formulas (tests/sbr/freq_model.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sbr/freq_model.h"
#include "sbr/freq_tables.h"
#include "sbr/sbr_tables.h"

using namespace aacd::sbr;

namespace {

SbrHeader header(int start, int stop, int freqScale, int alterScale, int xover, int noiseBands, int limiterBands) {
    SbrHeader h{};
    h.ampRes = 1;
    h.startFreq = static_cast<uint8_t>(start);
    h.stopFreq = static_cast<uint8_t>(stop);
    h.freqScale = static_cast<uint8_t>(freqScale);
    h.alterScale = static_cast<uint8_t>(alterScale);
    h.xoverBand = static_cast<uint8_t>(xover);
    h.noiseBands = static_cast<uint8_t>(noiseBands);
    h.limiterBands = static_cast<uint8_t>(limiterBands);
    h.limiterGains = 2;
    h.interpolFreq = 1;
    h.smoothingMode = 1;
    return h;
}

std::vector<int> list(const uint8_t *v, int n) { return std::vector<int>(v, v + n); }

std::vector<int> range(int from, int to, int step) {
    std::vector<int> v;
    for (int k = from; k <= to; k += step) v.push_back(k);
    return v;
}

std::vector<int> join(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct HandCase {
    const char *what;
    int rate;
    SbrHeader h;
    int k0, k2;
    std::vector<int> master, high, low, noise, limiter, patchNum, patchStart;
};

} // namespace

// Worked by hand from the formulas (the intermediate powers and logarithms
// with a calculator); the comments give the deciding numbers.
TEST(SbrFreqTables, HandWorkedHeaders) {
    const HandCase cases[] = {
        // k0 = 12 + 2; stop progression from 23 by 2,2,2,2,3,3,3,3,4: k2 = 47. Linear
        // bands of 1, 32 of them, the last widened to reach 47. N_Q = NINT(2 * log2(47/14) = 3.49).
        // Patches toward 46: up to 26 (odd 0), 38 (odd 0), 47 (odd 1). Limiter at 2 bands per
        // octave merges below a ratio of 2^0.245 = 1.1852 (38/32 = 1.1875 stays).
        {"44.1 kHz linear", 44100, header(5, 9, 0, 0, 0, 2, 2), 14, 47, join(range(14, 45, 1), {47}),
         join(range(14, 45, 1), {47}), join(range(14, 44, 2), {47}), {14, 24, 34, 47}, {14, 18, 26, 32, 38, 47},
         {12, 12, 9}, {2, 2, 4}},
        // Two regions (47/14 > 2.2449), k1 = 28. 10 bands of 14 * 2^(k/10):
        // 14 15 16 17 18 20 21 23 24 26 28, widths sorted 1x6 2x4. Upper: 2 * NINT(10 *
        // log2(47/28) / 2.6 = 2.87) = 6 bands of 28 * (47/28)^(k/6): 28 31 33 36 40 43 47, widths
        // sorted 2 3 3 3 4 4 (2 is not below the lower region's widest, 2: no change).
        {"44.1 kHz two regions", 44100, header(5, 9, 2, 1, 0, 2, 2), 14, 47,
         {14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 30, 33, 36, 39, 43, 47},
         {14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 30, 33, 36, 39, 43, 47}, {14, 16, 18, 20, 24, 28, 33, 39, 47},
         {14, 18, 28, 47}, {14, 18, 26, 36, 47}, {12, 10, 11}, {2, 4, 2}},
        // k0 = 16 + 3, k2 = 32 + 2 + 2 = 36 (36/19 = 1.89: one region). 2 * NINT(12 *
        // log2(36/19) / 2 = 5.53) = 12 bands of 19 * (36/19)^(k/12): 19 20 21 22 24 25 26 28 29 31
        // 32 34 36, widths sorted 1x7 2x5. Crossover 1: 11 high bands, odd, so the low bands take
        // every other one from the second. One patch (goal 64 is past k2): 20..36 from 2.
        // Limiter at 3 bands per octave merges below 2^0.1633 = 1.1199.
        {"32 kHz one region, crossover", 32000, header(7, 2, 1, 0, 1, 1, 3), 19, 36,
         {19, 20, 21, 22, 23, 24, 25, 26, 28, 30, 32, 34, 36}, {20, 21, 22, 23, 24, 25, 26, 28, 30, 32, 34, 36},
         {20, 21, 23, 25, 28, 32, 36}, {20, 36}, {20, 23, 28, 32, 36}, {16}, {2}},
        // k0 = 11 + 1, k2 = 21 + 2+2+2+2+3+3+3 = 38. Bands of 2: 2 * NINT(26/4 = 6.5) = 14,
        // reaching 40, so the first two shrink to 1. N_Q = NINT(3 * log2(38/14) = 4.32) = 4 over
        // 6 low bands: 1, 2, 4, 6. Limiter at 1.2 bands per octave merges below 1.3271.
        {"48 kHz alter scale", 48000, header(4, 7, 0, 1, 2, 3, 1), 12, 38, join({12, 13}, range(14, 38, 2)),
         range(14, 38, 2), range(14, 38, 4), {14, 18, 22, 30, 38}, {14, 22, 32, 38}, {8, 10, 6}, {4, 2, 6}},
        // The header of he1_st32_20: k0 = 16, k2 = 32 + 2 + 2 = 36; 36/16 = 2.25 just
        // above 2.2449: two regions, k1 = 32. 8 bands of 16 * 2^(k/8): 16 17 19 21 23 25
        // 27 29 32; 2 * NINT(8 * log2(36/32) / 2.6 = 0.52) = 2 upper bands of 2 each. The
        // upper's 2 is below the lower's widest, 3, but the change is limited to half the
        // upper spread, 0 (a full change would give 32 33 36). Limiter: 19/16 = 1.1875
        // stays, 27/23 = 1.174 and 32/29 = 1.103 merge.
        {"32 kHz he1_st32_20 header", 32000, header(4, 2, 3, 1, 0, 1, 2), 16, 36,
         {16, 17, 19, 21, 23, 25, 27, 29, 32, 34, 36}, {16, 17, 19, 21, 23, 25, 27, 29, 32, 34, 36},
         {16, 19, 23, 27, 32, 36}, {16, 36}, {16, 19, 23, 29, 36}, {13, 7}, {2, 9}},
    };
    for (const HandCase &c : cases) {
        SbrFreqTables t;
        ASSERT_TRUE(buildFreqTables(c.h, c.rate, t)) << c.what;
        EXPECT_EQ(t.k0, c.k0) << c.what;
        EXPECT_EQ(t.k2, c.k2) << c.what;
        EXPECT_EQ(list(t.master, t.numMaster + 1), c.master) << c.what;
        EXPECT_EQ(list(t.bands[1], t.numBands[1] + 1), c.high) << c.what;
        EXPECT_EQ(list(t.bands[0], t.numBands[0] + 1), c.low) << c.what;
        EXPECT_EQ(t.kx, c.high[0]) << c.what;
        EXPECT_EQ(t.m, c.k2 - c.high[0]) << c.what;
        EXPECT_EQ(list(t.noise, t.numNoise + 1), c.noise) << c.what;
        EXPECT_EQ(list(t.limiter, t.numLimiter + 1), c.limiter) << c.what;
        EXPECT_EQ(list(t.patchNumSubbands, t.numPatches), c.patchNum) << c.what;
        EXPECT_EQ(list(t.patchStartSubband, t.numPatches), c.patchStart) << c.what;
    }
}

TEST(SbrFreqTables, BandsZeroLimiterSpansTheLowTable) {
    SbrFreqTables t;
    ASSERT_TRUE(buildFreqTables(header(5, 9, 2, 1, 0, 0, 0), 44100, t));
    EXPECT_EQ(list(t.limiter, t.numLimiter + 1), (std::vector<int>{14, 47}));
    EXPECT_EQ(list(t.noise, t.numNoise + 1), (std::vector<int>{14, 47}));  // bs_noise_bands 0: one band
}

TEST(SbrFreqTables, InvalidHeadersRefused) {
    const struct {
        const char *what;
        int rate;
        SbrHeader h;
    } cases[] = {
        // k0 = 8, k2 = 64: 56 bands, more than the 35 allowed at 44.1 kHz.
        {"range too wide", 44100, header(0, 13, 2, 1, 0, 2, 2)},
        // k0 = 12, k2 = 21: 2 * NINT(9 / 4) = 4 master bands, crossover 4 leaves none.
        {"crossover past the table", 48000, header(4, 0, 0, 1, 4, 2, 2)},
        // k0 = 17, k2 = 64 at 22.05 kHz: NINT(3 * log2(64/17) = 5.74) = 6 noise bands.
        {"too many noise bands", 22050, header(5, 13, 2, 1, 0, 3, 2)},
        {"rate not an SBR rate", 50000, header(5, 9, 2, 1, 0, 2, 2)},
        {"rate of the core", 8000, header(5, 9, 2, 1, 0, 2, 2)},
        {"field out of range", 44100, header(5, 9, 4, 1, 0, 2, 2)},
    };
    for (const auto &c : cases) {
        SbrFreqTables t;
        EXPECT_FALSE(buildFreqTables(c.h, c.rate, t)) << c.what;
    }
    // The neighbours of the refused cases are accepted.
    SbrFreqTables t;
    EXPECT_TRUE(buildFreqTables(header(4, 0, 0, 1, 3, 2, 2), 48000, t));
    EXPECT_TRUE(buildFreqTables(header(5, 13, 2, 1, 0, 2, 2), 22050, t));
}

// Every header at every rate: the same validity and the same tables as the
// formulas in double precision, and no rounded or compared value within
// 1e-6 of its threshold (the integer construction decides with an error
// below 2^-40).
TEST(SbrFreqTables, EveryHeaderMatchesDoubleModel) {
    for (int r = 0; r < kNumSbrRates; ++r) {
        const int rate = kSbrRates[r];
        freqmodel::Model model;
        int valid = 0, total = 0;
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop)
                for (int fsc = 0; fsc < 4; ++fsc)
                    for (int alter = 0; alter < 2; ++alter)
                        for (int xover = 0; xover < 8; ++xover)
                            // Noise and limiter tables do not depend on each other: one
                            // build per value of both covers every value of each.
                            for (int nl = 0; nl < 4; ++nl) {
                                const SbrHeader h = header(start, stop, fsc, alter, xover, nl, nl);
                                const freqmodel::Header mh{start, stop, fsc, alter, xover, nl, nl};
                                const freqmodel::Tables want =
                                    model.build(mh, rate, kStartMin[r], kStartOffsets[r], kStopMin[r]);
                                SbrFreqTables t;
                                const bool ok = buildFreqTables(h, rate, t);
                                ++total;
                                ASSERT_EQ(ok, want.valid) << rate << " start " << start << " stop " << stop
                                                          << " scale " << fsc << " alter " << alter << " xover "
                                                          << xover << " noise/limiter " << nl;
                                if (!ok) continue;
                                ++valid;
                                ASSERT_EQ(t.k0, want.k0);
                                ASSERT_EQ(t.k2, want.k2);
                                ASSERT_EQ(list(t.master, t.numMaster + 1), want.master);
                                ASSERT_EQ(list(t.bands[1], t.numBands[1] + 1), want.high);
                                ASSERT_EQ(list(t.bands[0], t.numBands[0] + 1), want.low);
                                ASSERT_EQ(list(t.noise, t.numNoise + 1), want.noise);
                                ASSERT_EQ(list(t.limiter, t.numLimiter + 1), want.limiter)
                                    << rate << " start " << start << " stop " << stop << " scale " << fsc
                                    << " alter " << alter << " xover " << xover << " limiter " << nl;
                                ASSERT_EQ(list(t.patchNumSubbands, t.numPatches), want.patchNum);
                                ASSERT_EQ(list(t.patchStartSubband, t.numPatches), want.patchStart);
                            }
        std::printf("%d Hz: %d of %d headers valid, closest value %.3g from its threshold\n", rate, valid, total,
                    model.margin);
        EXPECT_GT(valid, 0) << rate;
        EXPECT_GT(model.margin, 1e-6) << rate;
    }
}
