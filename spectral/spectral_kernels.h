// SPDX-License-Identifier: BSD-2-Clause
// The spectral tools built once per kernel path (kernel_path.h): inverse
// quantisation and M/S stereo. Their sources (dequant.cpp, ms_band.cpp) are
// compiled with the other vector kernels (kernels/kernel_sources.h), and
// the decoder calls its path's copies through the kernel table.
#ifndef AACD_SPECTRAL_KERNELS_H
#define AACD_SPECTRAL_KERNELS_H

#include <cstdint>

#include "common/aac_constants.h"
#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/kernel_path.h"
#include "spectral/band_layout.h"

namespace aacd {

// The largest quantised magnitude that inverse quantisation takes.
inline constexpr uint32_t kMaxQuantMagnitude = 8191;

// Same arguments and results as omxACAAC_QuantInv_S32_I.
using QuantInvFn = int(int32_t *pSrcDstSpectralCoef, const int16_t *pScalefactor, int32_t numWinGrp,
                       const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pSfbCb, int32_t samplingRateIndex,
                       int32_t winLen, const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong,
                       const uint16_t *pNumSwbShort, const uint16_t *pNumSwbLong, const int32_t *pPower2Table,
                       const int32_t *pInvQuantTable);
// Same arguments and results as omxACAAC_DecodeMsStereo_S32_I.
using MsStereoFn = int(int32_t *pSrcDstL, int32_t *pSrcDstR, const OMXAACChanPairElt *pChanPairElt,
                       uint8_t *pSfbCbR, int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb,
                       int32_t samplingRateIndex, int32_t winLen, const uint8_t *const *pSwbWidthShort,
                       const uint16_t *pNumSwbShort, const uint8_t *const *pSwbWidthLong,
                       const uint16_t *pNumSwbLong);

// |q| as an unsigned number (defined for -2^31).
inline uint32_t quantMagnitude(int32_t q) { return q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q); }

// |q|^(4/3) * 2^13 from the table t of |q|^(4/3) * 2^17, a = |q| <= 8191:
// rounded from the entry up to 1024, linear interpolation between entries
// a >> 3 and (a >> 3) + 1 above.
inline int32_t pow43(uint32_t a, const int32_t *t) {
    if (a <= 1024)
        return (t[a] + 8) >> 4;
    const uint32_t i = a >> 3;
    const int32_t r = static_cast<int32_t>(a & 7);
    const int32_t d = (t[i + 1] - t[i]) >> 3;
    return t[i] + d * r;
}

} // namespace aacd

AACD_KERNEL_BEGIN

// This path's channel walks, entries of its kernel table.
QuantInvFn quantInv;
MsStereoFn msStereo;

// Dequantises n values (n a multiple of 4) of one band with scale factor sf.
// Returns the number of values converted: n, or less when a group of four
// holds a magnitude of 8192 or more (that group and the rest are untouched).
// Same results as dequantBandRef.
int dequantBand(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable);

// L' = sat(L + R), R' = sat(L - R) over n value pairs (n a multiple of 4).
// Same results as msBandRef.
void msBand(int32_t *l, int32_t *r, int n);

AACD_KERNEL_END

#endif
