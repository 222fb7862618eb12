// Radix-4 FFT stages: the middle stage and the radix-4 last stage.
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/src/fft_complex.h"

namespace aacd {

namespace {

// One radix-4 decimation-in-time butterfly with the stored (negated) twiddles
// w1, w2, w3; x points at the first of four inputs spaced xStep words apart,
// o at the first of four outputs spaced oStep words apart.
inline void radix4Butterfly(const int32_t *x, int32_t xStep, int32_t *o, int32_t oStep, armComplex32 w1,
                            armComplex32 w2, armComplex32 w3) {
    const armComplex32 x0 = cload(x);
    const armComplex32 t1 = armQ31CMulRound(cload(x + xStep), w1);
    const armComplex32 t2 = armQ31CMulRound(cload(x + 2 * xStep), w2);
    const armComplex32 t3 = armQ31CMulRound(cload(x + 3 * xStep), w3);
    const armComplex32 u = cadd(x0, t2), v = csub(x0, t2);
    const armComplex32 p = cadd(t1, t3), q = csub(t1, t3);
    cstore(o, csub(v, p));
    cstore(o + oStep, caddj(u, q));
    cstore(o + 2 * oStep, cadd(v, p));
    cstore(o + 3 * oStep, csubj(u, q));
}

} // namespace

armSP_FFTState armSP_FFT_CToC_SC32_Radix4_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                 armSP_FFTState st) {
    const int32_t M = st.M, S = st.S, N = M * S, Q = M / 4;
    const int32_t oStep = 2 * (N / 4);
    for (int32_t k = 0; k < S; ++k) {
        // Three twiddles per group, reused by all Q butterflies of the group.
        const armComplex32 w1 = cload(pTwiddle + 2 * (k * Q));
        const armComplex32 w2 = cload(pTwiddle + 2 * (2 * k * Q));
        const armComplex32 w3 = cload(pTwiddle + 2 * (3 * k * Q));
        const int32_t *x = pSrc + 2 * (k * M);
        int32_t *o = pDst + 2 * (k * Q);
        // Two adjacent sub-transforms per step.
        for (int32_t m = 0; m < Q; m += 2) {
            radix4Butterfly(x + 2 * m, 2 * Q, o + 2 * m, oStep, w1, w2, w3);
            radix4Butterfly(x + 2 * m + 2, 2 * Q, o + 2 * m + 2, oStep, w1, w2, w3);
        }
    }
    return {Q, 4 * S};
}

armSP_FFTState armSP_FFT_CToC_SC32_Radix4_ls_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    const int32_t S = st.S, N = 4 * S;
    const int32_t oStep = 2 * (N / 4);
    // Two consecutive groups per step, each with its own three twiddles.
    for (int32_t k = 0; k < S; k += 2) {
        for (int32_t kk = k; kk < k + 2; ++kk) {
            const armComplex32 w1 = cload(pTwiddle + 2 * kk);
            const armComplex32 w2 = cload(pTwiddle + 4 * kk);
            const armComplex32 w3 = cload(pTwiddle + 6 * kk);
            radix4Butterfly(pSrc + 8 * kk, 2, pDst + 2 * kk, oStep, w1, w2, w3);
        }
    }
    return {1, N};
}

} // namespace aacd
