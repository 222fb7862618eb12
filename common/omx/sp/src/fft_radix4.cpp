// SPDX-License-Identifier: BSD-2-Clause
// Radix-4 FFT stages: the middle stage and the radix-4 last stage, four
// butterflies per step, one per vector lane (eight on the avx2 path).
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif

AACD_KERNEL_BEGIN

namespace {

using namespace vec4;

// Four (or, on eight lanes, eight) radix-4 decimation-in-time butterflies on
// x0 and the inputs t1, t2, t3 already multiplied by their stored (negated)
// twiddles; outputs l = 0..3 go to o + l * oStep words.
template <typename CV> inline void radix4Combine(CV x0, CV t1, CV t2, CV t3, int32_t *o, int32_t oStep) {
    const CV u = cadd(x0, t2), v = csub(x0, t2);
    const CV p = cadd(t1, t3), q = csub(t1, t3);
    cstore(o + oStep, caddj(u, q));
    cstore(o + 2 * oStep, cadd(v, p));
    cstore(o + 3 * oStep, csubj(u, q));
    cstore(o, csub(v, p));
}

template <typename CV>
inline void radix4Butterflies(CV x0, CV x1, CV x2, CV x3, CV w1, CV w2, CV w3, int32_t *o, int32_t oStep) {
    radix4Combine(x0, cmul(x1, w1), cmul(x2, w2), cmul(x3, w3), o, oStep);
}

inline cv4 broadcast(const int32_t *w) { return {dup(w[0]), dup(w[1])}; }

#if !defined(AACD_KERNEL_AVX2)
// The middle stage with two sub-transforms per group (Q = 2): both of two
// consecutive groups per step, lanes (k, 0), (k, 1), (k + 1, 0), (k + 1, 1),
// outputs 2k .. 2k + 3.
void radix4TwoPerGroup(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle, int32_t M, int32_t S,
                       int32_t oStep) {
    const int32_t Q = 2;
    for (int32_t k = 0; k < S; k += 2) {
        cv4 w[3];
        for (int i = 0; i < 3; ++i) {
            const int32_t *a = pTwiddle + 2 * ((i + 1) * k * Q), *b = pTwiddle + 2 * ((i + 1) * (k + 1) * Q);
            gather2(a, a, b, b, w[i].re, w[i].im);
        }
        const int32_t *x = pSrc + 2 * (k * M);
        cv4 xi[4];
        for (int i = 0; i < 4; ++i) {
            const int32_t *a = x + 2 * (i * Q), *b = a + 2 * M;
            gather2(a, a + 2, b, b + 2, xi[i].re, xi[i].im);
        }
        radix4Combine(xi[0], cmulPairedW(xi[1], w[0]), cmulPairedW(xi[2], w[1]), cmulPairedW(xi[3], w[2]),
                      pDst + 2 * (k * Q), oStep);
    }
}
#endif

} // namespace

armSP_FFTState armSP_FFT_CToC_SC32_Radix4_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                 armSP_FFTState st) {
    const int32_t M = st.M, S = st.S, N = M * S, Q = M / 4;
    const int32_t oStep = 2 * (N / 4);
#if defined(AACD_KERNEL_AVX2)
    using vec8::cmulPairedW;
    if (Q == 2) {
        // Both sub-transforms of four consecutive groups per step, loaded as
        // if the groups followed one another; their outputs are the eight
        // values from 2kQ words on. Lane pairs hold groups k, k + 2, k + 1,
        // k + 3, and so do the 64-bit halves of the twiddle vectors.
        auto two = [](const int32_t *a, const int32_t *b) {
            return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b)));
        };
        auto quad = [&](int32_t i, int32_t k) {
            auto w = [&](int32_t g) { return pTwiddle + 2 * (i * (k + g) * Q); };
            const __m256i v = vec8::combine(two(w(0), w(2)), two(w(1), w(3)));
            return vec8::cv8{_mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 0, 0)),
                             _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1))};
        };
        for (int32_t k = 0; k < S; k += 4) {
            const int32_t *x = pSrc + 2 * (k * M);
            auto in = [&](int32_t i) {
                auto run = [&](int32_t g) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + 2 * (g * M + i * Q)));
                };
                const __m256 a = _mm256_castsi256_ps(vec8::combine(run(0), run(1)));
                const __m256 b = _mm256_castsi256_ps(vec8::combine(run(2), run(3)));
                return vec8::cv8{_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                 _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
            };
            radix4Combine(in(0), cmulPairedW(in(1), quad(1, k)), cmulPairedW(in(2), quad(2, k)),
                          cmulPairedW(in(3), quad(3, k)), pDst + 2 * (k * Q), oStep);
        }
        return {Q, 4 * S};
    }
    if (Q == 4) {
        // The four sub-transforms of two consecutive groups per step, loaded
        // as if group k + 1 followed group k; their outputs are the eight
        // values from 2kQ words on. Group k's twiddles go to the even lane
        // pairs, group k + 1's to the odd ones.
        auto pair = [&](int32_t i, int32_t k) {
            const int32_t *a = pTwiddle + 2 * (i * k * Q), *b = pTwiddle + 2 * (i * (k + 1) * Q);
            return vec8::cv8{_mm256_unpacklo_epi64(vec8::dup(a[0]), vec8::dup(b[0])),
                             _mm256_unpacklo_epi64(vec8::dup(a[1]), vec8::dup(b[1]))};
        };
        for (int32_t k = 0; k < S; k += 2) {
            const int32_t *x = pSrc + 2 * (k * M);
            auto in = [&](int32_t i) { return vec8::cloadHalves(x + 2 * (i * Q), x + 2 * (M + i * Q)); };
            radix4Combine(in(0), cmulPairedW(in(1), pair(1, k)), cmulPairedW(in(2), pair(2, k)),
                          cmulPairedW(in(3), pair(3, k)), pDst + 2 * (k * Q), oStep);
        }
        return {Q, 4 * S};
    }
    // Eight adjacent sub-transforms of one group per step; the group's three
    // twiddles, the same in every lane, are loaded once.
    auto broadcast8 = [](const int32_t *w) { return vec8::cv8{vec8::dup(w[0]), vec8::dup(w[1])}; };
    for (int32_t k = 0; k < S; ++k) {
        const vec8::cv8 w1 = broadcast8(pTwiddle + 2 * (k * Q));
        const vec8::cv8 w2 = broadcast8(pTwiddle + 2 * (2 * k * Q));
        const vec8::cv8 w3 = broadcast8(pTwiddle + 2 * (3 * k * Q));
        const int32_t *x = pSrc + 2 * (k * M);
        int32_t *o = pDst + 2 * (k * Q);
        for (int32_t m = 0; m < Q; m += 8) {
            const int32_t *xm = x + 2 * m;
            radix4Combine(vec8::cload(xm), cmulPairedW(vec8::cload(xm + 2 * Q), w1),
                          cmulPairedW(vec8::cload(xm + 4 * Q), w2), cmulPairedW(vec8::cload(xm + 6 * Q), w3),
                          o + 2 * m, oStep);
        }
    }
#else
    if (Q == 2) {
        radix4TwoPerGroup(pSrc, pDst, pTwiddle, M, S, oStep);
        return {Q, 4 * S};
    }
    // Four adjacent sub-transforms of one group per step; the group's three
    // twiddles are loaded once.
#if defined(AACD_VEC4_NEON) && defined(__aarch64__)
    // Each twiddle in one 64-bit register, multiplied by element. Each stream
    // of loads and stores walks a pointer of its own (structure loads and
    // stores take no register offset): the outputs run on from group to
    // group, the inputs start from each group's quarters. (32-bit ARM has
    // too few registers for the eight pointers.)
    int32_t *o0 = pDst, *o1 = pDst + oStep, *o2 = pDst + 2 * oStep, *o3 = pDst + 3 * oStep;
    for (int32_t k = 0; k < S; ++k) {
        const int32_t *x0 = pSrc + 2 * (k * M), *x1 = x0 + 2 * Q, *x2 = x0 + 4 * Q, *x3 = x0 + 6 * Q;
        const int32x2_t w1 = vld1_s32(pTwiddle + 2 * (k * Q));
        const int32x2_t w2 = vld1_s32(pTwiddle + 2 * (2 * k * Q));
        const int32x2_t w3 = vld1_s32(pTwiddle + 2 * (3 * k * Q));
        for (int32_t m = 0; m < Q; m += 4) {
            const cv4 t1 = cmulByElement(cload(x1), w1), t2 = cmulByElement(cload(x2), w2);
            const cv4 t3 = cmulByElement(cload(x3), w3), a = cload(x0);
            const cv4 u = cadd(a, t2), v = csub(a, t2), p = cadd(t1, t3), q = csub(t1, t3);
            cstore(o0, csub(v, p));
            cstore(o1, caddj(u, q));
            cstore(o2, cadd(v, p));
            cstore(o3, csubj(u, q));
            x0 += 8, x1 += 8, x2 += 8, x3 += 8, o0 += 8, o1 += 8, o2 += 8, o3 += 8;
            keepWalking(x0, x1, x2, x3);
            keepWalking(o0, o1, o2, o3);
        }
    }
#elif defined(AACD_VEC4_NEON)
    // Each twiddle in one 64-bit register, multiplied by element.
    for (int32_t k = 0; k < S; ++k) {
        const int32x2_t w1 = vld1_s32(pTwiddle + 2 * (k * Q));
        const int32x2_t w2 = vld1_s32(pTwiddle + 2 * (2 * k * Q));
        const int32x2_t w3 = vld1_s32(pTwiddle + 2 * (3 * k * Q));
        const int32_t *x = pSrc + 2 * (k * M);
        int32_t *o = pDst + 2 * (k * Q);
        for (int32_t m = 0; m < Q; m += 4) {
            const int32_t *xm = x + 2 * m;
            radix4Combine(cload(xm), cmulByElement(cload(xm + 2 * Q), w1), cmulByElement(cload(xm + 4 * Q), w2),
                          cmulByElement(cload(xm + 6 * Q), w3), o + 2 * m, oStep);
        }
    }
#else
    for (int32_t k = 0; k < S; ++k) {
        const cv4 w1 = broadcast(pTwiddle + 2 * (k * Q));
        const cv4 w2 = broadcast(pTwiddle + 2 * (2 * k * Q));
        const cv4 w3 = broadcast(pTwiddle + 2 * (3 * k * Q));
        const int32_t *x = pSrc + 2 * (k * M);
        int32_t *o = pDst + 2 * (k * Q);
        for (int32_t m = 0; m < Q; m += 4) {
            const int32_t *xm = x + 2 * m;
            radix4Combine(cload(xm), cmulPairedW(cload(xm + 2 * Q), w1), cmulPairedW(cload(xm + 4 * Q), w2),
                          cmulPairedW(cload(xm + 6 * Q), w3), o + 2 * m, oStep);
        }
    }
#endif
#endif
    return {Q, 4 * S};
}

armSP_FFTState armSP_FFT_CToC_SC32_Radix4_ls_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    const int32_t S = st.S, N = 4 * S;
    const int32_t oStep = 2 * (N / 4);
#if defined(AACD_KERNEL_AVX2)
    // Eight consecutive groups per step, in cload's lane order: lane j holds
    // group k + kLane[j]. Each group's four values are one row of an 8x8
    // transpose; its twiddles are k, 2k and 3k.
    static constexpr int32_t kLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int32_t k = 0; k < S; k += 8) {
        vec8::v8 r[8];
        for (int j = 0; j < 8; ++j) r[j] = vec8::load(pSrc + 8 * (k + kLane[j]));
        vec8::transpose(r);
        radix4Butterflies(vec8::cv8{r[0], r[1]}, vec8::cv8{r[2], r[3]}, vec8::cv8{r[4], r[5]}, vec8::cv8{r[6], r[7]},
                          vec8::cload(pTwiddle + 2 * k), vec8::cloadStrided(pTwiddle + 4 * k, 4),
                          vec8::cloadStrided(pTwiddle + 6 * k, 6), pDst + 2 * k, oStep);
    }
#else
    // Four consecutive groups per step, each with its own three twiddles.
#if defined(AACD_VEC4_NEON) && defined(__aarch64__)
    int32_t *o0 = pDst, *o1 = pDst + oStep, *o2 = pDst + 2 * oStep, *o3 = pDst + 3 * oStep;
#endif
    for (int32_t k = 0; k < S; k += 4) {
        // Group k + t holds x0..x3 at complex src[4(k + t) .. 4(k + t) + 3].
        cv4 g[4];
#if defined(AACD_VEC4_NEON)
        // A four-way structure load of two groups gives x0 and x2 of both
        // (real, imaginary) and x1 and x3; unzipping the two loads' lanes
        // orders them by group.
        const int32x4x4_t a = vld4q_s32(pSrc + 8 * k), b = vld4q_s32(pSrc + 8 * (k + 2));
        for (int part = 0; part < 2; ++part) {  // x0 and x2, then x1 and x3
            const int32x4x2_t re = vuzpq_s32(a.val[2 * part], b.val[2 * part]);
            const int32x4x2_t im = vuzpq_s32(a.val[2 * part + 1], b.val[2 * part + 1]);
            g[part] = {re.val[0], im.val[0]};
            g[part + 2] = {re.val[1], im.val[1]};
        }
#else
        for (int t = 0; t < 4; ++t) g[t] = cload(pSrc + 8 * (k + t));
        transpose(g[0].re, g[1].re, g[2].re, g[3].re);
        transpose(g[0].im, g[1].im, g[2].im, g[3].im);
#endif
        // Twiddles k, 2k and 3k of the four groups.
        const cv4 w1 = cload(pTwiddle + 2 * k);
        cv4 w2, w3;
        v4 unused0, unused1;
        load4(pTwiddle + 4 * k, w2.re, w2.im, unused0, unused1);
        const int32_t *t3 = pTwiddle + 6 * k;
        gather2(t3, t3 + 6, t3 + 12, t3 + 18, w3.re, w3.im);
#if defined(AACD_VEC4_NEON) && defined(__aarch64__)
        // radix4Butterflies, stored by post-indexed steps of four pointers
        // (GCC moves the register pairs of some structure stores through
        // the stack; on 32-bit ARM this costs more than it saves).
        const cv4 t1 = cmul(g[1], w1), t2 = cmul(g[2], w2), t3v = cmul(g[3], w3);
        const cv4 u = cadd(g[0], t2), v = csub(g[0], t2), p = cadd(t1, t3v), q = csub(t1, t3v);
        const cv4 y0 = csub(v, p), y1 = caddj(u, q), y2 = cadd(v, p), y3 = csubj(u, q);
        store2NextFixedPair(o0, y0.re, y0.im);
        store2NextFixedPair(o1, y1.re, y1.im);
        store2NextFixedPair(o2, y2.re, y2.im);
        store2NextFixedPair(o3, y3.re, y3.im);
#else
        radix4Butterflies(g[0], g[1], g[2], g[3], w1, w2, w3, pDst + 2 * k, oStep);
#endif
    }
#endif
    return {1, N};
}

AACD_KERNEL_END
