// The vector kernels built for sse41: SSE4.1 (signed 32-bit products, 32-bit limits) on x86-64.
#if defined(__x86_64__)
#define AACD_KERNEL_PATH sse41
#define AACD_KERNEL_SSE41 1

// Scalar helpers shared with the other paths come first, outside the target
// region, so that only this path's own code is built for the target.
#include <cstdint>
#include <immintrin.h>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "filterbank/filterbank.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif

// The kernel sources, one after another; their local names do not clash.
#include "common/omx/sp/src/fft_radix2_ls.cpp"
#include "common/omx/sp/src/fft_radix4.cpp"
#include "common/omx/sp/src/fft_radix8_fs.cpp"
#include "common/omx/sp/src/fft_sequences.cpp"
#include "filterbank/imdct.cpp"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
