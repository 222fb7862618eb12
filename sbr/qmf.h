// The QMF banks of the SBR decoder: a 32-band complex analysis bank on the
// core signal and a 64-band complex synthesis bank for the output.
//
// Scales: the core signal comes in as 24-bit integers. A QMF sample is the
// standard's subband value of that 24-bit signal shifted right by
// kQmfShift, so that no input overflows 32 bits; the synthesis bank undoes
// the shift, so a signal through both comes out at its own scale.
#ifndef AACD_SBR_QMF_H
#define AACD_SBR_QMF_H

#include <cstdint>

#include "sbr/sbr_limits.h"

namespace aacd::sbr {

constexpr int kQmfShift = 1;  // QMF sample = standard subband value of the 24-bit signal / 2^kQmfShift

// One frame of QMF samples, planar: row = QMF slot, column = band.
using QmfRow = int32_t[kQmfBands];

struct QmfAnalysisState {
    int32_t delay[10 * kAnalysisBands];  // the last 320 input samples
};

struct QmfSynthesisState {
    int32_t delay[20 * kQmfBands];       // the 1280 values of the synthesis delay line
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
