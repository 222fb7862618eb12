// SPDX-License-Identifier: BSD-2-Clause
// Reorders an eight-short-window spectrum from grouped order into window
// order; bands at and above max_sfb become zero.
#include "common/aac_constants.h"
#include "spectral/band_layout.h"
#include "spectral/spectral_tools.h"

namespace {

// Works in whole groups of four: n = 5 would write eight values.
inline void copy4(int32_t *dst, const int32_t *src, int n) {
    for (int k = 0; k < n; k += 4)
        for (int j = 0; j < 4; ++j)
            dst[k + j] = src[k + j];
}

inline void zero4(int32_t *dst, int n) {
    for (int k = 0; k < n; k += 4)
        for (int j = 0; j < 4; ++j)
            dst[k + j] = 0;
}

} // namespace

// Reads pSrc straight through, by group, then band, then window, and computes where each piece
// goes in pDst. The checks all come before the first write, so a refused layout leaves pDst
// untouched.
extern "C" int omxACAAC_DeinterleaveSpectrum_S32(const int32_t *pSrc, int32_t *pDst, int32_t numWinGrp,
                                                 const int32_t *pWinGrpLen, int32_t maxSfb,
                                                 int32_t samplingRateIndex, int32_t /*winLen*/,
                                                 const uint16_t *pNumSwbShort,
                                                 const uint8_t *const *pSwbWidthShort) {
    if (!aacd::isSamplingIndex(samplingRateIndex))
        return OMX_Sts_BandOutOfRange;
    const int32_t numSwb = pNumSwbShort[samplingRateIndex];
    const uint8_t *width = pSwbWidthShort[samplingRateIndex];
    if (maxSfb > numSwb)
        return OMX_Sts_BandOutOfRange;
    // At most eight windows of 128 values.
    const int32_t windows = aacd::windowCount(numWinGrp, pWinGrpLen);
    // windowCount allows sums up to 64, but more than eight windows would write past the frame's
    // 1024 values.
    if (windows < 0 || windows > aacd::kShortWindows || maxSfb < 0)
        return OMX_Sts_BandOutOfRange;

    const int32_t *src = pSrc;
    int32_t base = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        const int32_t len = pWinGrpLen[g];
        int32_t offset = 0;
        for (int32_t b = 0; b < numSwb; ++b) {
            const int w = width[b];
            for (int32_t j = 0; j < len; ++j) {
                // With groups of 3 and 5, base is 384 in the second group; its window j = 2 at
                // offset 4 starts at 384 + 256 + 4 = 644.
                int32_t *dst = pDst + base + aacd::kShortWindowLines * j + offset;
                if (b < maxSfb) {
                    copy4(dst, src, w);
                    src += w;
                } else {
                    // src stays put, as the grouped source holds no values for these bands.
                    zero4(dst, w);
                }
            }
            offset += w;
        }
        // Group lengths 2 and 3 leave base at 640, so 384 values are cleared after the loop; eight
        // windows leave none.
        base += aacd::kShortWindowLines * len;
    }
    // Windows that no group covered (group lengths summing to less than 8).
    zero4(pDst + base, aacd::kFrameLines - base);
    return OMX_Sts_NoErr;
}
