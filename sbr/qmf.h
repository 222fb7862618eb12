// SPDX-License-Identifier: BSD-2-Clause
// The QMF banks of the SBR decoder: a 32-band complex analysis bank on the
// core signal and a 64-band complex synthesis bank for the output.
//
// Scales. The core signal comes in as 24-bit integers (larger values are
// clamped to 24 bits). A QMF sample is the standard's subband value of that
// 24-bit signal shifted right by kQmfShift; since the standard's decoder
// takes its core signal at the 16-bit scale, that is its value times
// 2^(8 - kQmfShift). The synthesis bank undoes the shift, so a signal
// through both comes out at its own scale.
//
// Range of the analysis: X[k] = 2 * sum_n u[n] e^(...), u[n] = sum_j
// x[n + 64j] c[2n + 128j], so |X| <= 2 * sum_n |c[2n]| * 2^23 = 108.39 * 2^23
// < 2^29.76 for any input; the QMF sample is at most 2^28.76. Inside, the
// windowed sums u are kept at 4 times the 24-bit scale: every intermediate of
// the transform is a sum of the u's with factors of magnitude <= 1 (each
// product within 1 of the exact one, sbr/qmf_cmul.h), bounded by
// 4 * 54.19 * 2^23 < 2^30.76, so nothing overflows 32 bits.
//
// Range of the synthesis: any int32 input is allowed (the HF adjuster can add
// energy). The transform runs on the input scaled by 1/128: each 64-point
// DCT-IV then stays within 32 * sqrt(2) * 2^31 / 128 = 2^29.5, and their sum
// or difference, the synthesis delay line v, within 2^30.5. v is kept at a
// quarter of the standard's value (4 LSB of the 24-bit scale per unit), the
// window sums of v times the prototype (sum over 10 taps of |c| <= 1.749)
// are exact in 64 bits (< 2^62.3), and the output is rounded once and
// saturated to pcmBits.
//
// Delay: a signal through analysis and synthesis (bands 32..63 zero) comes
// out 578 output samples late (289 core samples), as the standard's banks
// give it.
#ifndef AACD_SBR_QMF_H
#define AACD_SBR_QMF_H

#include <cstdint>

#include "sbr/sbr_limits.h"

namespace aacd::sbr {

constexpr int kQmfShift = 1;  // QMF sample = standard subband value of the 24-bit signal / 2^kQmfShift
constexpr int kQmfInputBits = 24;           // the core signal's range
constexpr int kQmfRoundTripDelay = 578;     // output samples, analysis + synthesis

constexpr int kAnalysisDelayLength = 10 * kAnalysisBands;  // 320 input samples
// The synthesis line: the 10 slots of v (1280 values) the window reads, and
// 7 more, so that the kernels can write a group of up to eight slots' v at
// once.
constexpr int kSynthesisDelaySlots = 17;
constexpr int kSynthesisDelayLength = kSynthesisDelaySlots * 2 * kQmfBands;

// One frame of QMF samples, planar: row = QMF slot, column = band.
using QmfRow = int32_t[kQmfBands];

// Both delay lines are rings advanced by one slot at a time; `head` is where
// the newest slot starts.
struct QmfAnalysisState {
    int32_t delay[kAnalysisDelayLength];  // the last 320 input samples, newest first from head
    int32_t head;                         // multiple of 32
};

struct QmfSynthesisState {
    int32_t delay[kSynthesisDelayLength]; // v of the last 17 slots (1/4 scale), newest first from head
    int32_t head;                         // multiple of 128
};

struct SbrKernelTable;

void resetAnalysis(QmfAnalysisState &state);
void resetSynthesis(QmfSynthesisState &state);

// Analyses slots x 32 core samples into bands 0..31 of rows re[0..slots-1]
// and im[0..slots-1]; bands 32..63 of the rows are not written.
void qmfAnalysis(QmfAnalysisState &state, const int32_t *in, int slots, QmfRow *re, QmfRow *im,
                 const SbrKernelTable &kernels);

// Synthesises slots rows of 64 bands into slots x 64 output samples at
// out[0], out[stride], ..., rounded and saturated to pcmBits (16 or 24).
void qmfSynthesis(QmfSynthesisState &state, const QmfRow *re, const QmfRow *im, int slots, int32_t *out,
                  int stride, int pcmBits, const SbrKernelTable &kernels);

} // namespace aacd::sbr

#endif
