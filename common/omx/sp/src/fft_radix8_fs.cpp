// SPDX-License-Identifier: BSD-2-Clause
// First FFT stage: radix-8 butterflies on the columns of the input, no
// twiddles. Four adjacent columns per step, one per vector lane.
#include <type_traits>

#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif

AACD_KERNEL_BEGIN

namespace {

// Q31 value of cos(pi/4); never -2^31, so its products cannot saturate.
constexpr int32_t kC8 = 1518500250;

// Four (vec4) or eight (vec8) complex values from p.
template <typename CV> CV loadComplex(const int32_t *p);
template <> inline vec4::cv4 loadComplex<vec4::cv4>(const int32_t *p) { return vec4::cload(p); }
#if defined(AACD_KERNEL_AVX2)
template <> inline vec8::cv8 loadComplex<vec8::cv8>(const int32_t *p) { return vec8::cload(p); }
#endif

// One radix-8 butterfly per lane on the columns from x (step words between
// rows), results to o with the same step.
template <typename CV, typename V>
inline void radix8Columns(const int32_t *x, int32_t *o, int32_t step, V c8) {
    using namespace vec4;
#if defined(AACD_KERNEL_AVX2)
    using namespace vec8;
#endif
    const CV a0 = loadComplex<CV>(x), a1 = loadComplex<CV>(x + step), a2 = loadComplex<CV>(x + 2 * step);
    const CV a3 = loadComplex<CV>(x + 3 * step), a4 = loadComplex<CV>(x + 4 * step);
    const CV a5 = loadComplex<CV>(x + 5 * step), a6 = loadComplex<CV>(x + 6 * step);
    const CV a7 = loadComplex<CV>(x + 7 * step);

    const CV s0 = cadd(a0, a4), s1 = cadd(a1, a5), s2 = cadd(a2, a6), s3 = cadd(a3, a7);
    const CV e0 = cadd(s0, s2), e1 = csub(s0, s2), e2 = cadd(s1, s3), e3 = csub(s1, s3);

    const CV d0 = csub(a0, a4), d1 = csub(a1, a5), d2 = csub(a2, a6), d3 = csub(a3, a7);
    const CV p = caddj(d0, d2), q = csubj(d0, d2), r = caddj(d1, d3), t = csubj(d1, d3);

    // t rotated by -45 degrees, r by +45 degrees; each product rounded alone.
    const V tr = mulQ31NoSat(t.re, c8), ti = mulQ31NoSat(t.im, c8);
    const V rr = mulQ31NoSat(r.re, c8), ri = mulQ31NoSat(r.im, c8);
    const CV tw = {add(tr, ti), sub(ti, tr)};
    const CV rw = {sub(rr, ri), add(rr, ri)};

#if defined(AACD_VEC4_NEON)
    auto cstore = [](int32_t *to, CV c) {
        if constexpr (std::is_same_v<CV, vec4::cv4>) {
            vec4::cstoreZipped(to, c);
        } else {
            vec4::cstore(to, c);
        }
    };
#endif
    cstore(o, cadd(e0, e2));
    cstore(o + step, cadd(q, tw));
    cstore(o + 2 * step, csubj(e1, e3));
    cstore(o + 3 * step, csub(p, rw));
    cstore(o + 4 * step, csub(e0, e2));
    cstore(o + 5 * step, csub(q, tw));
    cstore(o + 6 * step, caddj(e1, e3));
    cstore(o + 7 * step, cadd(p, rw));
}

} // namespace

armSP_FFTState armSP_FFT_CToC_SC32_Radix8_fs_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    const int32_t M = st.M / 8;
    const int32_t step = 2 * M;
#if defined(AACD_KERNEL_AVX2)
    if (M % 8 == 0) {
        // Eight adjacent columns per step.
        for (int32_t c = 0; c < M; c += 8)
            radix8Columns<vec8::cv8>(pSrc + 2 * c, pDst + 2 * c, step, vec8::dup(kC8));
        return {M, st.S * 8};
    }
#endif
    if (M % 4 != 0) return armSP_FFT_Radix8_fs_scalar(pSrc, pDst, pTwiddle, st);
    // Four adjacent columns per step.
    for (int32_t c = 0; c < M; c += 4) radix8Columns<vec4::cv4>(pSrc + 2 * c, pDst + 2 * c, step, vec4::dup(kC8));
    return {M, st.S * 8};
}

AACD_KERNEL_END
