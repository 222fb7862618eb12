// SPDX-License-Identifier: BSD-2-Clause
// Complex fixed-point FFT: Stockham autosort stages on interleaved signed
// 32-bit data (real part first), forward transform, no scaling.
//
// Each stage reads pSrc and writes all N outputs to pDst (the two buffers must
// not overlap), and returns the new stage state. The kernels check nothing:
// sizes, alignment (32-byte buffers, 16-byte twiddle table) and headroom are
// the caller's duty. Sums wrap modulo 2^32; only the twiddle products round.
#ifndef AACD_ARMSP_FFT_H
#define AACD_ARMSP_FFT_H

#include <cstdint>

#include "common/omx/sp/api/kernel_path.h"

namespace aacd {

// M sub-transforms of length S, M * S = N. Element k of sub-transform m is
// stored at complex index m + k * M.
struct armSP_FFTState {
    int32_t M;
    int32_t S;
};

// One stage: reads pSrc, writes pDst, returns the new state.
using armSP_FFTStageFn = armSP_FFTState(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                        armSP_FFTState st);
// One whole transform of pBuf with pWork as the second buffer.
using armSP_FFTFn = void(int32_t *pBuf, int32_t *pWork, const int32_t *pTwiddle);

} // namespace aacd

// One copy of each kernel per path (kernel_path.h).
AACD_KERNEL_BEGIN

// First stage, radix 8, no twiddles. Entry: M = N (a multiple of 16), S = 1.
// Returns M = N / 8, S = 8.
armSP_FFTStageFn armSP_FFT_CToC_SC32_Radix8_fs_unsafe;
// Middle stage, radix 4. Entry: M a power of two, at least 8; S a multiple
// of 4.
// Returns M / 4, 4 * S.
armSP_FFTStageFn armSP_FFT_CToC_SC32_Radix4_unsafe;
// Last stage, radix 4. Entry: M = 4, S a multiple of 8. Returns M = 1, S = N.
armSP_FFTStageFn armSP_FFT_CToC_SC32_Radix4_ls_unsafe;
// Last stage, radix 2. Entry: M = 2, S a multiple of 8. Returns M = 1, S = N.
armSP_FFTStageFn armSP_FFT_CToC_SC32_Radix2_ls_unsafe;

// 512-point transform of pBuf (512 complex values) with pWork as the second
// buffer and pTwiddle = armACAAC_IMDCT_FFTLongQ31: radix 8, 4, 4 and a radix-4
// last stage. The result is back in pBuf; pWork is clobbered.
armSP_FFTFn armSP_FFT_CToC_SC32_512;
// 64-point transform of pBuf (64 complex values) with pTwiddle =
// armACAAC_IMDCT_FFTShortQ31: radix 8, 4 and a radix-2 last stage. The result
// is in pWork; pBuf is clobbered.
armSP_FFTFn armSP_FFT_CToC_SC32_64;

AACD_KERNEL_END

#endif
