// SPDX-License-Identifier: BSD-2-Clause
// The inverse MDCT entry point: the kernels of the build's own vector unit.
#include "common/omx/ac/api/omxAC_aac.h"
#include "kernels/kernel_table.h"

extern "C" int omxACAAC_MDCTInv_S32_S32(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut,
                                        int32_t *pSrcDstOverlapAddBuf, int32_t windowSequence, int32_t windowShape,
                                        int32_t prevWindowShape, int32_t pcmOutStride, int32_t pcmBits,
                                        const void *const *pTables) {
    return aacd::kKernels.mdctInv(pSrcSpectralCoefs, pDstPcmAudioOut, pSrcDstOverlapAddBuf, windowSequence,
                                  windowShape, prevWindowShape, pcmOutStride, pcmBits, pTables);
}
