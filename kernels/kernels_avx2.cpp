// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels for AVX2 on x86-64: the SSE4.1 kernels in the
// three-operand VEX encoding, the wider FFT stages on eight lanes.
#if defined(__x86_64__)
#define AACD_KERNEL_PATH avx2
#define AACD_KERNEL_SSE41 1
#define AACD_KERNEL_AVX2 1
#define AACD_KERNEL_TARGET "avx2"
#include "kernels/kernel_sources.h"
#endif
