// SPDX-License-Identifier: BSD-2-Clause
// Frame concealment: per-channel state machine that repeats, interpolates,
// fades and mutes spectra around bad frames, one frame behind decoding.
#ifndef AACD_CONCEALMENT_H
#define AACD_CONCEALMENT_H

#include <cstdint>

#include "aacd.h"
#include "common/aac_constants.h"
#include "syntax/band_tables.h"

struct AACD_Instance;

struct CConcealment {
    uint8_t windowShape;       // shape stored for the next output frame
    uint8_t windowSequence;    // sequence stored for the next output frame
    int32_t *spectrumBuffer;   // the channel's second spectrum buffer
    int32_t *lastSpectrum;     // buffer holding the newest good spectrum
    int32_t randomIndex;       // position in AACD_randomPhase, 0..511
    int32_t prevFrameOk;       // status of the frame two calls back
    int32_t lastFrameOk;       // status of the frame one call back
    int32_t counter;           // frames spent in the current state
    int32_t state;             // 0 normal, 1 fading out, 2 muted, 3 fading in
    int32_t fadeInFrames;
    int32_t muteFrames;
    int32_t fadeOutFrames;
};

extern "C" {
AACD_API extern const int8_t AACD_randomPhase[512];

AACD_API void CConcealment_Init(CConcealment *rec);
AACD_API void CConcealment_Apply(CConcealment *rec, int32_t *spectrum, uint8_t *windowSequence, uint8_t *windowShape,
                                 AACD_Instance *inst, int32_t frameOk);
AACD_API void CConcealment_UpdateState(CConcealment *rec, int32_t frameOk);
// Band levels of one source. mode 0: short bands of one 128-value window when
// windowSequence is EIGHT_SHORT_SEQUENCE (2), long bands of 1024 values
// otherwise; mode 1: long bands from one 128-value short window (each short
// value counts for eight lines).
AACD_API int CConcealment_CalcBandEnergy(const int32_t *source, int32_t windowSequence, int32_t mode, int32_t *levels,
                                         AACD_Instance *inst);
AACD_API void CConcealment_InterpolateBuffer(int32_t *spectrum, const int32_t *levels, const int32_t *targetLevels,
                                             int32_t numBands, const uint16_t *bandEnds);
AACD_API void CConcealment_ApplyRandomSign(CConcealment *rec, int32_t *spectrum, AACD_Instance *inst);
AACD_API int32_t LSI_exp(int64_t x);
AACD_API void AACD_fltclr(int32_t *p, int32_t n);
AACD_API void AACD_lfractclr(int32_t *p, int32_t n);
}

// Internal tables and limits of the concealment stage.
extern const int32_t concealPow2Table[4];   // Q30 approximations of 2^(k/4)
// Right shift per fade step: the frames spent fading out, or the frames of
// fading in still to come.
extern const int32_t fadeShiftTable[8];

namespace aacd {
namespace conceal {
constexpr int32_t kMaxBands = kMaxLongBands;  // band levels kept per frame
constexpr int32_t kRandomPhaseLength = 512;
// CConcealment::state values
constexpr int32_t kStateNormal = 0;
constexpr int32_t kStateFadeOut = 1;
constexpr int32_t kStateMuted = 2;
constexpr int32_t kStateFadeIn = 3;

// Sum over n values x of ((x >> 1)^2 + 2^30) >> 31: the plain 64-bit form
// (the reference; used on SSE2) and the 32-bit-lane form used on NEON.
// Both give identical results.
uint64_t halfSquareSumRef(const int32_t *x, int32_t n);
uint64_t halfSquareSum(const int32_t *x, int32_t n);

// Starts the record of a channel that the previous frame did not carry: its
// next output frame is the one just decoded, with the given window, and
// nothing before it is concealed.
void startChannel(CConcealment *rec, uint8_t windowSequence, uint8_t windowShape, int32_t frameOk);

// Replaces a single lost frame: rescales the frame before the loss (in
// spectrum, window sequence in *windowSequence) or the one after it (the
// record's lastSpectrum and windowSequence) towards the band levels of the
// other, writes the result into spectrum and the output window sequence and
// shape into the two bytes. levelsA and levelsB hold kMaxBands values each.
void interpolateFrame(CConcealment *rec, int32_t *spectrum, uint8_t *windowSequence, uint8_t *windowShape,
                      AACD_Instance *inst, int32_t *levelsA, int32_t *levelsB);
} // namespace conceal
} // namespace aacd

#endif
