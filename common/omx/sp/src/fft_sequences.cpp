// SPDX-License-Identifier: BSD-2-Clause
// The two transform sizes of the inverse MDCT from this path's stages.
#include "common/omx/sp/src/fft_sequences.h"

AACD_KERNEL_BEGIN

void armSP_FFT_CToC_SC32_512(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    fft512Sequence<armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_CToC_SC32_Radix4_unsafe,
                   armSP_FFT_CToC_SC32_Radix4_ls_unsafe>(pBuf, pWork, tw);
}

void armSP_FFT_CToC_SC32_64(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    fft64Sequence<armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_CToC_SC32_Radix4_unsafe,
                  armSP_FFT_CToC_SC32_Radix2_ls_unsafe>(pBuf, pWork, tw);
}

AACD_KERNEL_END
