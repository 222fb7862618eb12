// SPDX-License-Identifier: BSD-2-Clause
// Output clamp limits and the table block of the inverse MDCT.
#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"

extern "C" {

// Upper and lower limit of 16-bit output, then of 24-bit output; one 4-lane
// vector each.
alignas(32) const int32_t maxMin_Table[16] = {
    32767,   32767,   32767,   32767,   -32768,   -32768,   -32768,   -32768,
    8388607, 8388607, 8388607, 8388607, -8388608, -8388608, -8388608, -8388608,
};

alignas(32) const void *const armACAAC_IMDCT_Tables[7] = {
    armACAAC_Q31winSine,        armACAAC_Q31winKBD,         armACAAC_preTwiddleShortQ31, armACAAC_IMDCT_FFTShortQ31,
    armACAAC_preTwiddleLongQ31, armACAAC_IMDCT_FFTLongQ31, maxMin_Table,
};

} // extern "C"
