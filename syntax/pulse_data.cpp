// SPDX-License-Identifier: BSD-2-Clause
// pulse_data and the pulses' addition to the quantised spectrum.
#include "common/aac_constants.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "syntax/syntax.h"

// The stored pulse number is one less than the count: a field of 3 means four pulses, which is why
// the loops run to and including it and the arrays need four entries.
int armACAAC_DecodePulseData(const uint16_t *pSwbOffsetLong, int32_t *pNumPulse, int32_t *pPulseStartSfb,
                             int32_t *pPulseOffset, AACD_BitReader &br, int32_t *pPulseAmp, int32_t numSwbLong) {
    *pNumPulse = static_cast<int32_t>(aacd::bitsRead(br, 2));
    *pPulseStartSfb = static_cast<int32_t>(aacd::bitsRead(br, 6));
    if (*pPulseStartSfb >= numSwbLong) return OMX_Sts_PulseOutOfRange;
    int32_t k = pSwbOffsetLong[*pPulseStartSfb];
    for (int32_t i = 0; i <= *pNumPulse; ++i) {
        pPulseOffset[i] = static_cast<int32_t>(aacd::bitsRead(br, 5));
        pPulseAmp[i] = static_cast<int32_t>(aacd::bitsRead(br, 4));
        k += pPulseOffset[i];
        // Offsets accumulate, so each position is tested here; armACAAC_ApplyPulses repeats the
        // same sum without a bounds test.
        if (k >= aacd::kFrameLines) return OMX_Sts_PulseOutOfRange;
    }
    return OMX_Sts_NoErr;
}

void armACAAC_ApplyPulses(int32_t *pQuantSpec, const uint16_t *pSwbOffsetLong, int32_t numPulse,
                          int32_t pulseStartSfb, const int32_t *pPulseOffset, const int32_t *pPulseAmp) {
    int32_t k = pSwbOffsetLong[pulseStartSfb];
    for (int32_t i = 0; i <= numPulse; ++i) {
        k += pPulseOffset[i];
        int32_t &x = pQuantSpec[k];
        // Moves the value away from zero, with zero itself going negative: amplitude 3 turns 5
        // into 8, -5 into -8 and 0 into -3.
        x = x > 0 ? aacd::wrapAdd32(x, pPulseAmp[i]) : aacd::wrapSub32(x, pPulseAmp[i]);
    }
}
