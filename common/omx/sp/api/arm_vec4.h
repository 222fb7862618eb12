// SPDX-License-Identifier: BSD-2-Clause
// Four-lane signed 32-bit vectors for the FFT and filterbank kernels: NEON on
// ARM, SSE2 on x86-64, plain lanes elsewhere. Each operation computes, lane by
// lane, exactly the primitive of arm_fixed.h it names, so vector kernels give
// the same bits as the scalar code they replace.
//
// Complex data is kept split: one vector of real parts, one of imaginary
// parts (load2/store2 convert from and to the interleaved memory layout).
//
// The kernels built on these vectors are compiled once per path (see
// kernel_path.h): AACD_KERNEL_PLAIN selects the plain lanes, AACD_KERNEL_SSE41
// the SSE4.1 products and limits on top of SSE2.
#ifndef AACD_ARM_VEC4_H
#define AACD_ARM_VEC4_H

#include <cstdint>
#include <type_traits>

#include "common/omx/sp/api/arm_fixed.h"
#include "common/omx/sp/api/kernel_path.h"

#if defined(AACD_KERNEL_PLAIN)
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define AACD_VEC4_NEON 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define AACD_VEC4_SSE2 1
#if defined(AACD_KERNEL_SSE41)
#include <smmintrin.h>
#endif
#endif

AACD_KERNEL_BEGIN
namespace vec4 {

#if defined(AACD_VEC4_NEON)

using v4 = int32x4_t;

inline v4 load(const int32_t *p) { return vld1q_s32(p); }
inline void store(int32_t *p, v4 v) { vst1q_s32(p, v); }
inline v4 dup(int32_t x) { return vdupq_n_s32(x); }
inline v4 add(v4 a, v4 b) { return vaddq_s32(a, b); }
inline v4 sub(v4 a, v4 b) { return vsubq_s32(a, b); }
inline v4 neg(v4 a) { return vnegq_s32(a); }
// armQ31MulRound per lane.
inline v4 mulQ31(v4 a, v4 b) { return vqrdmulhq_s32(a, b); }
// armQ31MulRound per lane when a and b are never both -2^31.
inline v4 mulQ31NoSat(v4 a, v4 b) { return vqrdmulhq_s32(a, b); }
// armQ31MulRound(a, b) - armQ31MulRound(c, d) and the same with +, each
// product rounded alone, the sum wrapping; no pair is ever (-2^31, -2^31).
inline v4 mulQ31SubNoSat(v4 a, v4 b, v4 c, v4 d) { return vsubq_s32(vqrdmulhq_s32(a, b), vqrdmulhq_s32(c, d)); }
inline v4 mulQ31AddNoSat(v4 a, v4 b, v4 c, v4 d) { return vaddq_s32(vqrdmulhq_s32(a, b), vqrdmulhq_s32(c, d)); }
// armQ31CMulRound per lane: (re, im) = (r, i) times the table entry (c, s).
#if defined(__aarch64__)
// The upper lanes go straight through the *2 forms (smull2, smlal2,
// rshrn2), without first moving them out to a register of their own.
inline void cmulQ31(v4 r, v4 i, v4 c, v4 s, v4 &re, v4 &im) {
    int64x2_t lo = vmull_s32(vget_low_s32(r), vget_low_s32(c));
    int64x2_t hi = vmull_high_s32(r, c);
    lo = vmlsl_s32(lo, vget_low_s32(i), vget_low_s32(s));
    hi = vmlsl_high_s32(hi, i, s);
    re = vrshrn_high_n_s64(vrshrn_n_s64(lo, 31), hi, 31);
    lo = vmull_s32(vget_low_s32(i), vget_low_s32(c));
    hi = vmull_high_s32(i, c);
    lo = vmlal_s32(lo, vget_low_s32(r), vget_low_s32(s));
    hi = vmlal_high_s32(hi, r, s);
    im = vrshrn_high_n_s64(vrshrn_n_s64(lo, 31), hi, 31);
}
#else
inline void cmulQ31(v4 r, v4 i, v4 c, v4 s, v4 &re, v4 &im) {
    int64x2_t lo = vmull_s32(vget_low_s32(r), vget_low_s32(c));
    int64x2_t hi = vmull_s32(vget_high_s32(r), vget_high_s32(c));
    lo = vmlsl_s32(lo, vget_low_s32(i), vget_low_s32(s));
    hi = vmlsl_s32(hi, vget_high_s32(i), vget_high_s32(s));
    re = vcombine_s32(vrshrn_n_s64(lo, 31), vrshrn_n_s64(hi, 31));
    lo = vmull_s32(vget_low_s32(i), vget_low_s32(c));
    hi = vmull_s32(vget_high_s32(i), vget_high_s32(c));
    lo = vmlal_s32(lo, vget_low_s32(r), vget_low_s32(s));
    hi = vmlal_s32(hi, vget_high_s32(r), vget_high_s32(s));
    im = vcombine_s32(vrshrn_n_s64(lo, 31), vrshrn_n_s64(hi, 31));
}
#endif
// armHalvingAddRound per lane.
inline v4 halvingAddRound(v4 a, v4 b) { return vrhaddq_s32(a, b); }
// armRoundShiftRight(x, n) per lane, n in 1..31.
inline v4 roundShiftRight(v4 x, int n) { return vrshlq_s32(x, vdupq_n_s32(-n)); }
// armSatAdd per lane.
inline v4 satAdd(v4 a, v4 b) { return vqaddq_s32(a, b); }
// armSatShiftLeft(x, 3) per lane.
inline v4 satShiftLeft3(v4 x) { return vqshlq_n_s32(x, 3); }
inline v4 min(v4 a, v4 b) { return vminq_s32(a, b); }
inline v4 max(v4 a, v4 b) { return vmaxq_s32(a, b); }
// Lanes in reverse order.
inline v4 reverse(v4 a) {
    const int32x4_t r = vrev64q_s32(a);
    // One ext: the swapped halves of a combine make GCC pass the result
    // through memory when it goes on to a structure store.
    return vextq_s32(r, r, 2);
}
// Lanes of a and b alternately: lo = (a0, b0, a1, b1), hi = (a2, b2, a3, b3).
inline void zip(v4 a, v4 b, v4 &lo, v4 &hi) {
    const int32x4x2_t v = vzipq_s32(a, b);
    lo = v.val[0];
    hi = v.val[1];
}
// Eight interleaved words p[0..7] as real parts p[0,2,4,6] and imaginary
// parts p[1,3,5,7].
inline void load2(const int32_t *p, v4 &re, v4 &im) {
    const int32x4x2_t v = vld2q_s32(p);
    re = v.val[0];
    im = v.val[1];
}
inline void store2(int32_t *p, v4 re, v4 im) {
    int32x4x2_t v;
    v.val[0] = re;
    v.val[1] = im;
    vst2q_s32(p, v);
}
// store2 that then steps p by `step` bytes, post-indexed: one instruction.
// GCC 12 folds pointers that walk through a loop into one index with
// offsets (an add per access: structure stores take no offset) and moves
// some of the register pairs of its structure stores through the stack.
// The step is the instruction's, not pointer arithmetic, so a last step that
// leaves the array forms no invalid pointer in the program. (Loads stay
// intrinsics: the compiler schedules those, and an in-order core waits for
// their results.)
inline void store2Step(int32_t *&p, intptr_t step, v4 re, v4 im) {
    const int32x4x2_t v = {{re, im}};
#if defined(__aarch64__)
    asm volatile("st2 {%S2.4s, %T2.4s}, [%0], %3" : "+r"(p), "=m"(*(int32_t(*)[8])p) : "w"(v), "r"(step));
#else
    asm volatile("vst2.32 %h2, [%0], %3" : "+r"(p), "=m"(*(int32_t(*)[8])p) : "w"(v), "r"(step));
#endif
}
// The same with a step of the eight words stored.
inline void store2Next(int32_t *&p, v4 re, v4 im) {
    const int32x4x2_t v = {{re, im}};
#if defined(__aarch64__)
    asm volatile("st2 {%S2.4s, %T2.4s}, [%0], #32" : "+r"(p), "=m"(*(int32_t(*)[8])p) : "w"(v));
#else
    asm volatile("vst2.32 %h2, [%0]!" : "+r"(p), "=m"(*(int32_t(*)[8])p) : "w"(v));
#endif
}
#if defined(__aarch64__)
// store2Next from a fixed pair of registers, where GCC would build the
// structure of two vectors through the stack (which it does in some loops
// and not in others: measured per loop).
inline void store2NextFixedPair(int32_t *&p, v4 re, v4 im) {
    register v4 a asm("v30") = re;
    register v4 b asm("v31") = im;
    asm volatile("st2 {v30.4s, v31.4s}, [%0], #32" : "+r"(p), "=m"(*(int32_t(*)[8])p) : "w"(a), "w"(b));
}
#endif
// Sixteen words p[0..15] as four vectors: v_j holds p[j], p[4 + j], p[8 + j],
// p[12 + j].
inline void load4(const int32_t *p, v4 &v0, v4 &v1, v4 &v2, v4 &v3) {
    const int32x4x4_t v = vld4q_s32(p);
    v0 = v.val[0];
    v1 = v.val[1];
    v2 = v.val[2];
    v3 = v.val[3];
}
// Four complex values, one from each pointer, split into real and imaginary
// parts.
inline void gather2(const int32_t *p0, const int32_t *p1, const int32_t *p2, const int32_t *p3, v4 &re, v4 &im) {
    const int32x4x2_t v = vuzpq_s32(vcombine_s32(vld1_s32(p0), vld1_s32(p1)), vcombine_s32(vld1_s32(p2), vld1_s32(p3)));
    re = v.val[0];
    im = v.val[1];
}
// 4x4 transpose: afterwards a holds the old lane 0 of a, b, c, d, and so on.
#if defined(__aarch64__)
// Pairs of lanes transposed, then pairs of 64-bit halves: eight trn.
inline void transpose(v4 &a, v4 &b, v4 &c, v4 &d) {
    const int64x2_t ab0 = vreinterpretq_s64_s32(vtrn1q_s32(a, b)), ab1 = vreinterpretq_s64_s32(vtrn2q_s32(a, b));
    const int64x2_t cd0 = vreinterpretq_s64_s32(vtrn1q_s32(c, d)), cd1 = vreinterpretq_s64_s32(vtrn2q_s32(c, d));
    a = vreinterpretq_s32_s64(vtrn1q_s64(ab0, cd0));
    b = vreinterpretq_s32_s64(vtrn1q_s64(ab1, cd1));
    c = vreinterpretq_s32_s64(vtrn2q_s64(ab0, cd0));
    d = vreinterpretq_s32_s64(vtrn2q_s64(ab1, cd1));
}
#else
inline void transpose(v4 &a, v4 &b, v4 &c, v4 &d) {
    const int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
    a = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
    b = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
    c = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
    d = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}
#endif

#elif defined(AACD_VEC4_SSE2)

using v4 = __m128i;

inline v4 load(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store(int32_t *p, v4 v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
inline v4 dup(int32_t x) { return _mm_set1_epi32(x); }
inline v4 add(v4 a, v4 b) { return _mm_add_epi32(a, b); }
inline v4 sub(v4 a, v4 b) { return _mm_sub_epi32(a, b); }
inline v4 neg(v4 a) { return _mm_sub_epi32(_mm_setzero_si128(), a); }

namespace detail {
inline __m128 asPs(__m128i v) { return _mm_castsi128_ps(v); }
inline __m128i asSi(__m128 v) { return _mm_castps_si128(v); }
// Lanes 0 and 2 of the low words of the qwords e, lanes 1 and 3 of those of o.
inline __m128i packLow(__m128i e, __m128i o) {
    const __m128i r = asSi(_mm_shuffle_ps(asPs(e), asPs(o), _MM_SHUFFLE(2, 0, 2, 0))); // e0 e2 o0 o2
    return _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 1, 2, 0));
}
// a + 2^31 as an unsigned number: a = a' - 2^31.
inline __m128i bias(__m128i a) { return _mm_xor_si128(a, _mm_set1_epi32(INT32_MIN)); }
inline __m128i odd(__m128i a) { return _mm_srli_epi64(a, 32); }
inline __m128i round30() { return _mm_set1_epi64x(INT64_C(1) << 30); }
// Bits 31..62 of the qwords x + 2^30, even lanes from e and odd lanes from o.
inline __m128i roundNarrow(__m128i e, __m128i o) {
    const __m128i r = round30();
    return packLow(_mm_srli_epi64(_mm_add_epi64(e, r), 31), _mm_srli_epi64(_mm_add_epi64(o, r), 31));
}
} // namespace detail

#if defined(AACD_KERNEL_SSE41)
namespace detail {
// Signed 64-bit products of lanes 0, 2 (even) and of lanes 1, 3 (odd).
inline __m128i mulEven(__m128i a, __m128i b) { return _mm_mul_epi32(a, b); }
inline __m128i mulOdd(__m128i a, __m128i b) { return _mm_mul_epi32(odd(a), odd(b)); }
// Bits 31..62 of the qwords x + 2^30: in the low word of each qword for the
// even lanes; in the high word (shifted left by one instead) for the odd ones.
inline __m128i roundLow(__m128i x) { return _mm_srli_epi64(_mm_add_epi64(x, round30()), 31); }
inline __m128i roundHighWord(__m128i x) { return _mm_slli_epi64(_mm_add_epi64(x, round30()), 1); }
// Lanes 0, 2 of e and lanes 1, 3 of o.
inline __m128i blendOdd(__m128i e, __m128i o) { return _mm_blend_epi16(e, o, 0xCC); }
} // namespace detail

// armQ31MulRound per lane when a and b are never both -2^31.
inline v4 mulQ31NoSat(v4 a, v4 b) {
    using namespace detail;
    return blendOdd(roundLow(mulEven(a, b)), roundHighWord(mulOdd(a, b)));
}
// armQ31MulRound(a, b) -/+ armQ31MulRound(c, d), each product rounded alone,
// the sum wrapping word by word before the lanes are merged.
inline v4 mulQ31SubNoSat(v4 a, v4 b, v4 c, v4 d) {
    using namespace detail;
    const __m128i e = _mm_sub_epi32(roundLow(mulEven(a, b)), roundLow(mulEven(c, d)));
    const __m128i o = _mm_sub_epi32(roundHighWord(mulOdd(a, b)), roundHighWord(mulOdd(c, d)));
    return blendOdd(e, o);
}
inline v4 mulQ31AddNoSat(v4 a, v4 b, v4 c, v4 d) {
    using namespace detail;
    const __m128i e = _mm_add_epi32(roundLow(mulEven(a, b)), roundLow(mulEven(c, d)));
    const __m128i o = _mm_add_epi32(roundHighWord(mulOdd(a, b)), roundHighWord(mulOdd(c, d)));
    return blendOdd(e, o);
}
// armQ31CMulRound per lane; the 64-bit sums wrap as in the scalar code.
// PairedW: c and s hold the same value in both lanes of each 64-bit pair, so
// the odd products can read the even copy.
template <bool PairedW = false> inline void cmulQ31(v4 r, v4 i, v4 c, v4 s, v4 &re, v4 &im) {
    using namespace detail;
    const __m128i ro = odd(r), io = odd(i), co = PairedW ? c : odd(c), so = PairedW ? s : odd(s);
    const __m128i reE = _mm_sub_epi64(_mm_mul_epi32(r, c), _mm_mul_epi32(i, s));
    const __m128i reO = _mm_sub_epi64(_mm_mul_epi32(ro, co), _mm_mul_epi32(io, so));
    const __m128i imE = _mm_add_epi64(_mm_mul_epi32(i, c), _mm_mul_epi32(r, s));
    const __m128i imO = _mm_add_epi64(_mm_mul_epi32(io, co), _mm_mul_epi32(ro, so));
    re = blendOdd(roundLow(reE), roundHighWord(reO));
    im = blendOdd(roundLow(imE), roundHighWord(imO));
}
#else
// The products are formed unsigned from the biased operands a' = a + 2^31:
// a*b = a'*b' - 2^31*(a' + b') + 2^62, and the last two terms are multiples of
// 2^31, so after the shift by 31 they only subtract a' + b' (= a + b modulo
// 2^32) and add 2^31 from bits 31..62 of the unsigned product.

// armQ31MulRound per lane when a and b are never both -2^31.
inline v4 mulQ31NoSat(v4 a, v4 b) {
    using namespace detail;
    const __m128i ua = bias(a), ub = bias(b);
    const __m128i e = _mm_mul_epu32(ua, ub), o = _mm_mul_epu32(odd(ua), odd(ub));
    return _mm_sub_epi32(roundNarrow(e, o), _mm_add_epi32(a, ub)); // + 2^31 - (a + b) modulo 2^32
}
namespace detail {
// Bits 31..62 of the qwords x + 2^30 in the low word of each qword.
inline __m128i roundHigh(__m128i x) { return _mm_srli_epi64(_mm_add_epi64(x, round30()), 31); }
} // namespace detail
// armQ31MulRound(a, b) - armQ31MulRound(c, d), each product rounded alone, the
// difference wrapping; no pair is ever (-2^31, -2^31). The two products are
// narrowed together: each rounded product is a low word, so the difference
// is taken word by word before packing, and the two bias corrections combine
// into - (a + b) + (c + d) (the 2^31 terms cancel).
inline v4 mulQ31SubNoSat(v4 a, v4 b, v4 c, v4 d) {
    using namespace detail;
    const __m128i ua = bias(a), ub = bias(b), uc = bias(c), ud = bias(d);
    const __m128i e = _mm_sub_epi32(roundHigh(_mm_mul_epu32(ua, ub)), roundHigh(_mm_mul_epu32(uc, ud)));
    const __m128i o = _mm_sub_epi32(roundHigh(_mm_mul_epu32(odd(ua), odd(ub))), roundHigh(_mm_mul_epu32(odd(uc), odd(ud))));
    return _mm_add_epi32(_mm_sub_epi32(packLow(e, o), _mm_add_epi32(a, b)), _mm_add_epi32(c, d));
}
// armQ31MulRound(a, b) + armQ31MulRound(c, d), likewise; the corrections
// combine into - (a + b + c + d) (the two 2^31 terms make 2^32).
inline v4 mulQ31AddNoSat(v4 a, v4 b, v4 c, v4 d) {
    using namespace detail;
    const __m128i ua = bias(a), ub = bias(b), uc = bias(c), ud = bias(d);
    const __m128i e = _mm_add_epi32(roundHigh(_mm_mul_epu32(ua, ub)), roundHigh(_mm_mul_epu32(uc, ud)));
    const __m128i o = _mm_add_epi32(roundHigh(_mm_mul_epu32(odd(ua), odd(ub))), roundHigh(_mm_mul_epu32(odd(uc), odd(ud))));
    return _mm_sub_epi32(packLow(e, o), _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
}
// armQ31CMulRound per lane: (re, im) = (r, i) times the table entry (c, s);
// the two products of each part are summed in 64 bits, rounded once and
// narrowed. With biased operands the sums lose r + c - i - s (real part) and
// r + i + c + s (imaginary part; its 2^63 vanishes modulo 2^32 after the shift).
// PairedW as in the SSE4.1 version.
template <bool PairedW = false> inline void cmulQ31(v4 r, v4 i, v4 c, v4 s, v4 &re, v4 &im) {
    using namespace detail;
    const __m128i ur = bias(r), ui = bias(i), uc = bias(c), us = bias(s);
    const __m128i ro = odd(ur), io = odd(ui), co = PairedW ? uc : odd(uc), so = PairedW ? us : odd(us);
    const __m128i rcE = _mm_mul_epu32(ur, uc), rcO = _mm_mul_epu32(ro, co);
    const __m128i isE = _mm_mul_epu32(ui, us), isO = _mm_mul_epu32(io, so);
    const __m128i icE = _mm_mul_epu32(ui, uc), icO = _mm_mul_epu32(io, co);
    const __m128i rsE = _mm_mul_epu32(ur, us), rsO = _mm_mul_epu32(ro, so);
    const __m128i dre = _mm_add_epi32(_mm_sub_epi32(r, i), _mm_sub_epi32(c, s));
    const __m128i dim = _mm_add_epi32(_mm_add_epi32(r, i), _mm_add_epi32(c, s));
    re = _mm_sub_epi32(roundNarrow(_mm_sub_epi64(rcE, isE), _mm_sub_epi64(rcO, isO)), dre);
    im = _mm_sub_epi32(roundNarrow(_mm_add_epi64(icE, rsE), _mm_add_epi64(icO, rsO)), dim);
}
#endif
// armQ31MulRound per lane: the only product that saturates, (-2^31)^2, is the
// only one whose wrapped result is -2^31.
inline v4 mulQ31(v4 a, v4 b) {
    const __m128i r = mulQ31NoSat(a, b);
    return _mm_xor_si128(r, _mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN)));
}
// armHalvingAddRound per lane: (a >> 1) + (b >> 1) + ((a | b) & 1).
inline v4 halvingAddRound(v4 a, v4 b) {
    const __m128i carry = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi32(1));
    return _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(a, 1), _mm_srai_epi32(b, 1)), carry);
}
// armRoundShiftRight(x, n) per lane, n in 1..31: (x >> n) + bit n-1 of x.
inline v4 roundShiftRight(v4 x, int n) {
    const __m128i bit = _mm_and_si128(_mm_sra_epi32(x, _mm_cvtsi32_si128(n - 1)), _mm_set1_epi32(1));
    return _mm_add_epi32(_mm_sra_epi32(x, _mm_cvtsi32_si128(n)), bit);
}
inline v4 select(v4 mask, v4 a, v4 b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
// armSatAdd per lane: the wrapped sum, or the limit of a's sign where a and b
// share a sign that the sum does not.
inline v4 satAdd(v4 a, v4 b) {
    const __m128i s = _mm_add_epi32(a, b);
    const __m128i over = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, s), _mm_xor_si128(b, s)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return select(over, limit, s);
}
// armSatShiftLeft(x, 3) per lane.
inline v4 satShiftLeft3(v4 x) {
    const __m128i over = _mm_or_si128(_mm_cmpgt_epi32(x, _mm_set1_epi32((1 << 28) - 1)),
                                      _mm_cmplt_epi32(x, _mm_set1_epi32(-(1 << 28))));
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(INT32_MAX));
    return select(over, limit, _mm_slli_epi32(x, 3));
}
#if defined(AACD_KERNEL_SSE41)
inline v4 min(v4 a, v4 b) { return _mm_min_epi32(a, b); }
inline v4 max(v4 a, v4 b) { return _mm_max_epi32(a, b); }
#else
inline v4 min(v4 a, v4 b) { return select(_mm_cmpgt_epi32(a, b), b, a); }
inline v4 max(v4 a, v4 b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
#endif
inline v4 reverse(v4 a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)); }
inline void zip(v4 a, v4 b, v4 &lo, v4 &hi) {
    lo = _mm_unpacklo_epi32(a, b);
    hi = _mm_unpackhi_epi32(a, b);
}
inline void load2(const int32_t *p, v4 &re, v4 &im) {
    using namespace detail;
    const __m128 a = asPs(load(p)), b = asPs(load(p + 4));
    re = asSi(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    im = asSi(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}
inline void store2(int32_t *p, v4 re, v4 im) {
    store(p, _mm_unpacklo_epi32(re, im));
    store(p + 4, _mm_unpackhi_epi32(re, im));
}
inline void transpose(v4 &a, v4 &b, v4 &c, v4 &d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}
inline void load4(const int32_t *p, v4 &v0, v4 &v1, v4 &v2, v4 &v3) {
    v0 = load(p);
    v1 = load(p + 4);
    v2 = load(p + 8);
    v3 = load(p + 12);
    transpose(v0, v1, v2, v3);
}
inline void gather2(const int32_t *p0, const int32_t *p1, const int32_t *p2, const int32_t *p3, v4 &re, v4 &im) {
    using namespace detail;
    auto ld = [](const int32_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); };
    const __m128 a = asPs(_mm_unpacklo_epi64(ld(p0), ld(p1))), b = asPs(_mm_unpacklo_epi64(ld(p2), ld(p3)));
    re = asSi(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    im = asSi(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

#else

// Plain lanes, for targets with neither vector unit.
struct v4 {
    int32_t l[4];
};

inline v4 load(const int32_t *p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store(int32_t *p, v4 v) {
    for (int k = 0; k < 4; ++k) p[k] = v.l[k];
}
inline v4 dup(int32_t x) { return {{x, x, x, x}}; }
template <typename F> inline v4 lanes(v4 a, v4 b, F f) {
    v4 r;
    for (int k = 0; k < 4; ++k) r.l[k] = f(a.l[k], b.l[k]);
    return r;
}
inline v4 add(v4 a, v4 b) { return lanes(a, b, wrapAdd32); }
inline v4 sub(v4 a, v4 b) { return lanes(a, b, wrapSub32); }
inline v4 neg(v4 a) { return sub(dup(0), a); }
inline v4 mulQ31(v4 a, v4 b) { return lanes(a, b, armQ31MulRound); }
inline v4 mulQ31NoSat(v4 a, v4 b) { return lanes(a, b, armQ31MulRound); }
inline v4 mulQ31SubNoSat(v4 a, v4 b, v4 c, v4 d) { return sub(mulQ31(a, b), mulQ31(c, d)); }
inline v4 mulQ31AddNoSat(v4 a, v4 b, v4 c, v4 d) { return add(mulQ31(a, b), mulQ31(c, d)); }
inline void cmulQ31(v4 r, v4 i, v4 c, v4 s, v4 &re, v4 &im) {
    for (int k = 0; k < 4; ++k) {
        const armComplex32 p = armQ31CMulRound({r.l[k], i.l[k]}, {c.l[k], s.l[k]});
        re.l[k] = p.re;
        im.l[k] = p.im;
    }
}
inline v4 halvingAddRound(v4 a, v4 b) { return lanes(a, b, armHalvingAddRound); }
inline v4 roundShiftRight(v4 x, int n) {
    for (auto &v : x.l) v = armRoundShiftRight(v, n);
    return x;
}
inline v4 satAdd(v4 a, v4 b) { return lanes(a, b, armSatAdd); }
inline v4 satShiftLeft3(v4 x) {
    for (auto &v : x.l) v = armSatShiftLeft(v, 3);
    return x;
}
inline v4 min(v4 a, v4 b) { return lanes(a, b, [](int32_t x, int32_t y) { return x < y ? x : y; }); }
inline v4 max(v4 a, v4 b) { return lanes(a, b, [](int32_t x, int32_t y) { return x > y ? x : y; }); }
inline v4 reverse(v4 a) { return {{a.l[3], a.l[2], a.l[1], a.l[0]}}; }
inline void zip(v4 a, v4 b, v4 &lo, v4 &hi) {
    lo = {{a.l[0], b.l[0], a.l[1], b.l[1]}};
    hi = {{a.l[2], b.l[2], a.l[3], b.l[3]}};
}
inline void load2(const int32_t *p, v4 &re, v4 &im) {
    re = {{p[0], p[2], p[4], p[6]}};
    im = {{p[1], p[3], p[5], p[7]}};
}
inline void store2(int32_t *p, v4 re, v4 im) {
    for (int k = 0; k < 4; ++k) {
        p[2 * k] = re.l[k];
        p[2 * k + 1] = im.l[k];
    }
}
inline void load4(const int32_t *p, v4 &v0, v4 &v1, v4 &v2, v4 &v3) {
    v0 = {{p[0], p[4], p[8], p[12]}};
    v1 = {{p[1], p[5], p[9], p[13]}};
    v2 = {{p[2], p[6], p[10], p[14]}};
    v3 = {{p[3], p[7], p[11], p[15]}};
}
inline void gather2(const int32_t *p0, const int32_t *p1, const int32_t *p2, const int32_t *p3, v4 &re, v4 &im) {
    re = {{p0[0], p1[0], p2[0], p3[0]}};
    im = {{p0[1], p1[1], p2[1], p3[1]}};
}
inline void transpose(v4 &a, v4 &b, v4 &c, v4 &d) {
    const v4 A = a, B = b, C = c, D = d;
    a = {{A.l[0], B.l[0], C.l[0], D.l[0]}};
    b = {{A.l[1], B.l[1], C.l[1], D.l[1]}};
    c = {{A.l[2], B.l[2], C.l[2], D.l[2]}};
    d = {{A.l[3], B.l[3], C.l[3], D.l[3]}};
}

#endif

// Complex values split into real and imaginary lanes, with the wrapping
// complex sums of the butterflies.
struct cv4 {
    v4 re, im;
};
inline cv4 cload(const int32_t *p) {
    cv4 c;
    load2(p, c.re, c.im);
    return c;
}
inline void cstore(int32_t *p, cv4 c) { store2(p, c.re, c.im); }
inline cv4 cadd(cv4 x, cv4 y) { return {add(x.re, y.re), add(x.im, y.im)}; }
inline cv4 csub(cv4 x, cv4 y) { return {sub(x.re, y.re), sub(x.im, y.im)}; }
// x + j*y = (x.re - y.im, x.im + y.re).
inline cv4 caddj(cv4 x, cv4 y) { return {sub(x.re, y.im), add(x.im, y.re)}; }
// x - j*y = (x.re + y.im, x.im - y.re).
inline cv4 csubj(cv4 x, cv4 y) { return {add(x.re, y.im), sub(x.im, y.re)}; }
inline cv4 cmul(cv4 x, cv4 w) {
    cv4 r;
    cmulQ31(x.re, x.im, w.re, w.im, r.re, r.im);
    return r;
}
// cmul where w holds the same value in both lanes of each 64-bit pair (a
// twiddle shared by lane pairs).
inline cv4 cmulPairedW(cv4 x, cv4 w) {
#if defined(AACD_VEC4_SSE2)
    cv4 r;
    cmulQ31<true>(x.re, x.im, w.re, w.im, r.re, r.im);
    return r;
#else
    return cmul(x, w);
#endif
}

#if defined(AACD_VEC4_NEON)
// Hides the four pointers from the optimiser here, so that each stays a
// pointer of its own that post-indexed loads and stores walk: GCC would fold
// them into one index with offsets, an add per structure load or store.
template <typename T> inline void keepWalking(T *&a, T *&b, T *&c, T *&d) {
    asm("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
}
#endif

#if defined(AACD_VEC4_NEON)
// cstore by a zip and two plain stores, where GCC would move the register
// pairs of the structure stores through the stack.
inline void cstoreZipped(int32_t *p, cv4 c) {
    const int32x4x2_t z = vzipq_s32(c.re, c.im);
    vst1q_s32(p, z.val[0]);
    vst1q_s32(p + 4, z.val[1]);
}

// cmul by one twiddle (cos, sin) for all four lanes: the products by
// element need no broadcast registers.
inline cv4 cmulByElement(cv4 x, int32x2_t w) {
#if defined(__aarch64__)
    const auto mulHi = [](v4 a, int32x2_t b, auto lane) { return vmull_high_lane_s32(a, b, decltype(lane)::value); };
    const auto mlsHi = [](int64x2_t acc, v4 a, int32x2_t b, auto lane) {
        return vmlsl_high_lane_s32(acc, a, b, decltype(lane)::value);
    };
    const auto mlaHi = [](int64x2_t acc, v4 a, int32x2_t b, auto lane) {
        return vmlal_high_lane_s32(acc, a, b, decltype(lane)::value);
    };
    const auto narrow = [](int64x2_t lo, int64x2_t hi) { return vrshrn_high_n_s64(vrshrn_n_s64(lo, 31), hi, 31); };
#else
    const auto mulHi = [](v4 a, int32x2_t b, auto lane) {
        return vmull_lane_s32(vget_high_s32(a), b, decltype(lane)::value);
    };
    const auto mlsHi = [](int64x2_t acc, v4 a, int32x2_t b, auto lane) {
        return vmlsl_lane_s32(acc, vget_high_s32(a), b, decltype(lane)::value);
    };
    const auto mlaHi = [](int64x2_t acc, v4 a, int32x2_t b, auto lane) {
        return vmlal_lane_s32(acc, vget_high_s32(a), b, decltype(lane)::value);
    };
    const auto narrow = [](int64x2_t lo, int64x2_t hi) { return vcombine_s32(vrshrn_n_s64(lo, 31), vrshrn_n_s64(hi, 31)); };
#endif
    using Cos = std::integral_constant<int, 0>;
    using Sin = std::integral_constant<int, 1>;
    cv4 r;
    int64x2_t lo = vmlsl_lane_s32(vmull_lane_s32(vget_low_s32(x.re), w, 0), vget_low_s32(x.im), w, 1);
    int64x2_t hi = mlsHi(mulHi(x.re, w, Cos{}), x.im, w, Sin{});
    r.re = narrow(lo, hi);
    lo = vmlal_lane_s32(vmull_lane_s32(vget_low_s32(x.im), w, 0), vget_low_s32(x.re), w, 1);
    hi = mlaHi(mulHi(x.im, w, Cos{}), x.re, w, Sin{});
    r.im = narrow(lo, hi);
    return r;
}
#endif

} // namespace vec4
AACD_KERNEL_END

#endif
