// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of parametric stereo on vectors, one band per lane (four
// lanes, eight on AVX2): the all-pass chain of the decorrelator and the
// stereo mixing with its matrices interpolated. Each
// lane computes exactly the arm_fixed.h primitives the comments name, so
// every path gives the plain path's bits. Built once per kernel path
// (sbr/sbr_kernel_sources.h); the SBR kernel table holds each copy.
#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

AACD_KERNEL_BEGIN

namespace psk {
// Lanes per step: eight on AVX2, four elsewhere (kPsAllpassLanes and the
// mixing's lane counts are multiples of eight).
#if defined(AACD_KERNEL_AVX2)
namespace lanes = vec8;
using vec = vec8::v8;
constexpr int kStep = 8;
#else
namespace lanes = vec4;
using vec = vec4::v4;
constexpr int kStep = 4;
#endif

// Q30 matrix entries are Q31 halves: each product rounded alone, the sum doubled with saturation.
inline vec mixLanes(vec h1, vec s, vec h2, vec d) {
    using namespace lanes;
    const vec half = satAdd(mulQ31(h1, s), mulQ31(h2, d));
    return satAdd(half, half);
}

// wrapAdd32(start, low32((step * frac) >> 30)) per lane, frac in 0..2^30: the
// low word of bits 30..61 of each 64-bit product.
#if defined(AACD_KERNEL_AVX2)
inline vec lerpQ30(vec start, vec step, int32_t frac) {
    const __m256i f = _mm256_set1_epi64x(frac);
    const __m256i e = _mm256_srli_epi64(_mm256_mul_epi32(step, f), 30);
    const __m256i o = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(step, 32), f), 2);
    return _mm256_add_epi32(start, _mm256_blend_epi32(e, o, 0xAA));
}
#elif defined(AACD_VEC4_SSE2) && defined(AACD_KERNEL_SSE41)
inline vec lerpQ30(vec start, vec step, int32_t frac) {
    const __m128i f = _mm_set1_epi64x(frac);
    const __m128i e = _mm_srli_epi64(_mm_mul_epi32(step, f), 30);
    const __m128i o = _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(step, 32), f), 2);
    return _mm_add_epi32(start, _mm_blend_epi16(e, o, 0xCC));
}
#elif defined(AACD_VEC4_SSE2)
// Unsigned products of step + 2^31: they exceed the signed ones by 2^31 frac,
// exactly 2 frac after the shift.
inline vec lerpQ30(vec start, vec step, int32_t frac) {
    const __m128i f = _mm_set1_epi64x(frac), u = _mm_xor_si128(step, _mm_set1_epi32(INT32_MIN));
    const __m128i e = _mm_srli_epi64(_mm_mul_epu32(u, f), 30);
    const __m128i o = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(u, 32), f), 2);
    const __m128i lowWords = _mm_set1_epi64x(0xFFFFFFFF);
    const __m128i r = _mm_or_si128(_mm_and_si128(lowWords, e), _mm_andnot_si128(lowWords, o));
    return _mm_add_epi32(start, _mm_sub_epi32(r, _mm_set1_epi32(wrapAdd32(frac, frac))));  // 2^31 wraps
}
#elif defined(AACD_VEC4_NEON)
inline vec lerpQ30(vec start, vec step, int32_t frac) {
    const int32x2_t f = vdup_n_s32(frac);
    const int32x2_t lo = vshrn_n_s64(vmull_s32(vget_low_s32(step), f), 30);
    const int32x2_t hi = vshrn_n_s64(vmull_s32(vget_high_s32(step), f), 30);
    return vaddq_s32(start, vcombine_s32(lo, hi));
}
#else
inline vec lerpQ30(vec start, vec step, int32_t frac) {
    for (int k = 0; k < 4; ++k)
        start.l[k] = wrapAdd32(start.l[k], low32((static_cast<int64_t>(step.l[k]) * frac) >> 30));
    return start;
}
#endif
} // namespace psk

void psAllpass(const int32_t *inRe, const int32_t *inIm, int32_t *const *linkRe, int32_t *const *linkIm,
               int32_t *outRe, int32_t *outIm) {
    using namespace psk::lanes;
    using namespace sbr;
    using v = psk::vec;
    for (int k = 0; k < kPsAllpassLanes; k += psk::kStep) {
        v xr, xi;
        cmulQ31(load(inRe + k), load(inIm + k), load(kPsPhiFract[0] + k), load(kPsPhiFract[1] + k), xr, xi);
        for (int m = 0; m < kPsAllpassLinks; ++m) {
            // y = Q w(n - d) - a x, w(n) = x + a y. The products a x never reach -2^31 (a < 0.66),
            // so negating them is exact and the sum is armSatSub.
            v dr, di;
            cmulQ31(load(linkRe[m] + k), load(linkIm[m] + k), load(kPsLinkFract[m][0] + k),
                    load(kPsLinkFract[m][1] + k), dr, di);
            const v a = load(kPsLinkGain[m] + k);
            const v yr = satAdd(dr, neg(mulQ31(a, xr))), yi = satAdd(di, neg(mulQ31(a, xi)));
            store(linkRe[m] + k, satAdd(xr, mulQ31(a, yr)));
            store(linkIm[m] + k, satAdd(xi, mulQ31(a, yi)));
            xr = yr;
            xi = yi;
        }
        store(outRe + k, xr);
        store(outIm + k, xi);
    }
}

void psMix(const int32_t (*start)[sbr::kPsMixLanes], const int32_t (*step)[sbr::kPsMixLanes], int32_t frac,
           const int32_t *sRe, const int32_t *sIm, const int32_t *dRe, const int32_t *dIm, int lanes, int32_t *lRe,
           int32_t *lIm, int32_t *rRe, int32_t *rIm) {
    using namespace psk::lanes;
    using v = psk::vec;
    using psk::lerpQ30;
    using psk::mixLanes;
    for (int k = 0; k < lanes; k += psk::kStep) {
        const v h11 = lerpQ30(load(start[0] + k), load(step[0] + k), frac);
        const v h12 = lerpQ30(load(start[1] + k), load(step[1] + k), frac);
        const v h21 = lerpQ30(load(start[2] + k), load(step[2] + k), frac);
        const v h22 = lerpQ30(load(start[3] + k), load(step[3] + k), frac);
        const v sr = load(sRe + k), si = load(sIm + k), dr = load(dRe + k), di = load(dIm + k);
        store(lRe + k, mixLanes(h11, sr, h21, dr));
        store(lIm + k, mixLanes(h11, si, h21, di));
        store(rRe + k, mixLanes(h12, sr, h22, dr));
        store(rIm + k, mixLanes(h12, si, h22, di));
    }
}

AACD_KERNEL_END
