// SPDX-License-Identifier: BSD-2-Clause
// The per-band scaling both HF stages' kernels start from: the largest
// sample magnitude of each band over a run of rows, and the right shift that
// brings the band within a number of bits (the covariances and the energies
// then sum exact 64-bit products). Built once per kernel path, as the
// kernels that include it.
#ifndef AACD_SBR_HF_BAND_SHIFTS_H
#define AACD_SBR_HF_BAND_SHIFTS_H

#include <cstdint>

#include "common/omx/sp/api/arm_vec4.h"
#include "sbr/qmf.h"
#if defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
#endif

AACD_KERNEL_BEGIN
namespace {

// The largest |re| or |im| of each of bands k..k+n-1 over rows 0..rows-1, as the OR of the magnitudes
// (the same bit length).
template <int n>
inline void bandPeaks(const sbr::QmfRow *re, const sbr::QmfRow *im, int k, int rows, uint32_t *peaks) {
#if defined(AACD_KERNEL_AVX2)
    if constexpr (n == 8) {
        __m256i p = _mm256_setzero_si256();
        for (int r = 0; r < rows; ++r) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(re[r] + k));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(im[r] + k));
            p = _mm256_or_si256(p, _mm256_or_si256(_mm256_abs_epi32(a), _mm256_abs_epi32(b)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(peaks), p);
        return;
    }
#endif
#if defined(AACD_VEC4_SSE2)
    if constexpr (n == 4) {
        __m128i p = _mm_setzero_si128();
        for (int r = 0; r < rows; ++r) {
            const __m128i a = vec4::load(re[r] + k), b = vec4::load(im[r] + k);
            const __m128i sa = _mm_srai_epi32(a, 31), sb = _mm_srai_epi32(b, 31);
            p = _mm_or_si128(p, _mm_or_si128(_mm_sub_epi32(_mm_xor_si128(a, sa), sa), _mm_sub_epi32(_mm_xor_si128(b, sb), sb)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(peaks), p);
        return;
    }
#elif defined(AACD_VEC4_NEON)
    if constexpr (n == 4) {
        uint32x4_t p = vdupq_n_u32(0);
        for (int r = 0; r < rows; ++r)
            p = vorrq_u32(p, vorrq_u32(vreinterpretq_u32_s32(vabsq_s32(vld1q_s32(re[r] + k))),
                                       vreinterpretq_u32_s32(vabsq_s32(vld1q_s32(im[r] + k)))));
        vst1q_u32(peaks, p);
        return;
    }
#endif
    for (int l = 0; l < n; ++l) {
        uint32_t p = 0;
        for (int r = 0; r < rows; ++r) {
            const int32_t a = re[r][k + l], b = im[r][k + l];
            p |= (a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a)) |
                 (b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b));
        }
        peaks[l] = p;
    }
}

// The right shift that brings samples up to `peak` in magnitude within `bits` bits.
inline int32_t shiftWithin(uint32_t peak, int bits) {
    const int have = 32 - clz32(peak);
    return have > bits ? have - bits : 0;
}

// The shift of each of bands k..k+n-1 over rows 0..rows-1 that brings its samples within `bits` bits;
// whether any band has one.
template <int n>
inline bool bandShifts(const sbr::QmfRow *re, const sbr::QmfRow *im, int k, int rows, int bits, int32_t *shifts) {
    uint32_t peaks[n];
    bandPeaks<n>(re, im, k, rows, peaks);
    bool any = false;
    for (int l = 0; l < n; ++l) {
        shifts[l] = shiftWithin(peaks[l], bits);
        any |= shifts[l] != 0;
    }
    return any;
}
} // namespace
AACD_KERNEL_END

#endif
