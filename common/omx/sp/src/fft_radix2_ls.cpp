// Radix-2 last FFT stage, four butterflies per step, one per vector lane.
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/arm_vec4.h"

AACD_KERNEL_BEGIN

armSP_FFTState armSP_FFT_CToC_SC32_Radix2_ls_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    using namespace vec4;
    const int32_t S = st.S;
    for (int32_t k = 0; k < S; k += 4) {
        // a = src[2k], b = src[2k + 1] for the four k.
        cv4 a, b;
        load4(pSrc + 4 * k, a.re, a.im, b.re, b.im);
        const cv4 t = cmul(b, cload(pTwiddle + 2 * k));
        cstore(pDst + 2 * k, csub(a, t));
        cstore(pDst + 2 * (k + S), cadd(a, t));
    }
    return {1, 2 * S};
}

AACD_KERNEL_END
