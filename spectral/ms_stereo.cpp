// SPDX-License-Identifier: BSD-2-Clause
// M/S stereo: left and right rebuilt from mid and side with saturating sums.
// The reference value by value; the kernels of each path are in ms_band.cpp.
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/spectral_tools.h"

namespace aacd {

void msBandRef(int32_t *l, int32_t *r, int n) {
    for (int k = 0; k < n; ++k) {
        const int32_t a = l[k], b = r[k];
        l[k] = armSatAdd(a, b);
        r[k] = armSatSub(a, b);
    }
}

} // namespace aacd

// The build's own vector unit (the decoder calls its path's copy).
extern "C" int omxACAAC_DecodeMsStereo_S32_I(int32_t *pSrcDstL, int32_t *pSrcDstR,
                                             const OMXAACChanPairElt *pChanPairElt, uint8_t *pSfbCbR,
                                             int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb,
                                             int32_t samplingRateIndex, int32_t winLen,
                                             const uint8_t *const *pSwbWidthShort, const uint16_t *pNumSwbShort,
                                             const uint8_t *const *pSwbWidthLong, const uint16_t *pNumSwbLong) {
    return aacd::msStereo(pSrcDstL, pSrcDstR, pChanPairElt, pSfbCbR, numWinGrp, pWinGrpLen, maxSfb,
                          samplingRateIndex, winLen, pSwbWidthShort, pNumSwbShort, pSwbWidthLong, pNumSwbLong);
}
