// SPDX-License-Identifier: BSD-2-Clause
// The stages of parametric stereo, as applyPs runs them slot by slot, and
// what they share: the parameter band of every processing band.
//
// Processing bands: 0..9 the hybrid sub-subbands of QMF bands 0..2 (band 0
// into 6: the mirrored halves of its two lowest eighths, those two eighths,
// then the pairs of eighths around its upper edge; bands 1 and 2 into
// halves, low first), 10..70 the QMF bands 3..63.
//
// Formats: every signal (QMF, hybrid, decorrelated, mixed) is int32 at the
// QMF sample scale of sbr/qmf.h; filter and phase coefficients Q31; mixing
// matrices and gains Q30; energies |x|^2 >> kPsPowerShift in uint64.
#ifndef AACD_SBR_PS_STAGES_H
#define AACD_SBR_PS_STAGES_H

#include <cstdint>

#include "common/omx/sp/api/kernel_path.h"
#include "sbr/ps_decoder.h"

namespace aacd::sbr {

constexpr int kPsShortDelayBand = 42;  // processing band of QMF band 35: from here the delay is one slot
constexpr int kPsShortDelay = 1;
constexpr int kPsAllpassPreDelay = 2;  // slots the all-pass chain's input lags the mono signal
constexpr int kPsLinkRing = 60;        // a multiple of every link delay
constexpr int kPsSmoothShift = 2;      // the detector's averages move a quarter of the way per slot
static_assert(kPsParBands % 4 == 0, "the detector runs on whole vectors of four bands");

// Parameter band (of the 20) of each processing band.
constexpr uint8_t kPsBandToPar[kPsBands] = {
    1,  0,  0,  1,  2,  3,  4,  5,  6,  7,                               // hybrid sub-subbands
    8,  9,  10, 11, 12, 13, 14, 14, 15, 15, 15, 16, 16, 16, 16,          // QMF 3..17
    17, 17, 17, 17, 17,                                                  // QMF 18..22
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,                      // QMF 23..34
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,  // QMF 35..63
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19};

// The same as runs of consecutive processing bands [first, end) of one
// parameter band, in band order: the loops per band take each band's
// parameter once per run rather than once per band.
struct PsBandRun {
    uint8_t par, first, end;
};
constexpr int countPsBandRuns() {
    int runs = 1;
    for (int k = 1; k < kPsBands; ++k) runs += kPsBandToPar[k] != kPsBandToPar[k - 1];
    return runs;
}
constexpr int kPsBandRunCount = countPsBandRuns();
struct PsBandRuns {
    PsBandRun run[kPsBandRunCount];
};
constexpr PsBandRuns makePsBandRuns() {
    PsBandRuns r{};
    int n = 0;
    for (int k = 0; k < kPsBands; ++k) {
        if (k > 0 && kPsBandToPar[k] == kPsBandToPar[k - 1]) {
            r.run[n - 1].end = static_cast<uint8_t>(k + 1);
            continue;
        }
        r.run[n++] = {kPsBandToPar[k], static_cast<uint8_t>(k), static_cast<uint8_t>(k + 1)};
    }
    return r;
}
constexpr PsBandRuns kPsBandRuns = makePsBandRuns();

// ps_reader.cpp: parameters to their reset values; the frame's parameters
// reduced to one envelope holding the last values.
void resetPsParams(PsState &state);
void holdPsParams(PsState &state);

// ps_hybrid.cpp: the sub-subbands of the frame into state.subRe/subIm from
// bands 0..2 of rows 0..kPsRows-1 (and the history, which it moves on).
void hybridAnalysis(PsState &state, const QmfRow *re, const QmfRow *im, const SbrKernelTable &kernels);
// QMF bands 0..2 of one slot from its sub-subband values (sub[k] = band k).
void hybridSynthesis(const int32_t *subRe, const int32_t *subIm, int32_t *re, int32_t *im);

// ps_decorrelate.cpp: transient gains (Q30, per parameter band) of one slot
// of the mono signal s, then its decorrelated signal d (s and d hold
// kPsMixLanes entries: d is written on whole vectors up to the one holding
// band bands - 1, zero from `bands` on); both move the
// detector's and the delay lines' state on by one slot. Processing bands
// from `bands` on are zero in s and in the state, and stay so.
void transientGains(PsState &state, const int32_t *sRe, const int32_t *sIm, int bands, int32_t *gains,
                    const SbrKernelTable &kernels);
void decorrelate(PsState &state, const int32_t *sRe, const int32_t *sIm, const int32_t *gains, int bands,
                 int32_t *dRe, int32_t *dIm, const SbrKernelTable &kernels);

// ps_mix.cpp: the mixing matrices of an envelope's parameters; the way
// from one envelope's matrices to the next per processing band (spread once
// per envelope, so that the slots interpolate on whole vectors); one slot's
// mixing at the fraction frac (Q30, 0..1) of that way (signals of
// kPsMixLanes entries, the last ones idle).
struct PsLaneMatrices {
    alignas(16) int32_t start[4][kPsMixLanes];  // h11 h12 h21 h22 per processing band, idle lanes zero
    alignas(16) int32_t step[4][kPsMixLanes];   // to the target; fits int32, the table entries all do in pairs
};
void envelopeMatrices(const PsFrameParams &frame, int envelope, int32_t (*h)[4]);
void laneMatrices(const int32_t (*from)[4], const int32_t (*to)[4], PsLaneMatrices &lanes);
void mixSlot(const PsLaneMatrices &m, int32_t frac, const int32_t *sRe, const int32_t *sIm, const int32_t *dRe,
             const int32_t *dIm, int bands, int32_t *lRe, int32_t *lIm, int32_t *rRe, int32_t *rIm,
             const SbrKernelTable &kernels);

} // namespace aacd::sbr

AACD_KERNEL_BEGIN
// ps_kernels.cpp, one copy per kernel path (sbr/sbr_kernels.h). The all-pass chain of bands 0..kPsAllpassLanes-1 for one
// slot: in = the chain's input (before its phase factor), link[m] = link m's
// state row of this slot (w(n - d_m) in, w(n) out), out = its output.
void psAllpass(const int32_t *inRe, const int32_t *inIm, int32_t *const *linkRe, int32_t *const *linkIm,
               int32_t *outRe, int32_t *outIm);
// Mixing of bands 0..lanes-1 (lanes a multiple of 8, at most kPsMixLanes)
// of one slot with per-band matrix rows h[0..3] = h11, h12, h21, h22,
// interpolated at the fraction frac (0..2^30) of the way:
// h = wrap(start + ((step * frac) >> 30)) (64-bit product, floored);
// l = sat(2 sat(q31(h11 s) + q31(h21 d))), r likewise with h12, h22.
void psMix(const int32_t (*start)[sbr::kPsMixLanes], const int32_t (*step)[sbr::kPsMixLanes], int32_t frac,
           const int32_t *sRe, const int32_t *sIm, const int32_t *dRe, const int32_t *dIm, int lanes, int32_t *lRe,
           int32_t *lIm, int32_t *rRe, int32_t *rIm);
// ps_hybrid_kernels.cpp: the frame's hybrid analysis, x[b][t] = QMF band b
// of input slot t (output slot t's filters centred on input slot t + 6),
// out[k][t] = processing band k (0..9) of output slot t.
void psHybrid(const int32_t (*xr)[sbr::kPsHybridSpan], const int32_t (*xi)[sbr::kPsHybridSpan],
              int32_t (*outRe)[sbr::kQmfSlots], int32_t (*outIm)[sbr::kQmfSlots]);
// out = (x g + 2^29) >> 30 on bands 0..lanes-1 (lanes a multiple of 8) for Q30
// gains g in 0..2^30: the decorrelated signal scaled by its transient gains.
void psScale(const int32_t *gains, const int32_t *xRe, const int32_t *xIm, int lanes, int32_t *outRe,
             int32_t *outIm);
// energies[k] = (re[k]^2 + im[k]^2) >> kPsPowerShift (exact, unsigned) on
// bands 0..lanes-1 (lanes a multiple of 8): what the transient detector sums.
void psEnergies(const int32_t *re, const int32_t *im, int lanes, uint64_t *energies);
// One slot of the transient detector on the kPsParBands parameter bands, of
// powers `power`: peak = max(floor(peak kPsPeakDecayQ32 / 2^32), power), the
// smoothed power and peak difference move to power and peak - power as
// (3 old + new) >> kPsSmoothShift, and excess = the smoothed difference times
// the impact factor 1.5, floored (d + (d >> 1)). Every value stays below 2^62.
void psDetect(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
              uint64_t *excess);
AACD_KERNEL_END

#endif
