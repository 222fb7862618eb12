// SPDX-License-Identifier: BSD-2-Clause
// applyPs: hybrid analysis of the low bands, then slot by slot the
// transient gains, the decorrelated signal, the mixing matrices
// interpolated across each envelope, the mixing, and hybrid synthesis.
#include <cstring>

#include "sbr/ps_decoder.h"
#include "sbr/ps_stages.h"

namespace aacd::sbr {

namespace {

constexpr int32_t kFracOne = 1 << 30;  // the whole way from one envelope's matrices to the next, Q30

} // namespace

void resetPs(PsState &state) {
    std::memset(&state, 0, sizeof(state));
    state.topBand = kPsHybridQmfBands;
    resetPsParams(state);
}

void applyPs(PsState &state, QmfRow *re, QmfRow *im, QmfRow *reRight, QmfRow *imRight,
             const SbrKernelTable &kernels) {
    if (!state.haveData) {
        for (int t = 0; t < kQmfSlots; ++t) {
            std::memcpy(reRight[t], re[t], sizeof(QmfRow));
            std::memcpy(imRight[t], im[t], sizeof(QmfRow));
        }
        for (int b = 0; b < kPsHybridQmfBands; ++b)
            for (int t = 0; t < kPsHybridHistory; ++t) {
                state.hybridRe[b][t] = re[kQmfSlots - kPsHybridHistory + t][b];
                state.hybridIm[b][t] = im[kQmfSlots - kPsHybridHistory + t][b];
            }
        return;
    }

    // Bands above every one the input has reached carry zeros in and out.
    int top = state.topBand;
    for (int t = 0; t < kQmfSlots; ++t)
        for (int k = kQmfBands - 1; k >= top; --k)
            if (re[t][k] | im[t][k]) {
                top = k + 1;
                break;
            }
    state.topBand = static_cast<uint8_t>(top);
    const int bands = kPsHybridBands + top - kPsHybridQmfBands;
    const size_t highBytes = sizeof(int32_t) * static_cast<size_t>(top - kPsHybridQmfBands);
    const size_t zeroBytes = sizeof(int32_t) * static_cast<size_t>(kQmfBands - top);

    hybridAnalysis(state, re, im, kernels);
    const PsFrameParams &frame = state.frame;
    int32_t target[kPsParBands][4];
    PsLaneMatrices lanes;
    // Per slot; the entries from `bands` on stay zero for the mixing's last vector.
    alignas(16) int32_t sRe[kPsMixLanes] = {}, sIm[kPsMixLanes] = {}, dRe[kPsMixLanes] = {}, dIm[kPsMixLanes] = {};
    int envelope = 0;
    envelopeMatrices(frame, 0, target);
    laneMatrices(state.mix, target, lanes);
    for (int t = 0; t < kQmfSlots; ++t) {
        while (t > frame.borders[envelope + 1]) {  // past this envelope: the next starts from its matrices
            std::memcpy(state.mix, target, sizeof(target));
            ++envelope;
            envelopeMatrices(frame, envelope, target);
            laneMatrices(state.mix, target, lanes);
        }
        // Linear from the last envelope's matrices to this one's, reached at its border: the
        // fraction of the way in Q30 (exactly 1 there), the step times it floored. The fraction
        // floor(n 2^30 / width) as n q + floor(n r / width) for 2^30 = q width + r: 32-bit
        // divisions (32-bit ARM calls a library routine for a 64-bit one).
        const int start = frame.borders[envelope], width = frame.borders[envelope + 1] - start;
        const int n = t - start;
        const int32_t frac = n * (kFracOne / width) + n * (kFracOne % width) / width;

        for (int k = 0; k < kPsHybridBands; ++k) sRe[k] = state.subRe[k][t], sIm[k] = state.subIm[k][t];
        std::memcpy(sRe + kPsHybridBands, re[t] + kPsHybridQmfBands, highBytes);
        std::memcpy(sIm + kPsHybridBands, im[t] + kPsHybridQmfBands, highBytes);
        int32_t gains[kPsParBands];
        transientGains(state, sRe, sIm, bands, gains, kernels);
        decorrelate(state, sRe, sIm, gains, bands, dRe, dIm, kernels);

        alignas(16) int32_t lRe[kPsMixLanes], lIm[kPsMixLanes], rRe[kPsMixLanes], rIm[kPsMixLanes];
        mixSlot(lanes, frac, sRe, sIm, dRe, dIm, bands, lRe, lIm, rRe, rIm, kernels);
        hybridSynthesis(lRe, lIm, re[t], im[t]);
        hybridSynthesis(rRe, rIm, reRight[t], imRight[t]);
        std::memcpy(re[t] + kPsHybridQmfBands, lRe + kPsHybridBands, highBytes);
        std::memcpy(im[t] + kPsHybridQmfBands, lIm + kPsHybridBands, highBytes);
        std::memcpy(reRight[t] + kPsHybridQmfBands, rRe + kPsHybridBands, highBytes);
        std::memcpy(imRight[t] + kPsHybridQmfBands, rIm + kPsHybridBands, highBytes);
        std::memset(reRight[t] + top, 0, zeroBytes);  // left keeps its zeros there
        std::memset(imRight[t] + top, 0, zeroBytes);
    }
    std::memcpy(state.mix, target, sizeof(target));
    holdPsParams(state);
}

} // namespace aacd::sbr
