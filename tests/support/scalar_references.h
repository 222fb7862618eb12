// SPDX-License-Identifier: BSD-2-Clause
// Scalar versions of library kernels, one value at a time, that define the
// results the library's kernels are checked against. Only tests and
// benchmarks call them, so they live in aacd_test_support, not in libaacd.
#ifndef AACD_TEST_SCALAR_REFERENCES_H
#define AACD_TEST_SCALAR_REFERENCES_H

#include <cstdint>

namespace aacd {

// The inverse MDCT computed one sample at a time with the scalar FFT stages;
// same arguments and results as omxACAAC_MDCTInv_S32_S32, which must agree
// with it bit for bit (imdct_reference.cpp).
int armACAAC_MDCTInv_scalar(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
                            int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
                            int32_t pcmBits, const void *const *pTables);

// The filter of armACAAC_TnsFilterDecode written out one tap at a time
// (tns_reference.cpp).
void tnsFilterRef(int32_t *pSpec, const int32_t *pLpc, int32_t len, int32_t order, int32_t direction);

} // namespace aacd

#endif
