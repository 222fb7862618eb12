// SPDX-License-Identifier: BSD-2-Clause
// Eight-lane signed 32-bit vectors (AVX2) for the FFT stages of the avx2
// kernel path. As in arm_vec4.h each operation computes, lane by lane, the
// primitive of arm_fixed.h it names.
//
// Complex data is kept split. cload/cstore work on eight interleaved complex
// values: the lanes hold them in the order 0 1 4 5 2 3 6 7, which cstore
// undoes, so only lane-wise arithmetic may run in between.
#ifndef AACD_ARM_VEC8_H
#define AACD_ARM_VEC8_H

#include <immintrin.h>

#include <cstdint>

#include "common/omx/sp/api/kernel_path.h"

AACD_KERNEL_BEGIN
namespace vec8 {

using v8 = __m256i;

inline v8 load(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store(int32_t *p, v8 v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
inline v8 dup(int32_t x) { return _mm256_set1_epi32(x); }
// lo in lanes 0..3, hi in lanes 4..7.
inline v8 combine(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }
// The same four lanes in both halves.
inline v8 twice(__m128i v) { return _mm256_broadcastsi128_si256(v); }
inline __m128i lowHalf(v8 v) { return _mm256_castsi256_si128(v); }
inline __m128i highHalf(v8 v) { return _mm256_extracti128_si256(v, 1); }
inline v8 min(v8 a, v8 b) { return _mm256_min_epi32(a, b); }
inline v8 max(v8 a, v8 b) { return _mm256_max_epi32(a, b); }
inline v8 add(v8 a, v8 b) { return _mm256_add_epi32(a, b); }
inline v8 sub(v8 a, v8 b) { return _mm256_sub_epi32(a, b); }
inline v8 neg(v8 a) { return _mm256_sub_epi32(_mm256_setzero_si256(), a); }

namespace detail {
inline __m256i odd(__m256i a) { return _mm256_srli_epi64(a, 32); }
inline __m256i round30() { return _mm256_set1_epi64x(INT64_C(1) << 30); }
// Bits 31..62 of the qwords x + 2^30: in the low word of each qword, and in
// the high word (shifted left by one instead).
inline __m256i roundLow(__m256i x) { return _mm256_srli_epi64(_mm256_add_epi64(x, round30()), 31); }
inline __m256i roundHighWord(__m256i x) { return _mm256_slli_epi64(_mm256_add_epi64(x, round30()), 1); }
// Even lanes of e and odd lanes of o.
inline __m256i blendOdd(__m256i e, __m256i o) { return _mm256_blend_epi32(e, o, 0xAA); }
} // namespace detail

// armQ31MulRound per lane when a and b are never both -2^31.
inline v8 mulQ31NoSat(v8 a, v8 b) {
    using namespace detail;
    return blendOdd(roundLow(_mm256_mul_epi32(a, b)), roundHighWord(_mm256_mul_epi32(odd(a), odd(b))));
}
// armQ31MulRound(a, b) -/+ armQ31MulRound(c, d), each product rounded alone,
// the sum wrapping word by word before the lanes are merged.
inline v8 mulQ31SubNoSat(v8 a, v8 b, v8 c, v8 d) {
    using namespace detail;
    const __m256i e = _mm256_sub_epi32(roundLow(_mm256_mul_epi32(a, b)), roundLow(_mm256_mul_epi32(c, d)));
    const __m256i o = _mm256_sub_epi32(roundHighWord(_mm256_mul_epi32(odd(a), odd(b))),
                                       roundHighWord(_mm256_mul_epi32(odd(c), odd(d))));
    return blendOdd(e, o);
}
inline v8 mulQ31AddNoSat(v8 a, v8 b, v8 c, v8 d) {
    using namespace detail;
    const __m256i e = _mm256_add_epi32(roundLow(_mm256_mul_epi32(a, b)), roundLow(_mm256_mul_epi32(c, d)));
    const __m256i o = _mm256_add_epi32(roundHighWord(_mm256_mul_epi32(odd(a), odd(b))),
                                       roundHighWord(_mm256_mul_epi32(odd(c), odd(d))));
    return blendOdd(e, o);
}
// armQ31MulRound per lane: the only product that saturates, (-2^31)^2, is the
// only one whose wrapped result is -2^31.
inline v8 mulQ31(v8 a, v8 b) {
    const __m256i r = mulQ31NoSat(a, b);
    return _mm256_xor_si256(r, _mm256_cmpeq_epi32(r, _mm256_set1_epi32(INT32_MIN)));
}
// armHalvingAddRound per lane: (a >> 1) + (b >> 1) + ((a | b) & 1).
inline v8 halvingAddRound(v8 a, v8 b) {
    const __m256i carry = _mm256_and_si256(_mm256_or_si256(a, b), _mm256_set1_epi32(1));
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 1), _mm256_srai_epi32(b, 1)), carry);
}
// armRoundShiftRight(x, n) per lane, n in 1..31: (x >> n) + bit n-1 of x.
inline v8 roundShiftRight(v8 x, int n) {
    const __m256i bit = _mm256_and_si256(_mm256_sra_epi32(x, _mm_cvtsi32_si128(n - 1)), _mm256_set1_epi32(1));
    return _mm256_add_epi32(_mm256_sra_epi32(x, _mm_cvtsi32_si128(n)), bit);
}
// armRoundShiftRight(x, n) per lane for a shift n in 2..31 fixed before a
// loop: ((x >> (n - 1)) + 1) >> 1, the same value in one step fewer (x >> (n - 1)
// stays below 2^30, so the increment cannot wrap).
struct RoundShift {
    __m128i nMinus1;
    explicit RoundShift(int n) : nMinus1(_mm_cvtsi32_si128(n - 1)) {}
    v8 operator()(v8 x) const {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_sra_epi32(x, nMinus1), _mm256_set1_epi32(1)), 1);
    }
};
// a where mask is all ones, else b.
inline v8 select(v8 mask, v8 a, v8 b) { return _mm256_blendv_epi8(b, a, mask); }
// armSatAdd per lane: the wrapped sum, or the limit of a's sign where a and b
// share a sign that the sum does not.
inline v8 satAdd(v8 a, v8 b) {
    const __m256i s = _mm256_add_epi32(a, b);
    const __m256i over = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)), 31);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return select(over, limit, s);
}
// armSatShiftLeft(x, 3) per lane.
inline v8 satShiftLeft3(v8 x) {
    const __m256i over = _mm256_or_si256(_mm256_cmpgt_epi32(x, _mm256_set1_epi32((1 << 28) - 1)),
                                         _mm256_cmpgt_epi32(_mm256_set1_epi32(-(1 << 28)), x));
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(INT32_MAX));
    return select(over, limit, _mm256_slli_epi32(x, 3));
}
// Lanes in reverse order. On cload's lane order this maps the values of a run
// to those of the run read backwards, in the same order.
inline v8 reverse(v8 a) { return _mm256_permutevar8x32_epi32(a, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
// Two runs a, b in cload's lane order, interleaved: lo = (a0, b0, .. a3, b3),
// hi = (a4, b4, .. a7, b7), each in natural order.
inline void zip(v8 a, v8 b, v8 &lo, v8 &hi) {
    lo = _mm256_unpacklo_epi32(a, b);
    hi = _mm256_unpackhi_epi32(a, b);
}
// 8x8 transpose: afterwards r[i] holds word i of each old r[j] in lane j.
inline void transpose(v8 r[8]) {
    __m256i t[8], u[8];
    for (int j = 0; j < 8; j += 2) {
        t[j] = _mm256_unpacklo_epi32(r[j], r[j + 1]);     // words 0, 1 | 4, 5 of rows j, j + 1
        t[j + 1] = _mm256_unpackhi_epi32(r[j], r[j + 1]); // words 2, 3 | 6, 7
    }
    for (int j = 0; j < 8; j += 4) {
        u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);         // word 0 | 4 of rows j..j+3
        u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);     // word 1 | 5
        u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]); // word 2 | 6
        u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]); // word 3 | 7
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}
// armQ31CMulRound per lane; the 64-bit sums wrap as in the scalar code.
// PairedW: c and s hold the same value in both lanes of each 64-bit pair
// (twiddles shared by lane pairs), so the odd products can read the even copy.
template <bool PairedW = false> inline void cmulQ31(v8 r, v8 i, v8 c, v8 s, v8 &re, v8 &im) {
    using namespace detail;
    const __m256i ro = odd(r), io = odd(i), co = PairedW ? c : odd(c), so = PairedW ? s : odd(s);
    const __m256i reE = _mm256_sub_epi64(_mm256_mul_epi32(r, c), _mm256_mul_epi32(i, s));
    const __m256i reO = _mm256_sub_epi64(_mm256_mul_epi32(ro, co), _mm256_mul_epi32(io, so));
    const __m256i imE = _mm256_add_epi64(_mm256_mul_epi32(i, c), _mm256_mul_epi32(r, s));
    const __m256i imO = _mm256_add_epi64(_mm256_mul_epi32(io, co), _mm256_mul_epi32(ro, so));
    re = blendOdd(roundLow(reE), roundHighWord(reO));
    im = blendOdd(roundLow(imE), roundHighWord(imO));
}

struct cv8 {
    v8 re, im;
};
inline cv8 cload(const int32_t *p) {
    const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 8)));
    return {_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}
// Four complex values from a and four from b, in the lanes cload would give
// them if b followed a.
inline cv8 cloadHalves(const int32_t *a, const int32_t *b) {
    const __m256 x = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a)));
    const __m256 y = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b)));
    return {_mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)))};
}
// The eight complex values at p, p + step, .. p + 7 step words, in cload's
// lane order.
inline cv8 cloadStrided(const int32_t *p, int32_t step) {
    auto two = [&](int i) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i * step));
        return _mm_unpacklo_epi64(a, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + (i + 1) * step)));
    };
    const __m256 x = _mm256_castsi256_ps(combine(two(0), two(2)));
    const __m256 y = _mm256_castsi256_ps(combine(two(4), two(6)));
    return {_mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)))};
}
inline void cstore(int32_t *p, cv8 c) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_unpacklo_epi32(c.re, c.im));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 8), _mm256_unpackhi_epi32(c.re, c.im));
}
inline cv8 cadd(cv8 x, cv8 y) { return {add(x.re, y.re), add(x.im, y.im)}; }
inline cv8 csub(cv8 x, cv8 y) { return {sub(x.re, y.re), sub(x.im, y.im)}; }
inline cv8 caddj(cv8 x, cv8 y) { return {sub(x.re, y.im), add(x.im, y.re)}; }
inline cv8 csubj(cv8 x, cv8 y) { return {add(x.re, y.im), sub(x.im, y.re)}; }
inline cv8 cmul(cv8 x, cv8 w) {
    cv8 r;
    cmulQ31(x.re, x.im, w.re, w.im, r.re, r.im);
    return r;
}
inline cv8 cmulPairedW(cv8 x, cv8 w) {
    cv8 r;
    cmulQ31<true>(x.re, x.im, w.re, w.im, r.re, r.im);
    return r;
}

} // namespace vec8
AACD_KERNEL_END

#endif
