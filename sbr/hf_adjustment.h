// SPDX-License-Identifier: BSD-2-Clause
// HF adjustment: the generated high band brought to the transmitted
// envelope, with the noise floor and the sinusoids added.
//
// Stages (one per function, in the order the decoder calls them):
//   dequantiseFrame   envelope and noise floor values to energies and noise
//                     levels (coupling: level and balance to left and right)
//   adjustHighBand    energy estimation of the generated band, gains with
//                     the limiter and the boost, time smoothing, noise floor
//                     and sinusoid addition, written over the generated band
#ifndef AACD_SBR_HF_ADJUSTMENT_H
#define AACD_SBR_HF_ADJUSTMENT_H

#include <cstdint>

#include "sbr/freq_tables.h"
#include "sbr/qmf.h"
#include "sbr/sbr_data.h"
#include "sbr/sbr_fixed.h"
#include "sbr/sbr_kernels.h"

namespace aacd::sbr {

constexpr int kSmoothLength = 4;   // h_SL: earlier QMF slots the gain smoothing weighs in

// Energies (our QMF scale, see sbr_fixed.h) per envelope and band of the
// envelope's resolution, and noise levels per noise envelope and band.
struct DequantisedFrame {
    Pf envelope[kMaxEnvelopes][kMaxBands];
    Pf noise[kMaxNoiseEnvelopes][kMaxNoiseBands];
};

// What HF adjustment keeps from frame to frame, per channel.
struct HfAdjState {
    Pf gainHistory[kSmoothLength][kMaxBands];   // gains of the last kSmoothLength slots, [0] oldest
    Pf noiseHistory[kSmoothLength][kMaxBands];  // noise levels likewise
    uint8_t historyValid;                       // 0 after a reset: the first envelope fills the history
    uint8_t prevTransientAtEnd;                 // the previous frame's l_A was its L_E
    uint8_t sineIndex;                          // f_IndexSine, 0..3
    uint16_t noiseIndex;                        // f_IndexNoise, 0..511
    uint8_t sinePrev[kMaxBands];                // S_IndexMapped of the previous frame's last envelope
};

void resetHfAdj(HfAdjState &state);

// The standard's noise table V, Q31 pairs (re, im): sbr_tables.h's, for callers that must not include it.
const int32_t (*noiseTableV())[2];

// Dequantises channel ch of the frame (with coupling: both channels from
// the level and balance values).
void dequantiseFrame(const SbrFrame &frame, int ch, const SbrFreqTables &tables, DequantisedFrame &out);

// Adjusts bands kx..k2-1 of the rows the channel's envelopes cover
// (2 * t_E(0) + kHfAdjDelay .. 2 * t_E(L_E) + kHfAdjDelay - 1), which HF
// generation has filled. noiseTable: the standard's noise table V, Q31
// pairs (re, im). The energies and the gains by the kernels' hfEnergies
// and hfApplyGains.
void adjustHighBand(QmfRow *re, QmfRow *im, const SbrFreqTables &tables, const SbrHeader &header,
                    const SbrChannelFrame &ch, const DequantisedFrame &values, const int32_t (*noiseTable)[2],
                    HfAdjState &state, const SbrKernelTable &kernels);

} // namespace aacd::sbr

#endif
