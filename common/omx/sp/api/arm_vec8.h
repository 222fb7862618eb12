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

inline v8 dup(int32_t x) { return _mm256_set1_epi32(x); }
inline v8 add(v8 a, v8 b) { return _mm256_add_epi32(a, b); }
inline v8 sub(v8 a, v8 b) { return _mm256_sub_epi32(a, b); }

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
// armQ31CMulRound per lane; the 64-bit sums wrap as in the scalar code.
inline void cmulQ31(v8 r, v8 i, v8 c, v8 s, v8 &re, v8 &im) {
    using namespace detail;
    const __m256i ro = odd(r), io = odd(i), co = odd(c), so = odd(s);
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

} // namespace vec8
AACD_KERNEL_END

#endif
