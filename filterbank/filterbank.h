// SPDX-License-Identifier: BSD-2-Clause
// Internal pieces of the synthesis filterbank shared by its files and tests.
#ifndef AACD_FILTERBANK_H
#define AACD_FILTERBANK_H

#include <cstdint>

namespace aacd {

// Positions of the tables in armACAAC_IMDCT_Tables.
enum {
    kImdctWinSine = 0,
    kImdctWinKBD = 1,
    kImdctPreTwiddleShort = 2,
    kImdctFFTShort = 3,
    kImdctPreTwiddleLong = 4,
    kImdctFFTLong = 5,
    kImdctMaxMin = 6
};

// Window table layout (negated Q31): long rising half, zeros, short rising
// half at kWinShortOffset, ones.
constexpr int kWinShortOffset = 1472;
constexpr int kWinStopOffset = 1024;

// What one frame's synthesis takes from the table block and the window and
// width arguments of omxACAAC_MDCTInv_S32_S32.
struct ImdctFrame {
    const int32_t *Wp, *Wc; // window tables of the previous and of this frame's shape
    const int32_t *limits;  // the upper output limit four times, then the lower one
    int sh;                 // shift from the internal scale to output steps
};

inline ImdctFrame imdctFrame(int32_t windowShape, int32_t prevWindowShape, int32_t pcmBits,
                             const void *const *pTables) {
    const int32_t *winSine = static_cast<const int32_t *>(pTables[kImdctWinSine]);
    const int32_t *winKBD = static_cast<const int32_t *>(pTables[kImdctWinKBD]);
    const int32_t *maxMin = static_cast<const int32_t *>(pTables[kImdctMaxMin]);
    const bool narrow = pcmBits == 16;
    return {prevWindowShape ? winKBD : winSine, windowShape ? winKBD : winSine, narrow ? maxMin : maxMin + 8,
            narrow ? 14 : 6};
}

} // namespace aacd

#endif
