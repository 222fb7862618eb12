// SPDX-License-Identifier: BSD-2-Clause
// The vector kernels for SSE4.1 on x86-64: signed 32-bit products and limits.
#if defined(__x86_64__)
#define AACD_KERNEL_PATH sse41
#define AACD_KERNEL_SSE41 1
#define AACD_KERNEL_TARGET "sse4.1"
#include "kernels/kernel_sources.h"
#endif
