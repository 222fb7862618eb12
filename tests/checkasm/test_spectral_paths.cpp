// SPDX-License-Identifier: BSD-2-Clause
// The spectral kernels of every path this build has (inverse quantisation
// and M/S stereo, through the kernel table) against the scalar references
// dequantBandRef and msBandRef, band by band, on random and edge values
// (instantiated for every path in test_checkasm.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/aac_constants.h"
#include "spectral/spectral_tools.h"
#include "support/kernel_path_fixture.h"
#include "support/spectrum_fills.h"
#include "syntax/band_tables.h"

using namespace aacd;

namespace {

// One channel's band layout: long windows, or short windows in groups.
struct Layout {
    int32_t index;         // sampling frequency index
    int32_t winLen;        // 1024 or 128
    std::vector<int32_t> groups;
    int32_t maxSfb;
    // Band sizes in walk order: group by group, band by band.
    std::vector<int> bandSizes() const {
        const uint8_t *w = winLen == 128 ? swbWidthShort[index] : swbWidthLong[index];
        std::vector<int> n;
        for (int32_t len : groups)
            for (int32_t b = 0; b < maxSfb; ++b) n.push_back(w[b] * len);
        return n;
    }
};

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    for (int32_t i = 0; i < kSamplingIndexCount; ++i) all.push_back({i, kFrameLines, {1}, int32_t(numSwbLong[i])});
    all.push_back({3, kShortWindowLines, {3, 1, 4}, 14});
    all.push_back({8, kShortWindowLines, {1, 1, 1, 1, 1, 1, 1, 1}, 15});
    all.push_back({11, kShortWindowLines, {2, 0, 6}, 15});
    all.push_back({4, kFrameLines, {1}, 7});
    return all;
}

// Quantised values as the codebooks give them: mostly zeros and small
// magnitudes, some escapes; plus the table's edges.
int32_t drawQuant(std::mt19937 &rng, int kind) {
    static const int32_t edges[] = {0, 1, -1, 7, 8, 15, 16, -16, 1023, 1024, -1024, 1025, -1025, 1031, 1032, 8184,
                                    8190, 8191, -8191};
    const int32_t sign = rng() & 1 ? -1 : 1;
    switch (kind) {
    case 0: return rng() % 4 ? 0 : sign * int32_t(rng() % 2);
    case 1: return sign * int32_t(rng() % 16);
    case 2: return sign * int32_t(rng() % 1025);
    case 3: return sign * int32_t(rng() % 8192);
    default: return edges[rng() % (sizeof edges / sizeof edges[0])];
    }
}

} // namespace

// Every scale factor 0..255 and extreme ones, on bands of every width of
// every layout, each band drawn from one range of magnitudes (all zero, |q|
// <= 1, <= 15, <= 1024, <= 8191, table edges), codebooks skipping some bands.
TEST_P(KernelPath, QuantInvSameBitsAsReference) {
    std::mt19937 rng(5);
    const int16_t extremes[] = {-32768, -300, -1, 251, 252, 253, 255, 256, 375, 376, 1000, 32767};
    int32_t sfCounter = 0;
    for (const Layout &lay : layouts()) {
        for (int rep = 0; rep < 12; ++rep) {
            const std::vector<int> sizes = lay.bandSizes();
            std::vector<int16_t> sf(sizes.size());
            std::vector<uint8_t> cb(sizes.size());
            std::vector<int32_t> q(kFrameLines, 0);
            int pos = 0;
            for (size_t b = 0; b < sizes.size(); ++b) {
                sf[b] = rep == 11 ? extremes[rng() % 12] : int16_t(sfCounter++ % 256);
                cb[b] = uint8_t(rng() % 8 == 0 ? rng() % 16 : 1 + rng() % 11);
                const int kind = int(rng() % 6);
                for (int k = 0; k < sizes[b]; ++k) q[pos + k] = kind == 5 ? 0 : drawQuant(rng, kind);
                pos += sizes[b];
            }
            std::vector<int32_t> want = q, got = q;
            pos = 0;
            for (size_t b = 0; b < sizes.size(); ++b) {
                if (cb[b] != kZeroCodebook && cb[b] != kNoiseCodebook && !isIntensityCodebook(cb[b])) {
                    ASSERT_EQ(sizes[b],
                              dequantBandRef(&want[pos], sizes[b], sf[b], Power2Table, armACAAC_InvQuantTable));
                }
                pos += sizes[b];
            }
            ASSERT_EQ(OMX_Sts_NoErr, kernels->quantInv(got.data(), sf.data(), int32_t(lay.groups.size()),
                                                       lay.groups.data(), lay.maxSfb, cb.data(), lay.index, lay.winLen,
                                                       swbWidthShort, swbWidthLong, numSwbShort, numSwbLong,
                                                       Power2Table, armACAAC_InvQuantTable));
            const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
            ASSERT_TRUE(diff.first == got.end()) << "index " << lay.index << " winLen " << lay.winLen << " rep " << rep
                                                 << ": first difference at line " << (diff.first - got.begin());
        }
    }
}

// A magnitude of 8192 or more stops the walk at its group of four: the
// groups before it converted as the reference does, it and all after left as
// they were, and the walk reports the range error.
TEST_P(KernelPath, QuantInvStopsAtTheSameGroup) {
    std::mt19937 rng(6);
    const int32_t bad[] = {8192, -8192, INT32_MIN, INT32_MAX, 1 << 20};
    const Layout lay = {3, kFrameLines, {1}, 49};
    const std::vector<int> sizes = lay.bandSizes();
    for (int rep = 0; rep < 200; ++rep) {
        std::vector<int16_t> sf(sizes.size());
        std::vector<uint8_t> cb(sizes.size(), kEscapeCodebook);
        std::vector<int32_t> q(kFrameLines, 0);
        for (size_t b = 0; b < sizes.size(); ++b) sf[b] = int16_t(rng() % 256);
        for (int k = 0; k < swbOffsetLong[3][49]; ++k) q[k] = drawQuant(rng, int(rng() % 5));
        const int at = int(rng() % swbOffsetLong[3][49]);
        q[at] = bad[rep % 5];
        std::vector<int32_t> want = q, got = q;
        int pos = 0;
        for (size_t b = 0; b < sizes.size(); ++b) {
            if (dequantBandRef(&want[pos], sizes[b], sf[b], Power2Table, armACAAC_InvQuantTable) != sizes[b]) break;
            pos += sizes[b];
        }
        ASSERT_EQ(OMX_Sts_QuantOutOfRange,
                  kernels->quantInv(got.data(), sf.data(), 1, lay.groups.data(), lay.maxSfb, cb.data(), lay.index,
                                    lay.winLen, swbWidthShort, swbWidthLong, numSwbShort, numSwbLong, Power2Table,
                                    armACAAC_InvQuantTable));
        ASSERT_TRUE(got == want) << "bad value at line " << at;
        ASSERT_EQ(got[at], bad[rep % 5]);
    }
}

// M/S on random masks and every kind of spectrum (sums that saturate both
// ways included); the right channel's intensity codebooks swap where the
// mask inverts them.
TEST_P(KernelPath, MsStereoSameBitsAsReference) {
    std::mt19937 rng(7);
    for (const Layout &lay : layouts()) {
        for (Fill f : kFills) {
            for (int32_t mask : {1, 2}) {
                const std::vector<int> sizes = lay.bandSizes();
                OMXAACChanPairElt cpe{};
                cpe.ms_mask_present = mask;
                std::vector<uint8_t> cb(sizes.size());
                for (size_t b = 0; b < sizes.size(); ++b) cb[b] = uint8_t(rng() % 16);
                for (auto &row : cpe.ms_used)
                    for (uint8_t &u : row) u = uint8_t(rng() % 2);
                std::vector<int32_t> l(kFrameLines), r(kFrameLines);
                fill(l, f, rng);
                fill(r, rng() % 2 ? f : Fill::Extremes, rng);
                std::vector<int32_t> wantL = l, wantR = r, gotL = l, gotR = r;
                std::vector<uint8_t> wantCb = cb, gotCb = cb;
                int pos = 0, band = 0;
                for (size_t g = 0; g < lay.groups.size(); ++g) {
                    for (int32_t b = 0; b < lay.maxSfb; ++b, ++band) {
                        const bool used = mask == 2 || cpe.ms_used[g][b] != 0;
                        if (mask == 1 && used && isIntensityCodebook(wantCb[band]))
                            wantCb[band] = wantCb[band] == kIntensityInPhase ? kIntensityOutOfPhase : kIntensityInPhase;
                        if (used && wantCb[band] < kNoiseCodebook) msBandRef(&wantL[pos], &wantR[pos], sizes[band]);
                        pos += sizes[band];
                    }
                }
                ASSERT_EQ(OMX_Sts_NoErr, kernels->msStereo(gotL.data(), gotR.data(), &cpe, gotCb.data(),
                                                           int32_t(lay.groups.size()), lay.groups.data(), lay.maxSfb,
                                                           lay.index, lay.winLen, swbWidthShort, numSwbShort,
                                                           swbWidthLong, numSwbLong));
                ASSERT_TRUE(gotL == wantL && gotR == wantR) << "index " << lay.index << " fill " << int(f);
                ASSERT_TRUE(gotCb == wantCb);
            }
        }
    }
}
