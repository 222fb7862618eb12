// SPDX-License-Identifier: BSD-2-Clause
// Exact 64-bit sums of 32-bit products on four lanes, for the windows of the
// QMF banks, and their rounding back to 32 bits. Every path computes, lane by
// lane, exactly
//   sum = 2^(shift-1) + sum of a_i * b_i   (no wrap: the callers bound it)
//   round(shift)       = sum >> shift                  (the result fits 32 bits)
//   roundSat(shift, b) = sum >> shift clamped to b-bit signed
// with shift in 24..40: products are exact, so the order of the sums does not
// matter and every path gives the plain path's bits.
#ifndef AACD_SBR_QMF_MAC_H
#define AACD_SBR_QMF_MAC_H

#include <cstdint>

#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
#endif

AACD_KERNEL_BEGIN
namespace qmf {

#if defined(AACD_VEC4_NEON)

struct Acc4 {
    int64x2_t lo, hi;  // lanes 0, 1 and 2, 3
};
// The rounding term is left to the rounding shift (vrshl adds 2^(shift-1)).
inline Acc4 accStart(int) { return {vdupq_n_s64(0), vdupq_n_s64(0)}; }
inline void mac(Acc4 &acc, vec4::v4 a, vec4::v4 b) {
    acc.lo = vmlal_s32(acc.lo, vget_low_s32(a), vget_low_s32(b));
#if defined(__aarch64__)
    acc.hi = vmlal_high_s32(acc.hi, a, b);
#else
    acc.hi = vmlal_s32(acc.hi, vget_high_s32(a), vget_high_s32(b));
#endif
}
inline vec4::v4 round(const Acc4 &acc, int shift) {
    const int64x2_t s = vdupq_n_s64(-shift);
    return vcombine_s32(vmovn_s64(vrshlq_s64(acc.lo, s)), vmovn_s64(vrshlq_s64(acc.hi, s)));
}
inline vec4::v4 roundSat(const Acc4 &acc, int shift, int bits) {
    const int64x2_t s = vdupq_n_s64(-shift);
    const int32x4_t y = vcombine_s32(vqmovn_s64(vrshlq_s64(acc.lo, s)), vqmovn_s64(vrshlq_s64(acc.hi, s)));
    const int32_t hi = (1 << (bits - 1)) - 1;
    return vmaxq_s32(vminq_s32(y, vdupq_n_s32(hi)), vdupq_n_s32(-hi - 1));
}

#elif defined(AACD_VEC4_SSE2)

// Lanes 0, 2 in `even`, lanes 1, 3 in `odd`, as the 64-bit halves of each.
struct Acc4 {
    __m128i even, odd;
#if !defined(AACD_KERNEL_SSE41)
    // SSE2 multiplies unsigned: a*b = ua*ub - 2^32 (a [b < 0] + b [a < 0])
    // modulo 2^64 (ua = a + 2^32 [a < 0]); the corrections are summed in
    // 32-bit lanes (only their value modulo 2^32 matters) and taken off at
    // the end.
    __m128i fix;
#endif
};
inline Acc4 accStart(int shift) {
    const __m128i r = _mm_set1_epi64x(INT64_C(1) << (shift - 1));
#if defined(AACD_KERNEL_SSE41)
    return {r, r};
#else
    return {r, r, _mm_setzero_si128()};
#endif
}
inline void mac(Acc4 &acc, vec4::v4 a, vec4::v4 b) {
    const __m128i ao = _mm_srli_epi64(a, 32), bo = _mm_srli_epi64(b, 32);
#if defined(AACD_KERNEL_SSE41)
    acc.even = _mm_add_epi64(acc.even, _mm_mul_epi32(a, b));
    acc.odd = _mm_add_epi64(acc.odd, _mm_mul_epi32(ao, bo));
#else
    acc.even = _mm_add_epi64(acc.even, _mm_mul_epu32(a, b));
    acc.odd = _mm_add_epi64(acc.odd, _mm_mul_epu32(ao, bo));
    const __m128i fa = _mm_and_si128(_mm_srai_epi32(b, 31), a), fb = _mm_and_si128(_mm_srai_epi32(a, 31), b);
    acc.fix = _mm_add_epi32(acc.fix, _mm_add_epi32(fa, fb));
#endif
}
namespace detail {
// The low and the high words of the four sums, in lane order.
inline void words(const Acc4 &acc, __m128i &low, __m128i &high) {
    __m128i e = acc.even, o = acc.odd;
#if !defined(AACD_KERNEL_SSE41)
    e = _mm_sub_epi64(e, _mm_slli_epi64(acc.fix, 32));                    // lanes 0, 2 of fix
    o = _mm_sub_epi64(o, _mm_slli_epi64(_mm_srli_epi64(acc.fix, 32), 32)); // lanes 1, 3
#endif
    const __m128 ep = _mm_castsi128_ps(e), op = _mm_castsi128_ps(o);
    low = _mm_shuffle_epi32(_mm_castps_si128(_mm_shuffle_ps(ep, op, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
    high = _mm_shuffle_epi32(_mm_castps_si128(_mm_shuffle_ps(ep, op, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0));
}
} // namespace detail
// sum >> shift from the words: high >> (shift - 32) for shift >= 32, else
// high * 2^k + (low >>> shift) with k = 32 - shift.
inline vec4::v4 round(const Acc4 &acc, int shift) {
    __m128i low, high;
    detail::words(acc, low, high);
    if (shift >= 32) return _mm_sra_epi32(high, _mm_cvtsi32_si128(shift - 32));
    return _mm_or_si128(_mm_sll_epi32(high, _mm_cvtsi32_si128(32 - shift)), _mm_srl_epi32(low, _mm_cvtsi32_si128(shift)));
}
// As round, clamped: for shift < 32 the high word is first held to one step
// beyond the limits over 2^k, which keeps high * 2^k in range and still past
// the limit exactly when the sum is.
inline vec4::v4 roundSat(const Acc4 &acc, int shift, int bits) {
    __m128i low, high;
    detail::words(acc, low, high);
    const int32_t hi = (1 << (bits - 1)) - 1, lo = -hi - 1;
    __m128i y;
    if (shift >= 32) {
        y = _mm_sra_epi32(high, _mm_cvtsi32_si128(shift - 32));
    } else {
        const int k = 32 - shift;
        const __m128i h = vec4::max(vec4::min(high, _mm_set1_epi32((hi >> k) + 1)), _mm_set1_epi32((lo >> k) - 1));
        y = _mm_add_epi32(_mm_sll_epi32(h, _mm_cvtsi32_si128(k)), _mm_srl_epi32(low, _mm_cvtsi32_si128(shift)));
    }
    return vec4::max(vec4::min(y, _mm_set1_epi32(hi)), _mm_set1_epi32(lo));
}

#if defined(AACD_KERNEL_AVX2)
// The same on eight lanes (AVX2): lanes 0, 2, 4, 6 in `even`, 1, 3, 5, 7 in
// `odd`; the words come out in lane order within each 128-bit half, as on
// four lanes.
struct Acc8 {
    __m256i even, odd;
};
inline __m256i load8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline Acc8 accStart8(int shift) {
    const __m256i r = _mm256_set1_epi64x(INT64_C(1) << (shift - 1));
    return {r, r};
}
inline void mac8(Acc8 &acc, __m256i a, __m256i b) {
    acc.even = _mm256_add_epi64(acc.even, _mm256_mul_epi32(a, b));
    acc.odd = _mm256_add_epi64(acc.odd, _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}
inline __m256i roundSat8(const Acc8 &acc, int shift, int bits) {
    const __m256 ep = _mm256_castsi256_ps(acc.even), op = _mm256_castsi256_ps(acc.odd);
    const __m256i low = _mm256_shuffle_epi32(_mm256_castps_si256(_mm256_shuffle_ps(ep, op, _MM_SHUFFLE(2, 0, 2, 0))),
                                             _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i high = _mm256_shuffle_epi32(_mm256_castps_si256(_mm256_shuffle_ps(ep, op, _MM_SHUFFLE(3, 1, 3, 1))),
                                              _MM_SHUFFLE(3, 1, 2, 0));
    const int32_t hi = (1 << (bits - 1)) - 1, lo = -hi - 1;
    __m256i y;
    if (shift >= 32) {
        y = _mm256_sra_epi32(high, _mm_cvtsi32_si128(shift - 32));
    } else {
        const int k = 32 - shift;
        const __m256i h = _mm256_max_epi32(_mm256_min_epi32(high, _mm256_set1_epi32((hi >> k) + 1)),
                                           _mm256_set1_epi32((lo >> k) - 1));
        y = _mm256_add_epi32(_mm256_sll_epi32(h, _mm_cvtsi32_si128(k)), _mm256_srl_epi32(low, _mm_cvtsi32_si128(shift)));
    }
    return _mm256_max_epi32(_mm256_min_epi32(y, _mm256_set1_epi32(hi)), _mm256_set1_epi32(lo));
}
#endif

#else

struct Acc4 {
    int64_t l[4];
};
inline Acc4 accStart(int shift) {
    const int64_t r = INT64_C(1) << (shift - 1);
    return {{r, r, r, r}};
}
inline void mac(Acc4 &acc, vec4::v4 a, vec4::v4 b) {
    for (int k = 0; k < 4; ++k) acc.l[k] += static_cast<int64_t>(a.l[k]) * b.l[k];
}
inline vec4::v4 round(const Acc4 &acc, int shift) {
    vec4::v4 y;
    for (int k = 0; k < 4; ++k) y.l[k] = static_cast<int32_t>(acc.l[k] >> shift);
    return y;
}
inline vec4::v4 roundSat(const Acc4 &acc, int shift, int bits) {
    const int64_t hi = (INT64_C(1) << (bits - 1)) - 1;
    vec4::v4 y;
    for (int k = 0; k < 4; ++k) {
        const int64_t v = acc.l[k] >> shift;
        y.l[k] = static_cast<int32_t>(v > hi ? hi : (v < -hi - 1 ? -hi - 1 : v));
    }
    return y;
}

#endif

} // namespace qmf
AACD_KERNEL_END

#endif
