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
#include "sbr/sbr_kernels.h"

namespace aacd::sbr {

void hybridAnalysis(PsState &state, const QmfRow *re, const QmfRow *im, const SbrKernelTable &kernels) {
    int32_t xr[kPsHybridQmfBands][kPsHybridSpan], xi[kPsHybridQmfBands][kPsHybridSpan];
    for (int b = 0; b < kPsHybridQmfBands; ++b) {
        std::memcpy(xr[b], state.hybridRe[b], sizeof(state.hybridRe[b]));
        std::memcpy(xi[b], state.hybridIm[b], sizeof(state.hybridIm[b]));
        for (int t = 0; t < kPsRows; ++t) {
            xr[b][kPsHybridHistory + t] = re[t][b];
            xi[b][kPsHybridHistory + t] = im[t][b];
        }
        // The next frame's first filters reach back to this frame's last rows.
        std::memcpy(state.hybridRe[b], xr[b] + kQmfSlots, sizeof(state.hybridRe[b]));
        std::memcpy(state.hybridIm[b], xi[b] + kQmfSlots, sizeof(state.hybridIm[b]));
    }
    kernels.psHybrid(xr, xi, state.subRe, state.subIm);
}

void hybridSynthesis(const int32_t *subRe, const int32_t *subIm, int32_t *re, int32_t *im) {
    auto sum6 = [](const int32_t *x) {
        return sat32(static_cast<int64_t>(x[0]) + x[1] + static_cast<int64_t>(x[2]) + x[3] + static_cast<int64_t>(x[4]) + x[5]);
    };
    auto sum2 = [](const int32_t *x) { return sat32(static_cast<int64_t>(x[0]) + x[1]); };
    re[0] = sum6(subRe), im[0] = sum6(subIm);
    re[1] = sum2(subRe + 6), im[1] = sum2(subIm + 6);
    re[2] = sum2(subRe + 8), im[2] = sum2(subIm + 8);
}

} // namespace aacd::sbr
