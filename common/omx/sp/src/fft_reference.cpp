// SPDX-License-Identifier: BSD-2-Clause
// Scalar FFT stages, one butterfly at a time: the definition of the results
// that the vector kernels reproduce.
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/src/fft_complex.h"
#include "common/omx/sp/src/fft_sequences.h"

namespace aacd {
namespace {

// Q31 value of cos(pi/4).
constexpr int32_t kC8 = 1518500250;

inline void radix8Column(const int32_t *pSrc, int32_t *pDst, int32_t c, int32_t M) {
    armComplex32 a[8];
    for (int m = 0; m < 8; ++m) a[m] = cload(pSrc + 2 * (c + m * M));

    const armComplex32 s0 = cadd(a[0], a[4]), s1 = cadd(a[1], a[5]);
    const armComplex32 s2 = cadd(a[2], a[6]), s3 = cadd(a[3], a[7]);
    const armComplex32 e0 = cadd(s0, s2), e1 = csub(s0, s2);
    const armComplex32 e2 = cadd(s1, s3), e3 = csub(s1, s3);

    const armComplex32 d0 = csub(a[0], a[4]), d1 = csub(a[1], a[5]);
    const armComplex32 d2 = csub(a[2], a[6]), d3 = csub(a[3], a[7]);
    const armComplex32 p = caddj(d0, d2), q = csubj(d0, d2);
    const armComplex32 r = caddj(d1, d3), t = csubj(d1, d3);

    // t rotated by -45 degrees, r by +45 degrees; each product rounded alone.
    const int32_t tr = armQ31MulRound(t.re, kC8), ti = armQ31MulRound(t.im, kC8);
    const int32_t rr = armQ31MulRound(r.re, kC8), ri = armQ31MulRound(r.im, kC8);
    const armComplex32 tw = {wrapAdd32(tr, ti), wrapSub32(ti, tr)};
    const armComplex32 rw = {wrapSub32(rr, ri), wrapAdd32(rr, ri)};

    int32_t *o = pDst + 2 * c;
    const int32_t step = 2 * M;
    cstore(o + 0 * step, cadd(e0, e2));
    cstore(o + 1 * step, cadd(q, tw));
    cstore(o + 2 * step, csubj(e1, e3));
    cstore(o + 3 * step, csub(p, rw));
    cstore(o + 4 * step, csub(e0, e2));
    cstore(o + 5 * step, csub(q, tw));
    cstore(o + 6 * step, caddj(e1, e3));
    cstore(o + 7 * step, cadd(p, rw));
}

} // namespace

armSP_FFTState armSP_FFT_Radix8_fs_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t * /*pTwiddle*/,
                                          armSP_FFTState st) {
    const int32_t M = st.M / 8;
    // Two adjacent columns per step.
    for (int32_t c = 0; c < M; c += 2) {
        radix8Column(pSrc, pDst, c, M);
        radix8Column(pSrc, pDst, c + 1, M);
    }
    return {M, st.S * 8};
}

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

armSP_FFTState armSP_FFT_Radix4_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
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

armSP_FFTState armSP_FFT_Radix4_ls_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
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

armSP_FFTState armSP_FFT_Radix2_ls_scalar(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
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

void armSP_FFT_512_scalar(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    fft512Sequence<armSP_FFT_Radix8_fs_scalar, armSP_FFT_Radix4_scalar, armSP_FFT_Radix4_ls_scalar>(pBuf, pWork, tw);
}

void armSP_FFT_64_scalar(int32_t *pBuf, int32_t *pWork, const int32_t *tw) {
    fft64Sequence<armSP_FFT_Radix8_fs_scalar, armSP_FFT_Radix4_scalar, armSP_FFT_Radix2_ls_scalar>(pBuf, pWork, tw);
}

} // namespace aacd
