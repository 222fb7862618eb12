// First FFT stage: radix-8 butterflies on the columns of the input, no twiddles.
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/src/fft_complex.h"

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

armSP_FFTState armSP_FFT_CToC_SC32_Radix8_fs_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t * /*pTwiddle*/,
                                                    armSP_FFTState st) {
    const int32_t M = st.M / 8;
    // Two adjacent columns per step.
    for (int32_t c = 0; c < M; c += 2) {
        radix8Column(pSrc, pDst, c, M);
        radix8Column(pSrc, pDst, c + 1, M);
    }
    return {M, st.S * 8};
}

} // namespace aacd
