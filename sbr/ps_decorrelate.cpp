// SPDX-License-Identifier: BSD-2-Clause
// The decorrelated signal: below QMF band 23 a chain of three all-pass
// links with fractional delays (after a two-slot delay; the chain itself in
// ps_kernels.cpp), above it a plain
// delay of 14 slots up to QMF band 34 and of one slot beyond; scaled down
// where a transient would smear through the chain.
#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"
#include "sbr/sbr_kernels.h"

namespace aacd::sbr {

namespace {

constexpr int kSmoothShift = 2;        // smoothing coefficient 1/4 of the detector's averages
constexpr int32_t kGainOne = 1 << 30;  // Q30

// x * kPsPeakDecayQ32 / 2^32, floored, for x < 2^62.
uint64_t decayPeak(uint64_t x) {
    return (x >> 32) * kPsPeakDecayQ32 + (((x & 0xFFFFFFFFu) * kPsPeakDecayQ32) >> 32);
}

// num / den in Q30 for num < den (den >= 1).
int32_t ratioQ30(uint64_t num, uint64_t den) {
    int shift = 0;
    while ((den >> shift) >= (UINT64_C(1) << 32)) ++shift;
    return static_cast<int32_t>(((num >> shift) << 30) / (den >> shift));
}

// x * g for a Q30 gain g in 0..1, rounded.
int32_t mulQ30(int32_t x, int32_t g) { return sat32((static_cast<int64_t>(x) * g + (1 << 29)) >> 30); }

} // namespace

void transientGains(PsState &state, const int32_t *sRe, const int32_t *sIm, int bands, int32_t *gains) {
    uint64_t power[kPsParBands] = {};
    for (int k = 0; k < bands; ++k) {
        const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(sRe[k]) * sRe[k]) +
                           static_cast<uint64_t>(static_cast<int64_t>(sIm[k]) * sIm[k]);
        power[kPsBandToPar[k]] += e >> kPsPowerShift;
    }
    for (int i = 0; i < kPsParBands; ++i) {
        const uint64_t p = power[i];
        const uint64_t decayed = decayPeak(state.peakDecay[i]);
        const uint64_t peak = decayed > p ? decayed : p;
        state.peakDecay[i] = peak;
        state.powerSmooth[i] = (3 * state.powerSmooth[i] + p) >> kSmoothShift;
        state.peakDiffSmooth[i] = (3 * state.peakDiffSmooth[i] + (peak - p)) >> kSmoothShift;
        // Attenuate where the peak's excess (times the impact factor 1.5) outweighs the power.
        const uint64_t excess = state.peakDiffSmooth[i] + (state.peakDiffSmooth[i] >> 1);
        gains[i] = excess > state.powerSmooth[i] ? ratioQ30(state.powerSmooth[i], excess) : kGainOne;
    }
}

void decorrelate(PsState &state, const int32_t *sRe, const int32_t *sIm, const int32_t *gains, int bands,
                 int32_t *dRe, int32_t *dIm, const SbrKernelTable &kernels) {
    const int pos = state.delayPos;
    const int preDelayed = (pos + kPsMaxDelay - kPsAllpassPreDelay) % kPsMaxDelay;
    const int shortDelayed = (pos + kPsMaxDelay - kPsShortDelay) % kPsMaxDelay;
    int ring[kPsAllpassLinks];
    for (int m = 0; m < kPsAllpassLinks; ++m) ring[m] = state.linkPos % kPsAllpassLinkDelays[m];

    int32_t *linkRe[kPsAllpassLinks], *linkIm[kPsAllpassLinks];
    for (int m = 0; m < kPsAllpassLinks; ++m) {
        linkRe[m] = state.linkRe[m][ring[m]];
        linkIm[m] = state.linkIm[m][ring[m]];
    }
    alignas(16) int32_t apRe[kPsAllpassLanes], apIm[kPsAllpassLanes];
    kernels.psAllpass(state.delayRe[preDelayed], state.delayIm[preDelayed], linkRe, linkIm, apRe, apIm);
    for (int k = 0; k < kPsAllpassBands; ++k) {
        const int32_t g = gains[kPsBandToPar[k]];
        dRe[k] = mulQ30(apRe[k], g);
        dIm[k] = mulQ30(apIm[k], g);
    }
    for (int k = kPsAllpassBands; k < bands; ++k) {
        const int from = k < kPsShortDelayBand ? pos : shortDelayed;  // pos still holds the slot 14 back
        const int32_t g = gains[kPsBandToPar[k]];
        dRe[k] = mulQ30(state.delayRe[from][k], g);
        dIm[k] = mulQ30(state.delayIm[from][k], g);
    }
    for (int k = 0; k < bands; ++k) {
        state.delayRe[pos][k] = sRe[k];
        state.delayIm[pos][k] = sIm[k];
    }
    state.delayPos = static_cast<uint8_t>((pos + 1) % kPsMaxDelay);
    state.linkPos = static_cast<uint8_t>((state.linkPos + 1) % kPsLinkRing);
}

} // namespace aacd::sbr
