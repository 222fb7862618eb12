// SPDX-License-Identifier: BSD-2-Clause
// The decorrelated signal: below QMF band 23 a chain of three all-pass
// links with fractional delays (after a two-slot delay; the chain itself in
// ps_kernels.cpp), above it a plain
// delay of 14 slots up to QMF band 34 and of one slot beyond; scaled down
// where a transient would smear through the chain.
#include <cstring>
#include <utility>

#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"
#include "sbr/sbr_kernels.h"

namespace aacd::sbr {

namespace {

constexpr int32_t kGainOne = 1 << 30;  // Q30

// Bands the energy kernel always covers: `bands` is never below kPsHybridBands.
constexpr int kLeastEnergyLanes = (kPsHybridBands + 7) & ~7;

// The energies summed per parameter band, run by run with each run's
// bounds known when compiling (its loop unrolls, its sum stays in a register);
// a run reaching past the least lanes stops at `bands`, beyond which the
// kernel wrote nothing and the signal is zero.
template <int R> inline void sumRun(const uint64_t *energies, int bands, uint64_t *power) {
    constexpr PsBandRun run = kPsBandRuns.run[R];
    uint64_t sum = 0;
    if constexpr (run.end <= kLeastEnergyLanes) {
        for (int k = run.first; k < run.end; ++k) sum += energies[k];
    } else {
        const int end = bands < run.end ? bands : run.end;
        for (int k = run.first; k < end; ++k) sum += energies[k];
    }
    power[run.par] += sum;
}
template <size_t... R>
inline void sumRuns(const uint64_t *energies, int bands, uint64_t *power, std::index_sequence<R...>) {
    (sumRun<static_cast<int>(R)>(energies, bands, power), ...);
}

// A value per parameter band onto every band of its runs, likewise.
template <int R> inline void spreadRun(const int32_t *perPar, int32_t *perBand) {
    constexpr PsBandRun run = kPsBandRuns.run[R];
    const int32_t v = perPar[run.par];
    for (int k = run.first; k < run.end; ++k) perBand[k] = v;
}
template <size_t... R> inline void spreadRuns(const int32_t *perPar, int32_t *perBand, std::index_sequence<R...>) {
    (spreadRun<static_cast<int>(R)>(perPar, perBand), ...);
}

// num / den in Q30 for num < den (den >= 1).
int32_t ratioQ30(uint64_t num, uint64_t den) {
    const uint32_t high = static_cast<uint32_t>(den >> 32);
    const int shift = high ? 32 - clz32(high) : 0;  // the least that brings den below 2^32
    return static_cast<int32_t>(((num >> shift) << 30) / (den >> shift));
}

// Bands first..end-1 of (fromRe, fromIm) into (toRe, toIm); nothing where end <= first.
void copyBands(int32_t *toRe, int32_t *toIm, const int32_t *fromRe, const int32_t *fromIm, int first, int end) {
    if (end <= first) return;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(end - first);
    std::memcpy(toRe + first, fromRe + first, bytes);
    std::memcpy(toIm + first, fromIm + first, bytes);
}

} // namespace

void transientGains(PsState &state, const int32_t *sRe, const int32_t *sIm, int bands, int32_t *gains,
                    const SbrKernelTable &kernels) {
    alignas(16) uint64_t energies[kPsMixLanes];
    kernels.psEnergies(sRe, sIm, (bands + 7) & ~7, energies);
    uint64_t power[kPsParBands] = {};
    sumRuns(energies, bands, power, std::make_index_sequence<kPsBandRunCount>());
    uint64_t excess[kPsParBands];
    kernels.psDetect(state.peakDecay, state.powerSmooth, state.peakDiffSmooth, power, excess);
    // Attenuate where the peak's excess outweighs the power.
    for (int i = 0; i < kPsParBands; ++i)
        gains[i] = excess[i] > state.powerSmooth[i] ? ratioQ30(state.powerSmooth[i], excess[i]) : kGainOne;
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
    // The input of the gains: the all-pass output below QMF band 23, the plain delays above.
    alignas(16) int32_t xRe[kPsMixLanes], xIm[kPsMixLanes], g[kPsMixLanes];
    kernels.psAllpass(state.delayRe[preDelayed], state.delayIm[preDelayed], linkRe, linkIm, xRe, xIm);
    const int longEnd = bands < kPsShortDelayBand ? bands : kPsShortDelayBand;  // pos still holds the slot 14 back
    copyBands(xRe, xIm, state.delayRe[pos], state.delayIm[pos], kPsAllpassBands, longEnd);
    copyBands(xRe, xIm, state.delayRe[shortDelayed], state.delayIm[shortDelayed], kPsShortDelayBand, bands);
    const int lanes = (bands + 7) & ~7;  // whole vectors of every path; the lanes past `bands` give zeros
    for (int k = bands > kPsAllpassLanes ? bands : kPsAllpassLanes; k < lanes; ++k) xRe[k] = xIm[k] = 0;
    spreadRuns(gains, g, std::make_index_sequence<kPsBandRunCount>());
    for (int k = bands; k < lanes; ++k) g[k] = 0;
    kernels.psScale(g, xRe, xIm, lanes, dRe, dIm);
    copyBands(state.delayRe[pos], state.delayIm[pos], sRe, sIm, 0, bands);
    state.delayPos = static_cast<uint8_t>((pos + 1) % kPsMaxDelay);
    state.linkPos = static_cast<uint8_t>((state.linkPos + 1) % kPsLinkRing);
}

} // namespace aacd::sbr
