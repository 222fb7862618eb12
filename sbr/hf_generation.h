// SPDX-License-Identifier: BSD-2-Clause
// HF generation: the high band made from the low band by patching, each
// source band filtered by a second-order inverse (prediction error) filter
// whose coefficients come from the covariance of the band over the frame
// and the t_HFGen look-back, scaled by the chirp factors of bs_invf_mode.
#ifndef AACD_SBR_HF_GENERATION_H
#define AACD_SBR_HF_GENERATION_H

#include <cstdint>

#include "sbr/freq_tables.h"
#include "sbr/qmf.h"
#include "sbr/sbr_fixed.h"
#include "sbr/sbr_kernels.h"

namespace aacd::sbr {

// Rows of a channel's QMF buffer: the t_HFGen look-back rows, then the frame.
// Row r holds X_Low(k, r) (analysis slot r - kHfGenDelay) in the bands below
// kx and, once generated and adjusted, Y(k, r) in bands kx..k2-1; synthesis
// reads rows kHfAdjDelay .. kHfAdjDelay + kQmfSlots - 1. Rows past the
// frame's last envelope are moved to the front for the next frame
// (kBufferRows, sbr/sbr_kernels.h).

struct HfGenState {
    int32_t bwPrev[kMaxNoiseBands];    // chirp factors of the previous frame, Q30
    uint8_t invfPrev[kMaxNoiseBands];  // bs_invf_mode of the previous frame
};

void resetHfGen(HfGenState &state);

// Prediction coefficients of one low band, Q28 (0 where the standard's
// singularity rule or the |alpha| >= 4 rule zeroes them).
struct LpcCoefs {
    int32_t a0re, a0im, a1re, a1im;
};

// Covariance-method coefficients of band k over rows 0..kBufferRows-1, the sums
// by the kernels' hfCovariance.
LpcCoefs computeLpc(const QmfRow *re, const QmfRow *im, int k, const SbrKernelTable &kernels);

// The same from the band's hfCovariance sums and shift.
LpcCoefs lpcFromCovariance(const QmfRow *re, const QmfRow *im, int k, const int64_t *sums, int shift);

// This frame's chirp factor per noise floor band (Q30) from its and the
// previous frame's bs_invf_mode; updates the state.
void computeChirp(const uint8_t *invfMode, int numNoise, HfGenState &state, int32_t *bw);

// Generates bands kx..k2-1 of rows firstRow..endRow-1 (each >= 2) from the
// low bands by the patches of the tables.
void generateHighBand(QmfRow *re, QmfRow *im, const SbrFreqTables &tables, const uint8_t *invfMode,
                      HfGenState &state, int firstRow, int endRow, const SbrKernelTable &kernels);

} // namespace aacd::sbr

#endif
