// SPDX-License-Identifier: BSD-2-Clause
// The SBR kernels for AVX2 on x86-64: the SSE4.1 kernels in the
// three-operand VEX encoding.
#if defined(__x86_64__)
#define AACD_KERNEL_PATH avx2
#define AACD_KERNEL_SSE41 1
#define AACD_KERNEL_AVX2 1
#define AACD_KERNEL_TARGET "avx2"
#include "sbr/sbr_kernel_sources.h"
#endif
