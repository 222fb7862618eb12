// The two transform sizes of the inverse MDCT as stage sequences.
#include "common/omx/sp/api/armSP_FFT.h"

AACD_KERNEL_BEGIN

void armSP_FFT_CToC_SC32_512(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    armSP_FFTState st = {512, 1};
    st = armSP_FFT_CToC_SC32_Radix8_fs_unsafe(pBuf, pWork, tw, st); // M 512 -> 64
    st = armSP_FFT_CToC_SC32_Radix4_unsafe(pWork, pBuf, tw, st);    // 64 -> 16
    st = armSP_FFT_CToC_SC32_Radix4_unsafe(pBuf, pWork, tw, st);    // 16 -> 4
    armSP_FFT_CToC_SC32_Radix4_ls_unsafe(pWork, pBuf, tw, st);      // 4 -> 1
}

void armSP_FFT_CToC_SC32_64(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    armSP_FFTState st = {64, 1};
    st = armSP_FFT_CToC_SC32_Radix8_fs_unsafe(pBuf, pWork, tw, st); // M 64 -> 8
    st = armSP_FFT_CToC_SC32_Radix4_unsafe(pWork, pBuf, tw, st);    // 8 -> 2
    armSP_FFT_CToC_SC32_Radix2_ls_unsafe(pBuf, pWork, tw, st);      // 2 -> 1
}

AACD_KERNEL_END
