// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation: sign(q) * |q|^(4/3) * 2^((sf - 80) / 4), rounded
// down in magnitude and limited to 2^31 - 1. The reference value by value;
// the kernels of each path are in dequant.cpp.
#include "spectral/spectral_tools.h"

namespace aacd {

int32_t dequantValueRef(int32_t q, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const int32_t m = pow43(quantMagnitude(q), pInvQuantTable);
    int64_t p = static_cast<int64_t>(m) * pPower2Table[sf & 3];
    const int32_t e = (sf >> 2) - 31;
    if (e >= 0) {
        // p >= 0: saturate p * 2^e to 2^63 - 1.
        if (p != 0)
            p = (e >= 63 || p > (INT64_MAX >> e)) ? INT64_MAX : p << e;
    } else {
        p >>= (-e >= 63 ? 63 : -e);
    }
    const int32_t v = static_cast<int32_t>(p >> 32);
    return q < 0 ? -v : v;
}

int dequantBandRef(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    for (int k = 0; k < n; k += 4) {
        for (int j = 0; j < 4; ++j)
            if (quantMagnitude(p[k + j]) > kMaxQuantMagnitude)
                return k;
        for (int j = 0; j < 4; ++j)
            p[k + j] = dequantValueRef(p[k + j], sf, pPower2Table, pInvQuantTable);
    }
    return n;
}

} // namespace aacd

// The build's own vector unit (the decoder calls its path's copy).
extern "C" int omxACAAC_QuantInv_S32_I(int32_t *pSrcDstSpectralCoef, const int16_t *pScalefactor, int32_t numWinGrp,
                                       const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pSfbCb,
                                       int32_t samplingRateIndex, int32_t winLen,
                                       const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong,
                                       const uint16_t *pNumSwbShort, const uint16_t *pNumSwbLong,
                                       const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    return aacd::quantInv(pSrcDstSpectralCoef, pScalefactor, numWinGrp, pWinGrpLen, maxSfb, pSfbCb,
                          samplingRateIndex, winLen, pSwbWidthShort, pSwbWidthLong, pNumSwbShort, pNumSwbLong,
                          pPower2Table, pInvQuantTable);
}
