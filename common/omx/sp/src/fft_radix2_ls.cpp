// SPDX-License-Identifier: BSD-2-Clause
// Radix-2 last FFT stage, four butterflies per step, one per vector lane
// (eight on the avx2 path).
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif

AACD_KERNEL_BEGIN

armSP_FFTState armSP_FFT_CToC_SC32_Radix2_ls_unsafe(const int32_t *pSrc, int32_t *pDst, const int32_t *pTwiddle,
                                                    armSP_FFTState st) {
    const int32_t S = st.S;
#if defined(AACD_KERNEL_AVX2)
    using namespace vec8;
    // Eight k per step, lane j holding k + kLane[j] = 0 2 4 6 1 3 5 7: the
    // order in which two rounds of unpacking split a = src[2k] and
    // b = src[2k + 1] out of the 32 words.
    constexpr int kLaneOrder = _MM_SHUFFLE(3, 1, 2, 0); // 64-bit units 0 2 1 3
    auto twiddles = [&](int32_t k) {
        const __m256 lo = _mm256_castsi256_ps(_mm256_permute4x64_epi64(load(pTwiddle + 2 * k), kLaneOrder));
        const __m256 hi = _mm256_castsi256_ps(_mm256_permute4x64_epi64(load(pTwiddle + 2 * k + 8), kLaneOrder));
        return cv8{_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                   _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)))};
    };
    auto put = [&](int32_t *p, cv8 c) {
        store(p, _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(c.re, c.im), kLaneOrder));
        store(p + 8, _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(c.re, c.im), kLaneOrder));
    };
    for (int32_t k = 0; k < S; k += 8) {
        const int32_t *x = pSrc + 4 * k;
        const v8 t0 = _mm256_unpacklo_epi32(load(x), load(x + 8));       // a re, im of k, k + 2 | k + 1, k + 3
        const v8 t1 = _mm256_unpackhi_epi32(load(x), load(x + 8));       // the same of b
        const v8 t2 = _mm256_unpacklo_epi32(load(x + 16), load(x + 24)); // a of k + 4, k + 6 | k + 5, k + 7
        const v8 t3 = _mm256_unpackhi_epi32(load(x + 16), load(x + 24));
        const cv8 a = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2)};
        const cv8 b = {_mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
        const cv8 t = cmul(b, twiddles(k));
        put(pDst + 2 * k, csub(a, t));
        put(pDst + 2 * (k + S), cadd(a, t));
    }
#else
    using namespace vec4;
    for (int32_t k = 0; k < S; k += 4) {
        // a = src[2k], b = src[2k + 1] for the four k.
        cv4 a, b;
        load4(pSrc + 4 * k, a.re, a.im, b.re, b.im);
        const cv4 t = cmul(b, cload(pTwiddle + 2 * k));
        cstore(pDst + 2 * k, csub(a, t));
        cstore(pDst + 2 * (k + S), cadd(a, t));
    }
#endif
    return {1, 2 * S};
}

AACD_KERNEL_END
