// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels of one path (kernel_path.h) as a table of functions:
// the decoder instance keeps a pointer to the table of the path it runs.
#ifndef AACD_KERNEL_TABLE_H
#define AACD_KERNEL_TABLE_H

#include <cstdint>

#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/kernel_path.h"
#include "spectral/spectral_kernels.h"

namespace aacd {

struct KernelTable {
    // Same arguments and results as omxACAAC_MDCTInv_S32_S32.
    int (*mdctInv)(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
                   int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
                   int32_t pcmBits, const void *const *pTables);
    // armSP_FFT_CToC_SC32_512 and armSP_FFT_CToC_SC32_64.
    armSP_FFTFn *fft512;
    armSP_FFTFn *fft64;
    // Inverse quantisation and M/S stereo of a channel (spectral/spectral_kernels.h).
    QuantInvFn *quantInv;
    MsStereoFn *msStereo;
};

} // namespace aacd

AACD_KERNEL_BEGIN
// This path's kernels.
extern const KernelTable kKernels;
AACD_KERNEL_END

#endif
