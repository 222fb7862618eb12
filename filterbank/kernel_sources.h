// SPDX-License-Identifier: BSD-2-Clause
// The sources of the vector kernels, for the files that build one path's copy
// (kernels_*.cpp): they define AACD_KERNEL_PATH, the AACD_KERNEL_* variant
// and, for an instruction set beyond the build's own, AACD_KERNEL_TARGET.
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
#include "spectral/spectral_kernels.h"
#include "spectral/spectral_tools.h"

// The target name expands before it is made part of the pragma's text.
#define AACD_STRINGIFY(x) #x
#if !defined(AACD_KERNEL_TARGET)
#define AACD_TARGET_BEGIN
#define AACD_TARGET_END
#elif defined(__clang__)
#define AACD_CLANG_TARGET(t) _Pragma(AACD_STRINGIFY(clang attribute push(__attribute__((target(t))), apply_to = function)))
#define AACD_TARGET_BEGIN AACD_CLANG_TARGET(AACD_KERNEL_TARGET)
#define AACD_TARGET_END _Pragma("clang attribute pop")
#else
#define AACD_GCC_TARGET(t) _Pragma("GCC push_options") _Pragma(AACD_STRINGIFY(GCC target(t)))
#define AACD_TARGET_BEGIN AACD_GCC_TARGET(AACD_KERNEL_TARGET)
#define AACD_TARGET_END _Pragma("GCC pop_options")
#endif

AACD_TARGET_BEGIN
// The kernel sources, one after another; their local names do not clash.
#include "common/omx/sp/src/fft_radix2_ls.cpp"
#include "common/omx/sp/src/fft_radix4.cpp"
#include "common/omx/sp/src/fft_radix8_fs.cpp"
#include "common/omx/sp/src/fft_sequences.cpp"
#include "filterbank/imdct.cpp"
#include "spectral/dequant.cpp"
#include "spectral/ms_band.cpp"
AACD_TARGET_END

#endif
