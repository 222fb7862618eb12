// Plain scalar versions of the FFT stages and transforms, one butterfly at a
// time. They define the results: the kernels of armSP_FFT.h must agree with
// them bit for bit on every input (tests/sp/test_fft_vector.cpp).
#ifndef AACD_ARMSP_FFT_REFERENCE_H
#define AACD_ARMSP_FFT_REFERENCE_H

#include <cstdint>

#include "common/omx/sp/api/armSP_FFT.h"

namespace aacd {

armSP_FFTState armSP_FFT_Radix8_fs_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                          armSP_FFTState st);
armSP_FFTState armSP_FFT_Radix4_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                       armSP_FFTState st);
armSP_FFTState armSP_FFT_Radix4_ls_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                          armSP_FFTState st);
armSP_FFTState armSP_FFT_Radix2_ls_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                          armSP_FFTState st);
// The two transforms of the inverse MDCT through the scalar stages; buffers
// and result placement as armSP_FFT_CToC_SC32_512 / _64.
void armSP_FFT_512_scalar(int32_t *pBuf, int32_t *pWork, const int32_t *pTwiddle);
void armSP_FFT_64_scalar(int32_t *pBuf, int32_t *pWork, const int32_t *pTwiddle);

} // namespace aacd

#endif
