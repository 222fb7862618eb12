// SPDX-License-Identifier: BSD-2-Clause
// The sources of the vector kernels, for the files that build one path's copy
// (kernels_*.cpp): they define AACD_KERNEL_PATH, the AACD_KERNEL_* variant
// and, for an instruction set beyond the build's own, AACD_KERNEL_TARGET.
// The build's own path is the sources compiled on their own.
#ifndef AACD_KERNEL_SOURCES_H
#define AACD_KERNEL_SOURCES_H

// Scalar helpers shared with the other paths come first, outside the target
// region, so that only this path's own code is built for the target.
#include <cstdint>
#if defined(AACD_KERNEL_TARGET)
#include <immintrin.h>
#endif

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "filterbank/filterbank.h"
#include "kernels/kernel_target.h"
#include "spectral/spectral_kernels.h"
#include "spectral/spectral_tools.h"

AACD_TARGET_BEGIN
// The kernel sources, one after another; their local names do not clash.
#include "common/omx/sp/src/fft_radix2_ls.cpp"
#include "common/omx/sp/src/fft_radix4.cpp"
#include "common/omx/sp/src/fft_radix8_fs.cpp"
#include "common/omx/sp/src/fft_sequences.cpp"
#include "filterbank/imdct.cpp"
#include "spectral/dequant.cpp"
#include "spectral/ms_band.cpp"
#include "kernels/kernel_table.cpp"
AACD_TARGET_END

#endif
