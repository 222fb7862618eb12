// SPDX-License-Identifier: BSD-2-Clause
// Intensity stereo: the right channel's intensity bands become the left
// channel's values scaled by 0.5^(is_position / 4), signed by the codebook.
#include "common/aac_constants.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/band_layout.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

const int32_t armACAAC_IsScaleTable[4] = {1073741824, 902905651, 759250125, 638450708};

namespace {

// floor(t * l / 2^sh) modulo 2^32 for any shift: a negative shift multiplies
// (all bits leave the low word from 2^32 on), and since |t * l| < 2^62 a shift
// of 63 already gives the floor of every larger one.
inline int32_t scaleValue(int32_t t, int32_t l, int32_t sh) {
    const int64_t p = static_cast<int64_t>(t) * l;
    if (sh >= 0)
        return aacd::low32(p >> (sh > 63 ? 63 : sh));
    if (sh <= -32)
        return 0;
    return aacd::low32(aacd::wrapShl64(p, -sh));
}

} // namespace

extern "C" int omxACAAC_DecodeIsStereo_S32(const int32_t *pSrcL, int32_t *pDstR, const int16_t *pScalefactor,
                                           const uint8_t *pSfbCb, int32_t numWinGrp, const int32_t *pWinGrpLen,
                                           int32_t maxSfb, int32_t samplingRateIndex, int32_t winLen) {
    if (winLen != aacd::kShortWindowLines && winLen != aacd::kFrameLines)
        return OMX_Sts_BandOutOfRange;
    if (winLen == aacd::kShortWindowLines ? (numWinGrp < 1 || numWinGrp > aacd::kShortWindows) : numWinGrp != 1)
        return OMX_Sts_BandOutOfRange;
    if (maxSfb > 51)
        return OMX_Sts_BandOutOfRange;
    const uint8_t *width = aacd::checkedBandWidths(samplingRateIndex, winLen, maxSfb, numWinGrp, pWinGrpLen,
                                                   swbWidthShort, swbWidthLong, numSwbShort, numSwbLong);
    if (!width)
        return OMX_Sts_BandOutOfRange;

    int32_t pos = 0;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b, ++band) {
            const int n = width[b] * pWinGrpLen[g];
            const uint8_t cb = pSfbCb[band];
            if (aacd::isIntensityCodebook(cb)) {
                const int32_t isPos = pScalefactor[band];
                const int32_t scale = armACAAC_IsScaleTable[isPos & 3];
                const int32_t t = cb == aacd::kIntensityOutOfPhase ? -scale : scale;
                const int32_t sh = 30 + (isPos >> 2);
                for (int k = 0; k < n; k += 2) {
                    pDstR[pos + k] = scaleValue(t, pSrcL[pos + k], sh);
                    pDstR[pos + k + 1] = scaleValue(t, pSrcL[pos + k + 1], sh);
                }
            }
            pos += n;
        }
    }
    return OMX_Sts_NoErr;
}
