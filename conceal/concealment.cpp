// SPDX-License-Identifier: BSD-2-Clause
// Per-channel concealment, one frame behind decoding: the frame handed to the
// synthesis has both neighbours decoded, so a single loss is interpolated
// from them and a run of losses fades out, mutes and fades back in.
#include "conceal/concealment.h"

#include "common/aacd_mem.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "decoder/instance.h"

using namespace aacd;
using namespace aacd::conceal;

const int32_t fadeShiftTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};

namespace {

// Fade shift of step i, with the index held to the table (the counters only
// leave 0..7 when the record's frame counts are changed from their initial 5).
inline int32_t fadeShift(int64_t i) { return fadeShiftTable[i < 0 ? 0 : (i > 7 ? 7 : i)]; }

void enterState(CConcealment *rec, int32_t state) {
    rec->state = state;
    rec->counter = 0;
}

// Counts one more frame in the current state and moves on to `next` once
// `frames` have been spent in it.
void countFrame(CConcealment *rec, int32_t frames, int32_t next) {
    rec->counter = aacd::wrapAdd32(rec->counter, 1);
    if (rec->counter >= frames) enterState(rec, next);
}

void shiftRightAll(int32_t *x, int32_t shift) {
    for (int32_t i = 0; i < kFrameLines; ++i) x[i] >>= shift;
}

// Negates x[j] where phase[j] is -1: (x ^ m) - m with m = 0 or all ones,
// modulo 2^32 (INT32_MIN stays INT32_MIN).
void flipSigns(int32_t *x, const int8_t *phase, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t m = phase[j] == -1 ? 0xFFFFFFFFu : 0u;
        x[j] = static_cast<int32_t>((static_cast<uint32_t>(x[j]) ^ m) - m);
    }
}

} // namespace

extern "C" {

void CConcealment_Init(CConcealment *rec) {
    if (rec->spectrumBuffer) aacd::memFill(rec->spectrumBuffer, 0, sizeof(int32_t) * kFrameLines);
    rec->windowShape = 0;
    rec->windowSequence = 0;
    rec->lastSpectrum = rec->spectrumBuffer;
    rec->randomIndex = 0;
    rec->prevFrameOk = 1;
    rec->lastFrameOk = 1;
    enterState(rec, kStateNormal);
    rec->fadeInFrames = 5;
    rec->muteFrames = 5;
    rec->fadeOutFrames = 5;
}

void CConcealment_UpdateState(CConcealment *rec, int32_t frameOk) {
    // Recoverable: the frame being synthesised is good, or it is a single
    // loss between two good frames.
    const bool recoverable = rec->lastFrameOk != 0 || (rec->prevFrameOk != 0 && frameOk != 0);
    switch (rec->state) {
    case kStateNormal:
        if (!recoverable) rec->state = kStateFadeOut;
        break;
    case kStateFadeOut:
        if (recoverable)
            enterState(rec, kStateNormal);
        else
            countFrame(rec, rec->fadeOutFrames, kStateMuted);
        break;
    case kStateMuted:
        if (recoverable) countFrame(rec, rec->muteFrames, kStateFadeIn);
        break;
    case kStateFadeIn:
        if (recoverable)
            countFrame(rec, rec->fadeInFrames, kStateNormal);
        else
            enterState(rec, kStateFadeOut);
        break;
    default:
        break;
    }
}

void CConcealment_ApplyRandomSign(CConcealment *rec, int32_t *spectrum, AACD_Instance *inst) {
    const int8_t *phase = inst->randomPhase ? inst->randomPhase : AACD_randomPhase;
    int32_t index = rec->randomIndex % kRandomPhaseLength;
    if (index < 0) index += kRandomPhaseLength;
    // Runs of contiguous table entries, so each run is a plain vector loop.
    for (int32_t i = 0; i < kFrameLines;) {
        int32_t run = kRandomPhaseLength - index;
        if (run > kFrameLines - i) run = kFrameLines - i;
        flipSigns(spectrum + i, phase + index, run);
        i += run;
        index = (index + run) % kRandomPhaseLength;
    }
    rec->randomIndex = index;
}

void CConcealment_Apply(CConcealment *rec, int32_t *spectrum, uint8_t *windowSequence, uint8_t *windowShape,
                        AACD_Instance *inst, int32_t frameOk) {
    int32_t levelsA[kMaxBands];
    int32_t levelsB[kMaxBands];
    aacd::memFill(levelsA, 0, sizeof(levelsA));
    aacd::memFill(levelsB, 0, sizeof(levelsB));
    const int32_t ok = frameOk != 0;

    if (ok) {
        // The caller's bytes now describe the frame about to be synthesised;
        // the record keeps the newly decoded frame's.
        const uint8_t shape = *windowShape, sequence = *windowSequence;
        *windowShape = rec->windowShape;
        *windowSequence = rec->windowSequence;
        rec->windowShape = shape;
        rec->windowSequence = sequence;
    } else {
        *windowShape = rec->windowShape;
        *windowSequence = rec->windowSequence;
        if (rec->lastSpectrum != spectrum) aacd::memCopy(spectrum, rec->lastSpectrum, sizeof(int32_t) * kFrameLines);
    }

    CConcealment_UpdateState(rec, ok);

    if (!rec->lastFrameOk) {
        if (ok && rec->prevFrameOk) interpolateFrame(rec, spectrum, windowSequence, windowShape, inst, levelsA, levelsB);
        CConcealment_ApplyRandomSign(rec, spectrum, inst);
    }
    rec->prevFrameOk = rec->lastFrameOk;
    rec->lastFrameOk = ok;

    switch (rec->state) {
    case kStateFadeOut:
        shiftRightAll(spectrum, fadeShift(rec->counter));
        break;
    case kStateMuted:
        aacd::memFill(spectrum, 0, sizeof(int32_t) * kFrameLines);
        break;
    case kStateFadeIn:
        shiftRightAll(spectrum, fadeShift(static_cast<int64_t>(rec->fadeInFrames) - rec->counter));
        break;
    default:
        break;
    }
}

void AACD_fltclr(int32_t *p, int32_t n) {
    if (p && n > 0) aacd::memFill(p, 0, sizeof(int32_t) * static_cast<size_t>(n));
}

// The second exported name of the same clear.
void AACD_lfractclr(int32_t *p, int32_t n) { AACD_fltclr(p, n); }

} // extern "C"

void aacd::conceal::startChannel(CConcealment *rec, uint8_t windowSequence, uint8_t windowShape, int32_t frameOk) {
    rec->windowSequence = windowSequence;
    rec->windowShape = windowShape;
    rec->prevFrameOk = 1;
    rec->lastFrameOk = frameOk != 0;
    enterState(rec, kStateNormal);
}
