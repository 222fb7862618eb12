// SPDX-License-Identifier: BSD-2-Clause
// Checks shared by the tools that walk a spectrum band by band.
#include "spectral/band_layout.h"

#include "common/aac_constants.h"

namespace aacd {

// The sum can reach 64, since eight groups of length 8 pass; a caller that needs at most eight
// windows tests for that itself. A length of 0 is valid and adds nothing.
int32_t windowCount(int32_t numWinGrp, const int32_t *pWinGrpLen) {
    // Tested before the loop, so that the walk reads at most eight group lengths.
    if (numWinGrp < 1 || numWinGrp > kShortWindows)
        return -1;
    int32_t windows = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        if (pWinGrpLen[g] < 0 || pWinGrpLen[g] > kShortWindows)
            return -1;
        windows += pWinGrpLen[g];
    }
    return windows;
}

// With groups of 3 and 5 windows, bands adding up to 128 lines give 8 * 128 = 1024 and fit; 132
// lines give 1056 and do not.
bool groupedLayoutFits(int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pWidth) {
    const int32_t windows = windowCount(numWinGrp, pWinGrpLen);
    if (windows < 0 || maxSfb < 0)
        return false;
    int32_t bandLines = 0;
    for (int32_t b = 0; b < maxSfb; ++b)
        bandLines += pWidth[b];
    // bandLines <= 1024 and windows <= 64: the product cannot overflow.
    return windows * bandLines <= kFrameLines;
}

const uint8_t *checkedBandWidths(int32_t samplingRateIndex, int32_t winLen, int32_t maxSfb, int32_t numWinGrp,
                                 const int32_t *pWinGrpLen, const uint8_t *const *pSwbWidthShort,
                                 const uint8_t *const *pSwbWidthLong, const uint16_t *pNumSwbShort,
                                 const uint16_t *pNumSwbLong) {
    if (!isSamplingIndex(samplingRateIndex))
        return nullptr;
    const bool isShort = winLen == kShortWindowLines;
    const uint8_t *width = isShort ? pSwbWidthShort[samplingRateIndex] : pSwbWidthLong[samplingRateIndex];
    const int32_t numSwb = isShort ? pNumSwbShort[samplingRateIndex] : pNumSwbLong[samplingRateIndex];
    // The band count is tested first, so that groupedLayoutFits reads no width past the table's
    // numSwb entries. A negative maxSfb passes this test and is refused there.
    if (maxSfb > numSwb || !groupedLayoutFits(numWinGrp, pWinGrpLen, maxSfb, width))
        return nullptr;
    return width;
}

} // namespace aacd
