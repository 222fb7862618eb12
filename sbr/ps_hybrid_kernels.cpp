// SPDX-License-Identifier: BSD-2-Clause
// The hybrid analysis filters of one frame (sbr/ps_stages.h, psHybrid),
// built once per kernel path (sbr/sbr_kernel_sources.h). Every path forms
// the same exact 64-bit sums of 32x32-bit products and rounds them once, so
// all give the plain path's bits: on AVX2 and NEON several output slots at a
// time, one per 64-bit lane, over all 13 taps (on NEON one filter at a time
// over the frame); elsewhere slot by slot on the symmetry of the prototypes
// (half the products).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/omx/sp/api/arm_fixed.h"
#include "common/omx/sp/api/kernel_path.h"
#if defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
#elif defined(__ARM_NEON) && !defined(AACD_KERNEL_PLAIN)
#include <arm_neon.h>
#define AACD_PS_HYBRID_NEON 1
#endif
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

AACD_KERNEL_BEGIN

namespace psh {

constexpr int kTaps = sbr::kPsFilterTaps;
constexpr int kCentre = kTaps / 2;
constexpr int kSlots = sbr::kQmfSlots;

inline int32_t roundQ31(int64_t acc) { return sat32((acc + (INT64_C(1) << 30)) >> 31); }

#if defined(AACD_KERNEL_AVX2)
// Lanes of output slots: acc holds one 64-bit sum per slot, in the samples
// of those slots at one tap.
constexpr int kLanes = 4;
using acc = __m256i;
using in = __m256i;
inline acc zero() { return _mm256_setzero_si256(); }
inline in samples(const int32_t *p) { return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
inline acc mac(acc a, in x, int32_t c) { return _mm256_add_epi64(a, _mm256_mul_epi32(x, _mm256_set1_epi32(c))); }
inline acc add(acc a, acc b) { return _mm256_add_epi64(a, b); }
inline acc sub(acc a, acc b) { return _mm256_sub_epi64(a, b); }
// roundQ31 per lane: the rounded sum limited to [-2^62, 2^62 - 1], where its
// bits 31..62 are the saturated result.
inline void storeRounded(int32_t *p, acc a) {
    const __m256i hi = _mm256_set1_epi64x((INT64_C(1) << 62) - 1), lo = _mm256_set1_epi64x(-(INT64_C(1) << 62));
    __m256i r = _mm256_add_epi64(a, _mm256_set1_epi64x(INT64_C(1) << 30));
    r = _mm256_blendv_epi8(r, hi, _mm256_cmpgt_epi64(r, hi));
    r = _mm256_blendv_epi8(r, lo, _mm256_cmpgt_epi64(lo, r));
    r = _mm256_permutevar8x32_epi32(_mm256_srli_epi64(r, 31), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(r));
}

// Output slots t..t+kLanes-1 of band 0: for filter pairs {hr, hi} and
// {hr, -hi} the cosine sums P and the sine sums Q, re = P -/+ Q(im part),
// im = P(im) +/- Q(re part).
inline void band0Lanes(const int32_t *xr, const int32_t *xi, int t, int32_t (*outRe)[kSlots],
                       int32_t (*outIm)[kSlots]) {
    using namespace sbr;
    in r[kTaps], i[kTaps];
    for (int n = 0; n < kTaps; ++n) r[n] = samples(xr + t + kTaps - 1 - n), i[n] = samples(xi + t + kTaps - 1 - n);
    for (int q = 0; q < 2; ++q) {
        acc pr = zero(), pi = zero(), qr = zero(), qi = zero();
        for (int n = 0; n < kTaps; ++n) {
            pr = mac(pr, r[n], kPsHybrid8Re[q][n]);
            pi = mac(pi, i[n], kPsHybrid8Re[q][n]);
            qr = mac(qr, i[n], kPsHybrid8Im[q][n]);
            qi = mac(qi, r[n], kPsHybrid8Im[q][n]);
        }
        storeRounded(outRe[q] + t, sub(pr, qr));
        storeRounded(outIm[q] + t, add(pi, qi));
        storeRounded(outRe[3 - q] + t, add(pr, qr));
        storeRounded(outIm[3 - q] + t, sub(pi, qi));
    }
    for (int q = 4; q < 6; ++q) {
        acc pr = zero(), pi = zero();
        for (int n = 0; n < kTaps; ++n) {
            pr = mac(pr, r[n], kPsHybrid8Re[q][n]);
            pi = mac(pi, i[n], kPsHybrid8Re[q][n]);
        }
        storeRounded(outRe[q] + t, pr);
        storeRounded(outIm[q] + t, pi);
    }
}

// The low-pass of band 1 or 2 for output slots t..t+kLanes-1.
inline void lowPassLanes(const int32_t *xr, const int32_t *xi, int t, int32_t *lowRe, int32_t *lowIm) {
    acc pr = zero(), pi = zero();
    for (int n = 0; n < kTaps; ++n) {
        pr = mac(pr, samples(xr + t + kTaps - 1 - n), sbr::kPsHybrid2[n]);
        pi = mac(pi, samples(xi + t + kTaps - 1 - n), sbr::kPsHybrid2[n]);
    }
    storeRounded(lowRe + t, pr);
    storeRounded(lowIm + t, pi);
}

inline void band0(const int32_t *xr, const int32_t *xi, int32_t (*outRe)[kSlots], int32_t (*outIm)[kSlots]) {
    for (int t = 0; t < kSlots; t += kLanes) band0Lanes(xr, xi, t, outRe, outIm);
}
inline void lowPass(const int32_t *xr, const int32_t *xi, int32_t *lowRe, int32_t *lowIm) {
    for (int t = 0; t < kSlots; t += kLanes) lowPassLanes(xr, xi, t, lowRe, lowIm);
}

#elif defined(AACD_PS_HYBRID_NEON)
// Two output slots per step, one per 64-bit lane. Each filter runs over the
// whole frame with its taps held in vector lanes (loaded once per frame) and
// the samples loaded tap by tap: holding a step's 26 samples instead, with
// each coefficient moved into a register of its own, spilled on 32-bit ARM.
constexpr int kLanes = 2;
struct Taps {
    int32x4_t q[4];  // taps 0..12 in lane order, the rest zero
};
inline Taps loadTaps(const int32_t *h) {
    return {{vld1q_s32(h), vld1q_s32(h + 4), vld1q_s32(h + 8), vsetq_lane_s32(h[12], vdupq_n_s32(0), 0)}};
}
// a + x h[N] per lane, the coefficient read from its lane.
template <int N> inline int64x2_t macTap(int64x2_t a, int32x2_t x, const Taps &h) {
    const int32x4_t q = h.q[N / 4];
    if constexpr (N % 4 < 2) return vmlal_lane_s32(a, x, vget_low_s32(q), N % 2);
    else return vmlal_lane_s32(a, x, vget_high_s32(q), N % 2);
}
inline void storeRounded(int32_t *p, int64x2_t a) { vst1_s32(p, vqrshrn_n_s64(a, 31)); }

// The sums of slots t, t + 1 (x = the samples from slot t on) over the 13 taps:
// of x by h, or of x and y by the real part hr and of y and x by the imaginary part hi.
template <std::size_t... N> inline int64x2_t filterLanes(const int32_t *x, const Taps &h, std::index_sequence<N...>) {
    int64x2_t a = vdupq_n_s64(0);
    ((a = macTap<static_cast<int>(N)>(a, vld1_s32(x + kTaps - 1 - static_cast<int>(N)), h)), ...);
    return a;
}
struct ComplexSums {
    int64x2_t pr, pi, qr, qi;  // x hr, y hr, y hi, x hi
};
template <int N> inline void complexTap(const int32_t *x, const int32_t *y, const Taps &hr, const Taps &hi, ComplexSums &s) {
    const int32x2_t xs = vld1_s32(x + kTaps - 1 - N), ys = vld1_s32(y + kTaps - 1 - N);
    s.pr = macTap<N>(s.pr, xs, hr), s.pi = macTap<N>(s.pi, ys, hr);
    s.qr = macTap<N>(s.qr, ys, hi), s.qi = macTap<N>(s.qi, xs, hi);
}
template <std::size_t... N>
inline ComplexSums complexLanes(const int32_t *x, const int32_t *y, const Taps &hr, const Taps &hi,
                                std::index_sequence<N...>) {
    ComplexSums s{vdupq_n_s64(0), vdupq_n_s64(0), vdupq_n_s64(0), vdupq_n_s64(0)};
    (complexTap<static_cast<int>(N)>(x, y, hr, hi, s), ...);
    return s;
}
using TapSequence = std::make_index_sequence<kTaps>;

// Filters 0 and 3, 1 and 2 share their cosine part and have opposite sine
// parts (re = P -/+ Q of the imaginary part, im = P of it +/- Q of the real
// part); filters 4 and 5 are real.
inline void band0(const int32_t *xr, const int32_t *xi, int32_t (*outRe)[kSlots], int32_t (*outIm)[kSlots]) {
    using namespace sbr;
    for (int q = 0; q < 2; ++q) {
        const Taps hr = loadTaps(kPsHybrid8Re[q]), hi = loadTaps(kPsHybrid8Im[q]);
        for (int t = 0; t < kSlots; t += kLanes) {
            const ComplexSums s = complexLanes(xr + t, xi + t, hr, hi, TapSequence());
            storeRounded(outRe[q] + t, vsubq_s64(s.pr, s.qr));
            storeRounded(outIm[q] + t, vaddq_s64(s.pi, s.qi));
            storeRounded(outRe[3 - q] + t, vaddq_s64(s.pr, s.qr));
            storeRounded(outIm[3 - q] + t, vsubq_s64(s.pi, s.qi));
        }
    }
    for (int q = 4; q < 6; ++q) {
        const Taps h = loadTaps(kPsHybrid8Re[q]);
        for (int t = 0; t < kSlots; t += kLanes) {
            storeRounded(outRe[q] + t, filterLanes(xr + t, h, TapSequence()));
            storeRounded(outIm[q] + t, filterLanes(xi + t, h, TapSequence()));
        }
    }
}
inline void lowPass(const int32_t *xr, const int32_t *xi, int32_t *lowRe, int32_t *lowIm) {
    const Taps h = loadTaps(sbr::kPsHybrid2);
    for (int t = 0; t < kSlots; t += kLanes) {
        storeRounded(lowRe + t, filterLanes(xr + t, h, TapSequence()));
        storeRounded(lowIm + t, filterLanes(xi + t, h, TapSequence()));
    }
}

#else

// Slot by slot: the prototypes are symmetric about the centre tap, their
// modulations by cosines symmetric and by sines antisymmetric, so each
// filter takes the sums (or differences) of the tap pairs n, 12 - n. The
// pair sums are exact in 64 bits; 32-bit targets keep the two 32x32
// products (a multiply-accumulate each) rather than one 64x32.
inline int64_t macSum(int64_t acc, int32_t c, int32_t x, int32_t y) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return acc + c * (static_cast<int64_t>(x) + y);
#else
    return acc + static_cast<int64_t>(c) * x + static_cast<int64_t>(c) * y;
#endif
}
inline int64_t macDiff(int64_t acc, int32_t c, int32_t x, int32_t y) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return acc + c * (static_cast<int64_t>(x) - y);
#else
    return acc + static_cast<int64_t>(c) * x - static_cast<int64_t>(c) * y;
#endif
}

// The cosine sums of hr over both components and the sine sums of hi (if
// any) crossed over: re = pr - qr, im = pi + qi for the filter {hr, hi};
// re = pr + qr, im = pi - qi for {hr, -hi}. pr[-n], pi[-n]: tap n's input.
struct PairSums {
    int64_t pr, pi, qr, qi;
};
inline PairSums pairSums(const int32_t *hr, const int32_t *hi, const int32_t *pr, const int32_t *pi) {
    PairSums s{static_cast<int64_t>(hr[kCentre]) * pr[-kCentre], static_cast<int64_t>(hr[kCentre]) * pi[-kCentre], 0,
               0};
    for (int n = 0; n < kCentre; ++n) {
        const int m = kTaps - 1 - n;
        s.pr = macSum(s.pr, hr[n], pr[-n], pr[-m]);
        s.pi = macSum(s.pi, hr[n], pi[-n], pi[-m]);
        if (hi) {
            s.qr = macDiff(s.qr, hi[n], pi[-n], pi[-m]);
            s.qi = macDiff(s.qi, hi[n], pr[-n], pr[-m]);
        }
    }
    return s;
}

// Filters 0 and 3, 1 and 2 share their cosine part and have opposite sine
// parts; filters 4 and 5 are real.
inline void band0(const int32_t *xr, const int32_t *xi, int32_t (*outRe)[kSlots], int32_t (*outIm)[kSlots]) {
    using namespace sbr;
    for (int t = 0; t < kSlots; ++t) {
        const int32_t *pr = xr + t + kTaps - 1, *pi = xi + t + kTaps - 1;
        for (int q = 0; q < 2; ++q) {
            const PairSums s = pairSums(kPsHybrid8Re[q], kPsHybrid8Im[q], pr, pi);
            outRe[q][t] = roundQ31(s.pr - s.qr);
            outIm[q][t] = roundQ31(s.pi + s.qi);
            outRe[3 - q][t] = roundQ31(s.pr + s.qr);
            outIm[3 - q][t] = roundQ31(s.pi - s.qi);
        }
        for (int q = 4; q < 6; ++q) {
            const PairSums s = pairSums(kPsHybrid8Re[q], nullptr, pr, pi);
            outRe[q][t] = roundQ31(s.pr);
            outIm[q][t] = roundQ31(s.pi);
        }
    }
}
inline void lowPass(const int32_t *xr, const int32_t *xi, int32_t *lowRe, int32_t *lowIm) {
    for (int t = 0; t < kSlots; ++t) {
        const PairSums s = pairSums(sbr::kPsHybrid2, nullptr, xr + t + kTaps - 1, xi + t + kTaps - 1);
        lowRe[t] = roundQ31(s.pr);
        lowIm[t] = roundQ31(s.pi);
    }
}

#endif

} // namespace psh

void psHybrid(const int32_t (*xr)[sbr::kPsHybridSpan], const int32_t (*xi)[sbr::kPsHybridSpan],
              int32_t (*outRe)[sbr::kQmfSlots], int32_t (*outIm)[sbr::kQmfSlots]) {
    psh::band0(xr[0], xi[0], outRe, outIm);
    for (int b = 1; b < sbr::kPsHybridQmfBands; ++b) {
        // The high-pass is the centre tap minus the low-pass. In odd QMF bands frequency runs
        // downwards (their spectrum is mirrored), so the high-pass gives the lower half there.
        const int first = 6 + 2 * (b - 1), low = first + (b == 1 ? 1 : 0), high = first + (b == 1 ? 0 : 1);
        psh::lowPass(xr[b], xi[b], outRe[low], outIm[low]);
        for (int t = 0; t < sbr::kQmfSlots; ++t) {
            outRe[high][t] = armSatSub(xr[b][t + psh::kCentre], outRe[low][t]);
            outIm[high][t] = armSatSub(xi[b][t + psh::kCentre], outIm[low][t]);
        }
    }
}

AACD_KERNEL_END
