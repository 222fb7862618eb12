// Radix-2 last FFT stage.
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/src/fft_complex.h"

namespace aacd {

armSP_FFTState armSP_FFT_CToC_SC32_Radix2_ls_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    const int32_t S = st.S;
    // Two consecutive k per step.
    for (int32_t k = 0; k < S; k += 2) {
        for (int32_t kk = k; kk < k + 2; ++kk) {
            const armComplex32 a = cload(pSrc + 4 * kk);
            const armComplex32 t = armQ31CMulRound(cload(pSrc + 4 * kk + 2), cload(pTwiddle + 2 * kk));
            cstore(pDst + 2 * kk, csub(a, t));
            cstore(pDst + 2 * (kk + S), cadd(a, t));
        }
    }
    return {1, 2 * S};
}

} // namespace aacd
