// SPDX-License-Identifier: BSD-2-Clause
// The stage sequences of the two transform sizes of the inverse MDCT, for
// one set of stages: a path's vector kernels or the scalar reference.
#ifndef AACD_FFT_SEQUENCES_H
#define AACD_FFT_SEQUENCES_H

#include "common/omx/sp/api/armSP_FFT.h"

namespace aacd {

// 512 points: radix 8, two radix-4 stages and a radix-4 last stage, ending in
// pBuf.
template <armSP_FFTStageFn *Radix8First, armSP_FFTStageFn *Radix4, armSP_FFTStageFn *Radix4Last>
inline void fft512Sequence(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    armSP_FFTState st = {512, 1};
    st = Radix8First(pBuf, pWork, tw, st); // M 512 -> 64
    st = Radix4(pWork, pBuf, tw, st);      // 64 -> 16
    st = Radix4(pBuf, pWork, tw, st);      // 16 -> 4
    Radix4Last(pWork, pBuf, tw, st);       // 4 -> 1
}

// 64 points: radix 8, one radix-4 stage and a radix-2 last stage, ending in
// pWork.
template <armSP_FFTStageFn *Radix8First, armSP_FFTStageFn *Radix4, armSP_FFTStageFn *Radix2Last>
inline void fft64Sequence(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    armSP_FFTState st = {64, 1};
    st = Radix8First(pBuf, pWork, tw, st); // M 64 -> 8
    st = Radix4(pWork, pBuf, tw, st);      // 8 -> 2
    Radix2Last(pBuf, pWork, tw, st);       // 2 -> 1
}

} // namespace aacd

#endif
