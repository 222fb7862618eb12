// SPDX-License-Identifier: BSD-2-Clause
// The parametric-stereo kernels of every path against the plain path's, bit
// for bit: the all-pass chain, the gains, the energies, the transient detector, the mixing and the hybrid analysis on random data of several
// levels and on the int32 extremes, and applyPs over frames of hostile
// parameters. The fixture (KernelPath) skips the paths the build or the CPU
// lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "sbr/ps_decoder.h"
#include "sbr/ps_stages.h"
#include "sbr/sbr_kernels.h"
#include "support/kernel_path_fixture.h"

namespace {

using namespace aacd::sbr;

int32_t draw(int level, std::mt19937 &rng) {
    switch (level) {
    case 0: return std::uniform_int_distribution<int32_t>(-300, 300)(rng);
    case 1: return std::uniform_int_distribution<int32_t>(-(1 << 28), 1 << 28)(rng);
    case 2: return static_cast<int32_t>(rng());
    default: return rng() % 2 ? INT32_MAX : INT32_MIN;
    }
}

TEST_P(KernelPath, PsKernelsSameBitsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(21);
    for (int level = 0; level < 4; ++level)
        for (int rep = 0; rep < 16; ++rep) {
            int32_t in[2][kPsAllpassLanes], link[2][2][kPsAllpassLinks][kPsAllpassLanes], out[2][2][kPsAllpassLanes];
            for (int k = 0; k < kPsAllpassLanes; ++k) {
                in[0][k] = draw(level, rng), in[1][k] = draw(level, rng);
                for (int m = 0; m < kPsAllpassLinks; ++m)
                    link[0][0][m][k] = link[1][0][m][k] = draw(level, rng),
                    link[0][1][m][k] = link[1][1][m][k] = draw(level, rng);
            }
            const SbrKernelTable *tables[2] = {path, &plain};
            for (int p = 0; p < 2; ++p) {
                int32_t *lr[kPsAllpassLinks], *li[kPsAllpassLinks];
                for (int m = 0; m < kPsAllpassLinks; ++m) lr[m] = link[p][0][m], li[m] = link[p][1][m];
                tables[p]->psAllpass(in[0], in[1], lr, li, out[p][0], out[p][1]);
            }
            ASSERT_EQ(std::memcmp(out[0], out[1], sizeof(out[0])), 0) << "all-pass, level " << level;
            ASSERT_EQ(std::memcmp(link[0], link[1], sizeof(link[0])), 0) << "all-pass links, level " << level;

            int32_t h[4][kPsMixLanes], step[4][kPsMixLanes], v[4][kPsMixLanes], mixed[2][4][kPsMixLanes];
            for (int k = 0; k < kPsMixLanes; ++k)
                for (int j = 0; j < 4; ++j)
                    h[j][k] = draw(level == 0 ? 1 : level, rng), step[j][k] = draw(level == 0 ? 1 : level, rng),
                    v[j][k] = draw(level, rng);
            const int32_t frac = rep % 4 == 0 ? 0 : rep % 4 == 1 ? 1 << 30 : static_cast<int32_t>(rng() % (1u << 30));
            for (int p = 0; p < 2; ++p)
                tables[p]->psMix(h, step, frac, v[0], v[1], v[2], v[3], kPsMixLanes, mixed[p][0], mixed[p][1],
                                 mixed[p][2], mixed[p][3]);
            ASSERT_EQ(std::memcmp(mixed[0], mixed[1], sizeof(mixed[0])), 0) << "mixing, level " << level;

            // Transient gains: none, full, and between (0..2^30).
            int32_t g[kPsMixLanes], scaled[2][2][kPsMixLanes];
            for (int k = 0; k < kPsMixLanes; ++k)
                g[k] = k % 5 == 0 ? 0 : k % 5 == 1 ? 1 << 30 : static_cast<int32_t>(rng() % ((1u << 30) + 1));
            for (int p = 0; p < 2; ++p) tables[p]->psScale(g, v[0], v[1], kPsMixLanes, scaled[p][0], scaled[p][1]);
            ASSERT_EQ(std::memcmp(scaled[0], scaled[1], sizeof(scaled[0])), 0) << "gains, level " << level;

            uint64_t energies[2][kPsMixLanes];
            for (int p = 0; p < 2; ++p) tables[p]->psEnergies(v[0], v[1], kPsMixLanes, energies[p]);
            ASSERT_EQ(std::memcmp(energies[0], energies[1], sizeof(energies[0])), 0) << "energies, level " << level;

            // The detector on band powers at the old peak, silent, and of any level up to the 2^62 bound.
            uint64_t detector[2][4][kPsParBands], excess[2][kPsParBands];
            for (int i = 0; i < kPsParBands; ++i)
                for (int j = 0; j < 4; ++j)
                    detector[0][j][i] = detector[1][j][i] =
                        (static_cast<uint64_t>(rng()) << 32 | rng()) >> (2 + 20 * ((i + j) % 3));
            for (int i = 0; i < kPsParBands; i += 3)
                detector[0][3][i] = detector[1][3][i] = i % 2 ? 0 : detector[0][0][i];
            for (int p = 0; p < 2; ++p)
                tables[p]->psDetect(detector[p][0], detector[p][1], detector[p][2], detector[p][3], excess[p]);
            ASSERT_EQ(std::memcmp(detector[0], detector[1], sizeof(detector[0])), 0) << "detector, level " << level;
            ASSERT_EQ(std::memcmp(excess[0], excess[1], sizeof(excess[0])), 0) << "detector, level " << level;

            // Hybrid analysis of a frame; the extremes saturate the wider filters.
            int32_t x[2][kPsHybridQmfBands][kPsHybridSpan], sub[2][2][kPsHybridBands][kQmfSlots];
            for (auto &c : x)
                for (auto &b : c)
                    for (int32_t &s : b) s = draw(level, rng);
            for (int p = 0; p < 2; ++p) tables[p]->psHybrid(x[0], x[1], sub[p][0], sub[p][1]);
            ASSERT_EQ(std::memcmp(sub[0], sub[1], sizeof(sub[0])), 0) << "hybrid analysis, level " << level;
        }

    // Whole frames: fine IID and ICC changing every frame, on full-scale noise.
    struct Run {
        PsState state;
        QmfRow re[kPsRows], im[kPsRows], rRe[kPsRows], rIm[kPsRows];
    };
    auto a = std::make_unique<Run>(), b = std::make_unique<Run>();
    resetPs(a->state);
    resetPs(b->state);
    for (int f = 0; f < 8; ++f) {
        // Parameters as a valid ps_data may give them: two envelopes, fine IID, any ICC.
        PsFrameParams p{};
        p.numEnvelopes = 2;
        p.borders[0] = -1;
        p.borders[1] = static_cast<int8_t>(rng() % 32);
        p.borders[2] = 31;
        p.fineIid = 1;
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < kPsParBands; ++i)
                p.iid[e][i] = static_cast<int8_t>(int(rng() % 31) - 15), p.icc[e][i] = static_cast<int8_t>(rng() % 8);
        for (Run *r : {a.get(), b.get()}) r->state.frame = p, r->state.haveData = 1;
        for (int t = 0; t < kPsRows; ++t)
            for (int k = 0; k < kQmfBands; ++k)
                a->re[t][k] = b->re[t][k] = draw(2 + f % 2, rng), a->im[t][k] = b->im[t][k] = draw(2, rng);
        applyPs(a->state, a->re, a->im, a->rRe, a->rIm, *path);
        applyPs(b->state, b->re, b->im, b->rRe, b->rIm, plain);
        ASSERT_EQ(std::memcmp(a->re, b->re, sizeof(QmfRow) * kQmfSlots), 0) << "frame " << f;
        ASSERT_EQ(std::memcmp(a->rRe, b->rRe, sizeof(QmfRow) * kQmfSlots), 0) << "frame " << f;
        ASSERT_EQ(std::memcmp(a->rIm, b->rIm, sizeof(QmfRow) * kQmfSlots), 0) << "frame " << f;
    }
}

} // namespace
