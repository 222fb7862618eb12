// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar versions of the FFT stages and transforms, one butterfly at a
// time. They define the results: the kernels of armSP_FFT.h must agree with
// them bit for bit on every input (tests/sp/test_fft_vector.cpp).
#ifndef AACD_ARMSP_FFT_REFERENCE_H
#define AACD_ARMSP_FFT_REFERENCE_H

#include <cstdint>

#include "common/omx/sp/api/armSP_FFT.h"

namespace aacd {

// The stages and transforms of armSP_FFT.h (same entry states, buffers and
// result placement) computed one butterfly at a time.
armSP_FFTStageFn armSP_FFT_Radix8_fs_scalar;
armSP_FFTStageFn armSP_FFT_Radix4_scalar;
armSP_FFTStageFn armSP_FFT_Radix4_ls_scalar;
armSP_FFTStageFn armSP_FFT_Radix2_ls_scalar;
armSP_FFTFn armSP_FFT_512_scalar;
armSP_FFTFn armSP_FFT_64_scalar;

} // namespace aacd

#endif
