// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels of one path (kernel_path.h) as a table of functions:
// the decoder instance keeps a pointer to the table of the path it runs.
// Built from kernel_sources.h, defined in kernel_table.cpp.
//
// Adding a kernel path (the SBR table, sbr/sbr_kernels.h, comes along):
// 1. decoder/cpu_paths.h: a CpuPath before kPathCount, slowest to fastest.
// 2. decoder/cpu_paths.cpp: its name in kPathNames (aacdec --cpu and test
//    names use it), its table in kernelTable, its CPU check in cpuRunsPath.
// 3. sbr/qmf.cpp: its table in sbrKernelTable.
// 4. kernels/kernels_<path>.cpp, sbr/sbr_kernels_<path>.cpp: as the others.
// 5. The lanes of its AACD_KERNEL_* variant (arm_vec4.h, arm_vec8.h) and
//    the sources that test a variant.
// 6. README.md: --help (test readme_text) and Performance.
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
