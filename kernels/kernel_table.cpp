// SPDX-License-Identifier: BSD-2-Clause
// The table of this path's kernels (kernels/kernel_table.h).
#include "common/omx/sp/api/armSP_FFT.h"
#include "kernels/kernel_table.h"
#include "spectral/spectral_kernels.h"

// Binds one path's transform, dequantisation and stereo kernels into a constant table, so callers
// reach them through pointers.
AACD_KERNEL_BEGIN

int mdctInv(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
            int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
            int32_t pcmBits, const void *const *pTables);

// Entries follow KernelTable's field order; both FFT pointers share one type, so swapping them
// would still compile.
extern const KernelTable kKernels = {mdctInv, armSP_FFT_CToC_SC32_512, armSP_FFT_CToC_SC32_64, quantInv, msStereo};

AACD_KERNEL_END
