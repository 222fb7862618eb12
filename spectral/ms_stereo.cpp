// M/S stereo: left and right rebuilt from mid and side with saturating sums;
// the right channel's intensity codebooks are swapped where ms_used inverts
// the band.
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/band_layout.h"
#include "spectral/spectral_tools.h"

namespace aacd {

void msBandRef(int32_t *l, int32_t *r, int n) {
    for (int k = 0; k < n; ++k) {
        const int32_t a = l[k], b = r[k];
        l[k] = armSatAdd(a, b);
        r[k] = armSatSub(a, b);
    }
}

// Four lanes per step in plain 32-bit integer operations: the wrapped sum
// overflowed when its sign differs from both operands' (difference: from the
// minuend's and the negated subtrahend's), and the saturated value is then
// 2^31 - 1 or -2^31 according to the sign of a.
void msBand(int32_t *l, int32_t *r, int n) {
    for (int k = 0; k < n; k += 4) {
        for (int j = 0; j < 4; ++j) {
            const uint32_t a = static_cast<uint32_t>(l[k + j]);
            const uint32_t b = static_cast<uint32_t>(r[k + j]);
            const uint32_t s = a + b;
            const uint32_t d = a - b;
            const uint32_t sat = (0u - (a >> 31)) ^ 0x7FFFFFFFu;  // a < 0 ? -2^31 : 2^31 - 1
            const uint32_t ovS = 0u - ((((a ^ s) & (b ^ s)) >> 31));
            const uint32_t ovD = 0u - ((((a ^ b) & (a ^ d)) >> 31));
            l[k + j] = static_cast<int32_t>((s & ~ovS) | (sat & ovS));
            r[k + j] = static_cast<int32_t>((d & ~ovD) | (sat & ovD));
        }
    }
}

} // namespace aacd

extern "C" int omxACAAC_DecodeMsStereo_S32_I(int32_t *pSrcDstL, int32_t *pSrcDstR,
                                             const OMXAACChanPairElt *pChanPairElt, uint8_t *pSfbCbR,
                                             int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb,
                                             int32_t samplingRateIndex, int32_t winLen,
                                             const uint8_t *const *pSwbWidthShort, const uint16_t *pNumSwbShort,
                                             const uint8_t *const *pSwbWidthLong, const uint16_t *pNumSwbLong) {
    const uint8_t *width = aacd::checkedBandWidths(samplingRateIndex, winLen, maxSfb, numWinGrp, pWinGrpLen,
                                                   pSwbWidthShort, pSwbWidthLong, pNumSwbShort, pNumSwbLong);
    if (!width)
        return OMX_Sts_BandOutOfRange;

    const int32_t mask = pChanPairElt->ms_mask_present;
    const bool allBands = mask == 2 || mask == 3;
    int32_t pos = 0;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b, ++band) {
            const int n = width[b] * pWinGrpLen[g];
            const bool used = mask == 1 && pChanPairElt->ms_used[g][b] != 0;
            uint8_t cb = pSfbCbR[band];
            if ((cb == 14 || cb == 15) && used) {
                cb = cb == 14 ? 15 : 14;
                pSfbCbR[band] = cb;
            }
            if ((allBands || used) && cb < 13)
                aacd::msBand(pSrcDstL + pos, pSrcDstR + pos, n);
            pos += n;
        }
    }
    return OMX_Sts_NoErr;
}
