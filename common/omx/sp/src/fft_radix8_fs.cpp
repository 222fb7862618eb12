// First FFT stage: radix-8 butterflies on the columns of the input, no
// twiddles. Four adjacent columns per step, one per vector lane.
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/api/arm_vec4.h"

AACD_KERNEL_BEGIN

namespace {

// Q31 value of cos(pi/4); never -2^31, so its products cannot saturate.
constexpr int32_t kC8 = 1518500250;

} // namespace

armSP_FFTState armSP_FFT_CToC_SC32_Radix8_fs_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    using namespace vec4;
    const int32_t M = st.M / 8;
    if (M % 4 != 0) return armSP_FFT_Radix8_fs_scalar(pSrc, pDst, pTwiddle, st);
    const v4 c8 = dup(kC8);
    const int32_t step = 2 * M;
    for (int32_t c = 0; c < M; c += 4) {
        const int32_t *x = pSrc + 2 * c;
        const cv4 a0 = cload(x), a1 = cload(x + step), a2 = cload(x + 2 * step), a3 = cload(x + 3 * step);
        const cv4 a4 = cload(x + 4 * step), a5 = cload(x + 5 * step), a6 = cload(x + 6 * step);
        const cv4 a7 = cload(x + 7 * step);

        const cv4 s0 = cadd(a0, a4), s1 = cadd(a1, a5), s2 = cadd(a2, a6), s3 = cadd(a3, a7);
        const cv4 e0 = cadd(s0, s2), e1 = csub(s0, s2), e2 = cadd(s1, s3), e3 = csub(s1, s3);

        const cv4 d0 = csub(a0, a4), d1 = csub(a1, a5), d2 = csub(a2, a6), d3 = csub(a3, a7);
        const cv4 p = caddj(d0, d2), q = csubj(d0, d2), r = caddj(d1, d3), t = csubj(d1, d3);

        // t rotated by -45 degrees, r by +45 degrees; each product rounded alone.
        const v4 tr = mulQ31NoSat(t.re, c8), ti = mulQ31NoSat(t.im, c8);
        const v4 rr = mulQ31NoSat(r.re, c8), ri = mulQ31NoSat(r.im, c8);
        const cv4 tw = {add(tr, ti), sub(ti, tr)};
        const cv4 rw = {sub(rr, ri), add(rr, ri)};

        int32_t *o = pDst + 2 * c;
        cstore(o, cadd(e0, e2));
        cstore(o + step, cadd(q, tw));
        cstore(o + 2 * step, csubj(e1, e3));
        cstore(o + 3 * step, csub(p, rw));
        cstore(o + 4 * step, csub(e0, e2));
        cstore(o + 5 * step, csub(q, tw));
        cstore(o + 6 * step, caddj(e1, e3));
        cstore(o + 7 * step, cadd(p, rw));
    }
    return {M, st.S * 8};
}

AACD_KERNEL_END
