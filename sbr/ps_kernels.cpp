// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of parametric stereo on vectors, one band per lane (four
// lanes, eight on AVX2): the all-pass chain of the decorrelator, its
// transient gains, the detector and the energies they follow, and the stereo mixing with its matrices interpolated. Each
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

// armSatSub(a, b) per lane for b never -2^31 (negating it is exact).
#if defined(AACD_VEC4_NEON) && !defined(AACD_KERNEL_AVX2)
inline vec satSubExact(vec a, vec b) { return vqsubq_s32(a, b); }
#else
inline vec satSubExact(vec a, vec b) { return lanes::satAdd(a, lanes::neg(b)); }
#endif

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
#elif defined(AACD_VEC4_NEON) && defined(__aarch64__)
// The upper lanes through the *2 forms (smull2, shrn2).
inline vec lerpQ30(vec start, vec step, int32_t frac) {
    const int32x4_t f = vdupq_n_s32(frac);
    const int32x2_t lo = vshrn_n_s64(vmull_s32(vget_low_s32(step), vget_low_s32(f)), 30);
    return vaddq_s32(start, vshrn_high_n_s64(lo, vmull_high_s32(step, f), 30));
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

// (x g + 2^29) >> 30 per lane for a gain g in 0..2^30 (the result fits: no
// saturation): the low word of bits 30..61 of each rounded 64-bit product.
#if defined(AACD_KERNEL_AVX2)
inline vec scaleQ30(vec x, vec g) {
    const __m256i r = _mm256_set1_epi64x(1 << 29);
    const __m256i e = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(x, g), r), 30);
    const __m256i o = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(g, 32));
    return _mm256_blend_epi32(e, _mm256_slli_epi64(_mm256_add_epi64(o, r), 2), 0xAA);
}
#elif defined(AACD_VEC4_SSE2) && defined(AACD_KERNEL_SSE41)
inline vec scaleQ30(vec x, vec g) {
    const __m128i r = _mm_set1_epi64x(1 << 29);
    const __m128i e = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(x, g), r), 30);
    const __m128i o = _mm_mul_epi32(_mm_srli_epi64(x, 32), _mm_srli_epi64(g, 32));
    return _mm_blend_epi16(e, _mm_slli_epi64(_mm_add_epi64(o, r), 2), 0xCC);
}
#elif defined(AACD_VEC4_SSE2)
// Unsigned products of x + 2^31 (g is not negative): they exceed the signed
// ones by 2^31 g, exactly 2 g after the shift.
inline vec scaleQ30(vec x, vec g) {
    const __m128i r = _mm_set1_epi64x(1 << 29), u = _mm_xor_si128(x, _mm_set1_epi32(INT32_MIN));
    const __m128i e = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(u, g), r), 30);
    const __m128i o = _mm_mul_epu32(_mm_srli_epi64(u, 32), _mm_srli_epi64(g, 32));
    const __m128i lowWords = _mm_set1_epi64x(0xFFFFFFFF);
    const __m128i s = _mm_or_si128(_mm_and_si128(lowWords, e), _mm_andnot_si128(lowWords, _mm_slli_epi64(_mm_add_epi64(o, r), 2)));
    return _mm_sub_epi32(s, _mm_add_epi32(g, g));
}
#elif defined(AACD_VEC4_NEON)
inline vec scaleQ30(vec x, vec g) {
    const int32x2_t lo = vrshrn_n_s64(vmull_s32(vget_low_s32(x), vget_low_s32(g)), 30);
    const int32x2_t hi = vrshrn_n_s64(vmull_s32(vget_high_s32(x), vget_high_s32(g)), 30);
    return vcombine_s32(lo, hi);
}
#else
inline vec scaleQ30(vec x, vec g) {
    for (int k = 0; k < 4; ++k) x.l[k] = low32((static_cast<int64_t>(x.l[k]) * g.l[k] + (1 << 29)) >> 30);
    return x;
}
#endif

// (re^2 + im^2) >> kPsPowerShift of bands k..k+3 into e[k..k+3]. The sum of the
// two squares reaches 2^63 (both parts -2^31): it is formed modulo 2^64 and
// read as unsigned.
#if defined(AACD_KERNEL_AVX2)
inline void energies4(const int32_t *re, const int32_t *im, int k, uint64_t *e) {
    const __m256i r = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(re + k)));
    const __m256i i = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(im + k)));
    const __m256i sum = _mm256_add_epi64(_mm256_mul_epi32(r, r), _mm256_mul_epi32(i, i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(e + k), _mm256_srli_epi64(sum, sbr::kPsPowerShift));
}
#elif defined(AACD_VEC4_SSE2)
// Squares of the even lanes, then of the odd ones. SSE2 multiplies unsigned
// words only, so it squares magnitudes (that of -2^31 is 2^31, exact unsigned).
#if defined(AACD_KERNEL_SSE41)
inline __m128i squaresEven(__m128i x) { return _mm_mul_epi32(x, x); }
inline __m128i magnitude(__m128i x) { return x; }
#else
inline __m128i squaresEven(__m128i x) { return _mm_mul_epu32(x, x); }
inline __m128i magnitude(__m128i x) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
}
#endif
inline void energies4(const int32_t *re, const int32_t *im, int k, uint64_t *e) {
    const __m128i r = magnitude(_mm_loadu_si128(reinterpret_cast<const __m128i *>(re + k)));
    const __m128i i = magnitude(_mm_loadu_si128(reinterpret_cast<const __m128i *>(im + k)));
    const __m128i even = _mm_srli_epi64(_mm_add_epi64(squaresEven(r), squaresEven(i)), sbr::kPsPowerShift);
    const __m128i odd = _mm_srli_epi64(
        _mm_add_epi64(squaresEven(_mm_srli_epi64(r, 32)), squaresEven(_mm_srli_epi64(i, 32))), sbr::kPsPowerShift);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(e + k), _mm_unpacklo_epi64(even, odd));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(e + k + 2), _mm_unpackhi_epi64(even, odd));
}
#elif defined(AACD_VEC4_NEON)
inline uint64x2_t energies2(int32x2_t r, int32x2_t i) {
    return vshrq_n_u64(vreinterpretq_u64_s64(vmlal_s32(vmull_s32(r, r), i, i)), sbr::kPsPowerShift);
}
inline void energies4(const int32_t *re, const int32_t *im, int k, uint64_t *e) {
    const int32x4_t r = vld1q_s32(re + k), i = vld1q_s32(im + k);
    vst1q_u64(e + k, energies2(vget_low_s32(r), vget_low_s32(i)));
    vst1q_u64(e + k + 2, energies2(vget_high_s32(r), vget_high_s32(i)));
}
#else
inline void energies4(const int32_t *re, const int32_t *im, int k, uint64_t *e) {
    for (int j = k; j < k + 4; ++j)
        e[j] = (static_cast<uint64_t>(static_cast<int64_t>(re[j]) * re[j]) +
                static_cast<uint64_t>(static_cast<int64_t>(im[j]) * im[j])) >>
               sbr::kPsPowerShift;
}
#endif

// One slot of the transient detector on bands i..i+3 (see psDetect). Every
// value stays below 2^62, so signed 64-bit comparisons order them.
#if defined(AACD_KERNEL_AVX2)
inline __m256i load64(const uint64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store64(uint64_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
// (3 old + add) >> kPsSmoothShift
inline __m256i smooth(__m256i old, __m256i add) {
    return _mm256_srli_epi64(_mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(old, 1), old), add),
                             sbr::kPsSmoothShift);
}
inline void detect4(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                    uint64_t *excess, int i) {
    const __m256i decay = _mm256_set1_epi64x(sbr::kPsPeakDecayQ32);
    const __m256i p = load64(power + i), x = load64(peak + i);
    const __m256i decayed = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), decay),
                                             _mm256_srli_epi64(_mm256_mul_epu32(x, decay), 32));
    const __m256i top = _mm256_blendv_epi8(p, decayed, _mm256_cmpgt_epi64(decayed, p));
    const __m256i d = smooth(load64(peakDiffSmooth + i), _mm256_sub_epi64(top, p));
    store64(peak + i, top);
    store64(powerSmooth + i, smooth(load64(powerSmooth + i), p));
    store64(peakDiffSmooth + i, d);
    store64(excess + i, _mm256_add_epi64(d, _mm256_srli_epi64(d, 1)));
}
#elif defined(AACD_VEC4_SSE2)
// Two bands a step; SSE2 has no 64-bit comparison, so the larger value comes
// from the sign of the difference.
inline __m128i load64(const uint64_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store64(uint64_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
inline __m128i smooth(__m128i old, __m128i add) {
    return _mm_srli_epi64(_mm_add_epi64(_mm_add_epi64(_mm_slli_epi64(old, 1), old), add), sbr::kPsSmoothShift);
}
inline void detect2(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                    uint64_t *excess, int i) {
    const __m128i decay = _mm_set1_epi64x(sbr::kPsPeakDecayQ32);
    const __m128i p = load64(power + i), x = load64(peak + i);
    const __m128i decayed =
        _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), decay), _mm_srli_epi64(_mm_mul_epu32(x, decay), 32));
    const __m128i below = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi64(decayed, p), 31), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i top = _mm_or_si128(_mm_and_si128(below, p), _mm_andnot_si128(below, decayed));
    const __m128i d = smooth(load64(peakDiffSmooth + i), _mm_sub_epi64(top, p));
    store64(peak + i, top);
    store64(powerSmooth + i, smooth(load64(powerSmooth + i), p));
    store64(peakDiffSmooth + i, d);
    store64(excess + i, _mm_add_epi64(d, _mm_srli_epi64(d, 1)));
}
inline void detect4(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                    uint64_t *excess, int i) {
    detect2(peak, powerSmooth, peakDiffSmooth, power, excess, i);
    detect2(peak, powerSmooth, peakDiffSmooth, power, excess, i + 2);
}
#elif defined(AACD_VEC4_NEON)
// Two bands a step; the larger of two values as b + (a - b saturated at 0),
// as 32-bit ARM has no 64-bit comparison.
inline uint64x2_t smooth(uint64x2_t old, uint64x2_t add) {
    return vshrq_n_u64(vaddq_u64(vaddq_u64(vshlq_n_u64(old, 1), old), add), sbr::kPsSmoothShift);
}
inline void detect2(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                    uint64_t *excess, int i) {
    const uint32x2_t decay = vdup_n_u32(sbr::kPsPeakDecayQ32);
    const uint64x2_t p = vld1q_u64(power + i), x = vld1q_u64(peak + i);
    const uint64x2_t decayed =
        vsraq_n_u64(vmull_u32(vshrn_n_u64(x, 32), decay), vmull_u32(vmovn_u64(x), decay), 32);
    const uint64x2_t top = vaddq_u64(p, vqsubq_u64(decayed, p));
    const uint64x2_t d = smooth(vld1q_u64(peakDiffSmooth + i), vsubq_u64(top, p));
    vst1q_u64(peak + i, top);
    vst1q_u64(powerSmooth + i, smooth(vld1q_u64(powerSmooth + i), p));
    vst1q_u64(peakDiffSmooth + i, d);
    vst1q_u64(excess + i, vsraq_n_u64(d, d, 1));
}
inline void detect4(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                    uint64_t *excess, int i) {
    detect2(peak, powerSmooth, peakDiffSmooth, power, excess, i);
    detect2(peak, powerSmooth, peakDiffSmooth, power, excess, i + 2);
}
#else
inline void detect4(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
                    uint64_t *excess, int i) {
    for (int j = i; j < i + 4; ++j) {
        const uint64_t x = peak[j], p = power[j];
        const uint64_t decayed = (x >> 32) * sbr::kPsPeakDecayQ32 + (((x & 0xFFFFFFFFu) * sbr::kPsPeakDecayQ32) >> 32);
        const uint64_t top = decayed > p ? decayed : p;
        peak[j] = top;
        powerSmooth[j] = (3 * powerSmooth[j] + p) >> sbr::kPsSmoothShift;
        peakDiffSmooth[j] = (3 * peakDiffSmooth[j] + (top - p)) >> sbr::kPsSmoothShift;
        excess[j] = peakDiffSmooth[j] + (peakDiffSmooth[j] >> 1);
    }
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
            // so the difference is armSatSub.
            v dr, di;
            cmulQ31(load(linkRe[m] + k), load(linkIm[m] + k), load(kPsLinkFract[m][0] + k),
                    load(kPsLinkFract[m][1] + k), dr, di);
            const v a = load(kPsLinkGain[m] + k);
            // a is never -2^31, so no product saturates.
            const v yr = psk::satSubExact(dr, mulQ31NoSat(a, xr)), yi = psk::satSubExact(di, mulQ31NoSat(a, xi));
            store(linkRe[m] + k, satAdd(xr, mulQ31NoSat(a, yr)));
            store(linkIm[m] + k, satAdd(xi, mulQ31NoSat(a, yi)));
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

void psScale(const int32_t *gains, const int32_t *xRe, const int32_t *xIm, int lanes, int32_t *outRe,
             int32_t *outIm) {
    using namespace psk::lanes;
    using v = psk::vec;
    using psk::scaleQ30;
    for (int k = 0; k < lanes; k += psk::kStep) {
        const v g = load(gains + k);
        store(outRe + k, scaleQ30(load(xRe + k), g));
        store(outIm + k, scaleQ30(load(xIm + k), g));
    }
}

void psEnergies(const int32_t *re, const int32_t *im, int lanes, uint64_t *energies) {
    for (int k = 0; k < lanes; k += 4) psk::energies4(re, im, k, energies);
}

void psDetect(uint64_t *peak, uint64_t *powerSmooth, uint64_t *peakDiffSmooth, const uint64_t *power,
              uint64_t *excess) {
    for (int i = 0; i < sbr::kPsParBands; i += 4) psk::detect4(peak, powerSmooth, peakDiffSmooth, power, excess, i);
}

AACD_KERNEL_END
