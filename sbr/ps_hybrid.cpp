// SPDX-License-Identifier: BSD-2-Clause
// Hybrid analysis and synthesis: QMF bands 0..2 split further so that the
// lowest stereo parameters act on narrower bands. The filters are centred
// 13-tap FIRs; the six slots ahead they need come from rows 32..37. The
// sub-subbands of a band add up to the band again (the prototypes'
// modulated versions sum to a unit impulse), so synthesis is a sum.
#include <cstring>

#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

namespace aacd::sbr {

namespace {

constexpr int kSpan = kPsHybridHistory + kPsRows;  // input slots the frame's filters see: 44
constexpr int kCentre = kPsFilterTaps / 2;

int32_t roundQ31(int64_t acc) { return sat32((acc + (INT64_C(1) << 30)) >> 31); }

// QMF band 0 into its six sub-subbands (processing bands 0..5).
void splitBand0(const int32_t *xr, const int32_t *xi, int32_t (*outRe)[kPsHybridBands],
                int32_t (*outIm)[kPsHybridBands]) {
    for (int t = 0; t < kQmfSlots; ++t) {
        const int32_t *pr = xr + t + kPsFilterTaps - 1;  // pr[-n]: the input of tap n
        const int32_t *pi = xi + t + kPsFilterTaps - 1;
        for (int q = 0; q < 6; ++q) {
            int64_t re = 0, im = 0;
            for (int n = 0; n < kPsFilterTaps; ++n) {
                const int64_t hr = kPsHybrid8Re[q][n], hi = kPsHybrid8Im[q][n];
                re += hr * pr[-n] - hi * pi[-n];
                im += hr * pi[-n] + hi * pr[-n];
            }
            outRe[t][q] = roundQ31(re);
            outIm[t][q] = roundQ31(im);
        }
    }
}

// QMF band 1 or 2 into its low and high half: the high-pass is the centre
// tap minus the low-pass. In odd QMF bands frequency runs downwards (their
// spectrum is mirrored), so the high-pass gives the lower half there.
void splitHalves(const int32_t *xr, const int32_t *xi, bool mirrored, int first, int32_t (*outRe)[kPsHybridBands],
                 int32_t (*outIm)[kPsHybridBands]) {
    const int low = first + (mirrored ? 1 : 0), high = first + (mirrored ? 0 : 1);
    for (int t = 0; t < kQmfSlots; ++t) {
        const int32_t *pr = xr + t + kPsFilterTaps - 1;
        const int32_t *pi = xi + t + kPsFilterTaps - 1;
        int64_t re = 0, im = 0;
        for (int n = 0; n < kPsFilterTaps; ++n) {
            re += static_cast<int64_t>(kPsHybrid2[n]) * pr[-n];
            im += static_cast<int64_t>(kPsHybrid2[n]) * pi[-n];
        }
        const int32_t lr = roundQ31(re), li = roundQ31(im);
        outRe[t][low] = lr;
        outIm[t][low] = li;
        outRe[t][high] = armSatSub(pr[-kCentre], lr);
        outIm[t][high] = armSatSub(pi[-kCentre], li);
    }
}

} // namespace

void hybridAnalysis(PsState &state, const QmfRow *re, const QmfRow *im) {
    for (int b = 0; b < kPsHybridQmfBands; ++b) {
        int32_t xr[kSpan], xi[kSpan];
        std::memcpy(xr, state.hybridRe[b], sizeof(state.hybridRe[b]));
        std::memcpy(xi, state.hybridIm[b], sizeof(state.hybridIm[b]));
        for (int t = 0; t < kPsRows; ++t) {
            xr[kPsHybridHistory + t] = re[t][b];
            xi[kPsHybridHistory + t] = im[t][b];
        }
        if (b == 0)
            splitBand0(xr, xi, state.subRe, state.subIm);
        else
            splitHalves(xr, xi, b == 1, 6 + 2 * (b - 1), state.subRe, state.subIm);
        // The next frame's first filters reach back to this frame's last rows.
        std::memcpy(state.hybridRe[b], xr + kQmfSlots, sizeof(state.hybridRe[b]));
        std::memcpy(state.hybridIm[b], xi + kQmfSlots, sizeof(state.hybridIm[b]));
    }
}

void hybridSynthesis(const int32_t *subRe, const int32_t *subIm, int32_t *re, int32_t *im) {
    static constexpr int kFirst[kPsHybridQmfBands + 1] = {0, 6, 8, 10};
    for (int b = 0; b < kPsHybridQmfBands; ++b) {
        int64_t sr = 0, si = 0;
        for (int k = kFirst[b]; k < kFirst[b + 1]; ++k) {
            sr += subRe[k];
            si += subIm[k];
        }
        re[b] = sat32(sr);
        im[b] = sat32(si);
    }
}

} // namespace aacd::sbr
