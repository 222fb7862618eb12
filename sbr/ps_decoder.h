// SPDX-License-Identifier: BSD-2-Clause
// Parametric stereo (HE-AAC v2): reads ps_data from the SBR payload's
// extended data and turns the mono QMF signal of a single channel element
// into a left and a right QMF signal, before the two synthesis banks.
//
// The decoder is the baseline one of the HE-AAC v2 profile:
// - the 20-band hybrid filterbank (QMF band 0 into 6, bands 1 and 2 into 2
//   each); parameters sent at 34-band resolution are mapped onto its 20
//   bands, those at 10-band resolution spread over pairs of them;
// - IPD/OPD are read (so that the rest of the data is found) and not applied;
// - one mixing procedure, the rotation of the IID/ICC angles, whichever
//   icc_mode the stream names.
//
// Delay: none beyond the SBR decoder's. The hybrid filters are centred
// (6 slots back, 6 ahead), and the six slots ahead come from the low band
// the SBR decoder already holds: applyPs reads bands 0..2 of rows
// kQmfSlots..kQmfSlots+kPsLookahead-1 (the low band of the QMF slots that
// the next frame's rows 0..5 will carry) and never writes them.
//
// Memory: everything lives in PsState (sizeof, no other buffer); applyPs
// uses about 5.5 KB of stack (one slot's signals, the frame's matrices per lane).
#ifndef AACD_SBR_PS_DECODER_H
#define AACD_SBR_PS_DECODER_H

#include <cstdint>

#include "sbr/qmf.h"
#include "sbr/sbr_limits.h"
#include "sbr/sbr_tables.h"

namespace aacd::sbr {

struct SbrKernelTable;

constexpr int kPsLookahead = 6;         // rows past kQmfSlots whose bands 0..2 applyPs reads
constexpr int kPsRows = kQmfSlots + kPsLookahead;
constexpr int kPsHybridQmfBands = 3;    // QMF bands split by the hybrid filterbank
constexpr int kPsHybridBands = 10;      // their sub-subbands: 6 + 2 + 2
constexpr int kPsBands = kPsHybridBands + kQmfBands - kPsHybridQmfBands;  // 71 processing bands
constexpr int kPsMixLanes = 72;         // the same rounded up to whole vectors (the last one idle)
constexpr int kPsParBands = 20;         // parameter bands of the processing
constexpr int kPsMaxParBands = 34;      // most parameter bands ps_data may send
constexpr int kPsMaxIpdBands = 17;      // most IPD/OPD bands ps_data may send
constexpr int kPsMaxEnvelopes = 5;      // 4 sent + the one that extends the last to the frame end
constexpr int kPsFilterTaps = 13;       // hybrid prototype length
constexpr int kPsHybridHistory = kPsFilterTaps - 1 - kPsLookahead;  // past slots the filters read: 6
constexpr int kPsHybridSpan = kPsHybridHistory + kPsRows;            // input slots of a frame's filters: 44
constexpr int kPsAllpassBands = 30;     // processing bands 0..29 (QMF bands < 23) go through the all-pass chain
constexpr int kPsAllpassLanes = 32;     // the same rounded up to whole vectors (bands 30, 31 idle)
constexpr int kPsMaxDelay = 14;         // plain delay of QMF bands 23..34, in slots
constexpr int kPsMaxLinkDelay = 5;
constexpr int kPsFailuresToMono = 3;    // damaged ps_data in a row after which the image goes to mono
constexpr int kPsPowerShift = 8;        // energies |x|^2 >> 8 so that a band's sum fits 62 bits

// What ps_data said for one frame, in index form (not yet dequantised).
struct PsFrameParams {
    uint8_t numEnvelopes;                             // 1..kPsMaxEnvelopes after extension to the frame end
    int8_t borders[kPsMaxEnvelopes + 1];              // QMF slot ending each envelope; borders[0] = -1
    int8_t iid[kPsMaxEnvelopes][kPsParBands];         // per processing parameter band, -15..15
    int8_t icc[kPsMaxEnvelopes][kPsParBands];         // 0..7
    uint8_t fineIid;                                  // iid indices are of the fine (31-step) quantisation
};

struct PsState {
    // Stream: the header in force and the last values delta coding in time refers to.
    uint8_t haveHeader;
    uint8_t enableIid, iidMode, enableIcc, iccMode, enableExt;
    uint8_t prevIidBands, prevIccBands;   // resolution of the last envelope read
    int8_t prevIid[kPsMaxParBands];       // its values (0 where none was sent)
    int8_t prevIcc[kPsMaxParBands];
    uint8_t haveData;            // a valid ps_data has been read since the reset
    uint8_t failures;            // damaged ps_data in a row
    PsFrameParams frame;         // parameters the coming applyPs uses

    // Signal history, at the QMF sample scale.
    int32_t hybridRe[kPsHybridQmfBands][kPsHybridHistory];   // bands 0..2 of the slots before row 0
    int32_t hybridIm[kPsHybridQmfBands][kPsHybridHistory];
    int32_t delayRe[kPsMaxDelay][kPsBands];   // mono input of the last kPsMaxDelay slots, ring by slot
    int32_t delayIm[kPsMaxDelay][kPsBands];
    int32_t linkRe[kPsAllpassLinks][kPsMaxLinkDelay][kPsAllpassLanes];  // all-pass link states, ring by slot
    int32_t linkIm[kPsAllpassLinks][kPsMaxLinkDelay][kPsAllpassLanes];
    uint8_t topBand;             // QMF bands ever non-zero since the reset (at least 3): above them input
                                 // and state are zero, so processing them gives zeros and is skipped
    uint8_t delayPos;            // ring position of the coming slot in delay* (mod kPsMaxDelay)
    uint8_t linkPos;             // ring position of the coming slot in link* (mod 60, a multiple of every link delay)
    // Transient detector per parameter band: energies of the mono input
    // (|x|^2 >> kPsPowerShift summed over the band's processing bands).
    uint64_t peakDecay[kPsParBands];
    uint64_t powerSmooth[kPsParBands];
    uint64_t peakDiffSmooth[kPsParBands];
    int32_t mix[kPsParBands][4];          // mixing matrix h11 h12 h21 h22 at the end of the last frame, Q30

    // One frame's work: the hybrid sub-subbands of the mono input, by band as the filters give them.
    int32_t subRe[kPsHybridBands][kQmfSlots];
    int32_t subIm[kPsHybridBands][kQmfSlots];
};

// Clears the state: no header, no data, silent history, zero mixing matrix.
void resetPs(PsState &state);

// Reads ps_data of bits bits from bit bitOffset of data (bit 0 = most
// significant bit of data[0]); never reads outside those bits. True: the
// frame's parameters are set for the coming applyPs. False: damaged or
// truncated; the coming applyPs holds the previous parameters, and after
// kPsFailuresToMono failures in a row it goes to mono (left = right).
bool readPsData(const uint8_t *data, uint32_t bitOffset, uint32_t bits, PsState &state);

// Makes the stereo pair from the mono channel's QMF rows: in re/im rows
// 0..kQmfSlots-1, bands 0..63, plus bands 0..2 of rows
// kQmfSlots..kPsRows-1 (see the delay note above); out: left in re/im rows
// 0..kQmfSlots-1, right in reRight/imRight rows 0..kQmfSlots-1. Until a
// valid ps_data has been read, right = left and left is unchanged. A frame
// without ps_data (no readPsData since the last applyPs) holds the last
// parameters.
void applyPs(PsState &state, QmfRow *re, QmfRow *im, QmfRow *reRight, QmfRow *imRight,
             const SbrKernelTable &kernels);

} // namespace aacd::sbr

#endif
