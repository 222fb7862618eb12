// SPDX-License-Identifier: BSD-2-Clause
// The twiddle product of the QMF banks' transforms, on every path: x times a
// table twiddle w = {cos, sin, -sin, 0} (sbr/qmf_tables.h), the same in every
// lane, each of the four products taken on its own to its high half:
//   re = hi(x.re, cos) - hi(x.im, sin)
//   im = hi(x.im, cos) - hi(x.re, -sin)      hi(a, b) = floor(a * b / 2^31)
// hi is NEON's vqdmulh (one instruction for four lanes; it saturates only
// for (-2^31)^2, and no table value is -2^31). Each part is within 1 of the
// exact product and, as the difference of two floors, has no bias; the
// differences wrap as the butterflies' sums do (the callers bound them).
// Included by the kernel sources of each path (sbr/sbr_kernel_sources.h).
#ifndef AACD_SBR_QMF_CMUL_H
#define AACD_SBR_QMF_CMUL_H

#include <cstdint>

#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif

AACD_KERNEL_BEGIN
namespace qmf {

#if defined(AACD_VEC4_NEON)

inline vec4::cv4 cmulTwiddle(vec4::cv4 x, const int32_t *w) {
    const int32x4_t t = vld1q_s32(w);
#if defined(__aarch64__)
    return {vsubq_s32(vqdmulhq_laneq_s32(x.re, t, 0), vqdmulhq_laneq_s32(x.im, t, 1)),
            vsubq_s32(vqdmulhq_laneq_s32(x.im, t, 0), vqdmulhq_laneq_s32(x.re, t, 2))};
#else
    const int32x2_t cs = vget_low_s32(t), ns = vget_high_s32(t);
    return {vsubq_s32(vqdmulhq_lane_s32(x.re, cs, 0), vqdmulhq_lane_s32(x.im, cs, 1)),
            vsubq_s32(vqdmulhq_lane_s32(x.im, cs, 0), vqdmulhq_lane_s32(x.re, ns, 0))};
#endif
}

#elif defined(AACD_VEC4_SSE2)

namespace detail {
#if defined(AACD_KERNEL_SSE41)
// hi(a, b) - hi(c, d) per lane, b and d the same in every lane: the even
// lanes' values in the low words of the shifted products, the odd lanes' in
// the high words; the words subtract apart, so no borrow crosses.
inline __m128i mulHighSub(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i e = _mm_sub_epi32(_mm_srli_epi64(_mm_mul_epi32(a, b), 31), _mm_srli_epi64(_mm_mul_epi32(c, d), 31));
    const __m128i o = _mm_sub_epi32(_mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), b), 1),
                                    _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(c, 32), d), 1));
    return _mm_blend_epi16(e, o, 0xCC);
}
#else
// The same from unsigned products of the operands plus 2^31 (a' = a + 2^31):
// a*b = a'*b' - 2^31 (a + b) - 2^62, so hi(a, b) = hi'(a', b') - (a + b) - 2^31
// modulo 2^32, hi' taken from the unsigned product; the 2^31 terms of the
// difference cancel.
inline __m128i mulHighSub(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i ua = _mm_xor_si128(a, sign), ub = _mm_xor_si128(b, sign);
    const __m128i uc = _mm_xor_si128(c, sign), ud = _mm_xor_si128(d, sign);
    const __m128i e = _mm_sub_epi32(_mm_srli_epi64(_mm_mul_epu32(ua, ub), 31), _mm_srli_epi64(_mm_mul_epu32(uc, ud), 31));
    const __m128i o = _mm_sub_epi32(_mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(ua, 32), ub), 1),
                                    _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(uc, 32), ud), 1));
    const __m128i lowWords = _mm_set1_epi64x(0xFFFFFFFF);
    const __m128i h = _mm_or_si128(_mm_and_si128(lowWords, e), _mm_andnot_si128(lowWords, o));
    return _mm_add_epi32(_mm_sub_epi32(h, _mm_add_epi32(a, b)), _mm_add_epi32(c, d));
}
#endif
} // namespace detail

inline vec4::cv4 cmulTwiddle(vec4::cv4 x, const int32_t *w) {
    const __m128i c = _mm_set1_epi32(w[0]), s = _mm_set1_epi32(w[1]), ns = _mm_set1_epi32(w[2]);
    return {detail::mulHighSub(x.re, c, x.im, s), detail::mulHighSub(x.im, c, x.re, ns)};
}

#else

namespace detail {
inline int32_t mulHigh(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 31); }
} // namespace detail

inline vec4::cv4 cmulTwiddle(vec4::cv4 x, const int32_t *w) {
    vec4::cv4 y;
    for (int k = 0; k < 4; ++k) {
        y.re.l[k] = wrapSub32(detail::mulHigh(x.re.l[k], w[0]), detail::mulHigh(x.im.l[k], w[1]));
        y.im.l[k] = wrapSub32(detail::mulHigh(x.im.l[k], w[0]), detail::mulHigh(x.re.l[k], w[2]));
    }
    return y;
}

#endif

#if defined(AACD_KERNEL_AVX2)
namespace detail {
inline __m256i mulHighSub8(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i e = _mm256_sub_epi32(_mm256_srli_epi64(_mm256_mul_epi32(a, b), 31),
                                       _mm256_srli_epi64(_mm256_mul_epi32(c, d), 31));
    const __m256i o = _mm256_sub_epi32(_mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), b), 1),
                                       _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(c, 32), d), 1));
    return _mm256_blend_epi32(e, o, 0xAA);
}
} // namespace detail

// The same on eight lanes.
inline vec8::cv8 cmulTwiddle(vec8::cv8 x, const int32_t *w) {
    const __m256i c = _mm256_set1_epi32(w[0]), s = _mm256_set1_epi32(w[1]), ns = _mm256_set1_epi32(w[2]);
    return {detail::mulHighSub8(x.re, c, x.im, s), detail::mulHighSub8(x.im, c, x.re, ns)};
}
#endif

} // namespace qmf
AACD_KERNEL_END

#endif
