// SPDX-License-Identifier: BSD-2-Clause
// Sizes of the SBR tool that every stage of the SBR decoder shares.
#ifndef AACD_SBR_LIMITS_H
#define AACD_SBR_LIMITS_H

namespace aacd::sbr {

constexpr int kTimeSlots = 16;        // envelope time slots per frame (numTimeSlots for 1024-sample frames)
constexpr int kSlotRate = 2;          // QMF slots per time slot (RATE)
constexpr int kQmfSlots = kTimeSlots * kSlotRate;  // QMF slots per frame: 32
constexpr int kAnalysisBands = 32;    // bands of the core's analysis bank
constexpr int kQmfBands = 64;         // bands of the synthesis bank and of the SBR range
constexpr int kHfGenDelay = 8;        // t_HFGen: QMF slots of the previous frame HF generation looks back on
constexpr int kHfAdjDelay = 2;        // t_HFAdj: QMF slots by which the adjusted high band lags

constexpr int kMaxEnvelopes = 5;      // L_E
constexpr int kMaxNoiseEnvelopes = 2; // L_Q
constexpr int kMaxBands = 64;         // any frequency band count (every band is a QMF band or a group of them)
constexpr int kMaxNoiseBands = 5;     // N_Q
constexpr int kMaxPatches = 6;        // patches of HF generation
constexpr int kMaxLimiterBands = 32;  // N_L

} // namespace aacd::sbr

#endif
