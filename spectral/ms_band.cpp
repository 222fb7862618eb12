// SPDX-License-Identifier: BSD-2-Clause
// M/S stereo kernels, compiled once per kernel path: the band kernel and the
// walk over a channel pair's bands. msBandRef (ms_stereo.cpp) defines the
// results, bit for bit.
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/spectral_kernels.h"

#if defined(AACD_KERNEL_PLAIN)
#elif defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

AACD_KERNEL_BEGIN

#if defined(AACD_KERNEL_AVX2)

// Eight lanes per step: the wrapped sum overflowed when its sign differs from
// both operands' (difference: from the minuend's and the negated
// subtrahend's), and the saturated value is then 2^31 - 1 or -2^31 according
// to the sign of a; blendv picks by the sign bit of the overflow test.
void msBand(int32_t *l, int32_t *r, int n) {
    int k = 0;
    const auto step = [](__m256i a, __m256i b, __m256i &sum, __m256i &diff) {
        const __m256i s = _mm256_add_epi32(a, b);
        const __m256i d = _mm256_sub_epi32(a, b);
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(0x7FFFFFFF));
        const __m256 sat = _mm256_castsi256_ps(limit);
        const __m256 ovS = _mm256_castsi256_ps(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)));
        const __m256 ovD = _mm256_castsi256_ps(_mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, d)));
        sum = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(s), sat, ovS));
        diff = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(d), sat, ovD));
    };
    for (; k + 8 <= n; k += 8) {
        __m256i s, d;
        step(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(l + k)),
             _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + k)), s, d);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(l + k), s);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(r + k), d);
    }
    if (k < n) {  // n is a multiple of 4
        __m256i s, d;
        step(_mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l + k))),
             _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + k))), s, d);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(l + k), _mm256_castsi256_si128(s));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(r + k), _mm256_castsi256_si128(d));
    }
}

#elif defined(__ARM_NEON) && !defined(AACD_KERNEL_PLAIN)

// NEON has the saturating sums.
void msBand(int32_t *l, int32_t *r, int n) {
    for (int k = 0; k < n; k += 4) {
        const int32x4_t a = vld1q_s32(l + k), b = vld1q_s32(r + k);
        vst1q_s32(l + k, vqaddq_s32(a, b));
        vst1q_s32(r + k, vqsubq_s32(a, b));
    }
}

#else

// Four lanes per step in plain 32-bit integer operations (the compiler
// vectorises them): overflow tests and saturated values as above.
void msBand(int32_t *l, int32_t *r, int n) {
    for (int k = 0; k < n; k += 4) {
        for (int j = 0; j < 4; ++j) {
            const uint32_t a = static_cast<uint32_t>(l[k + j]);
            const uint32_t b = static_cast<uint32_t>(r[k + j]);
            const uint32_t s = a + b;
            const uint32_t d = a - b;
            const uint32_t sat = (0u - (a >> 31)) ^ 0x7FFFFFFFu;  // a < 0 ? -2^31 : 2^31 - 1
            const uint32_t ovS = 0u - ((((a ^ s) & (b ^ s)) >> 31));
            const uint32_t ovD = 0u - ((((a ^ b) & (a ^ d)) >> 31));
            l[k + j] = static_cast<int32_t>((s & ~ovS) | (sat & ovS));
            r[k + j] = static_cast<int32_t>((d & ~ovD) | (sat & ovD));
        }
    }
}

#endif

// The right channel's intensity codebooks are swapped where ms_used inverts
// the band; M/S applies to the other bands it marks (all with mask 2 or 3).
int msStereo(int32_t *pSrcDstL, int32_t *pSrcDstR, const OMXAACChanPairElt *pChanPairElt, uint8_t *pSfbCbR,
             int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb, int32_t samplingRateIndex, int32_t winLen,
             const uint8_t *const *pSwbWidthShort, const uint16_t *pNumSwbShort, const uint8_t *const *pSwbWidthLong,
             const uint16_t *pNumSwbLong) {
    const uint8_t *width = checkedBandWidths(samplingRateIndex, winLen, maxSfb, numWinGrp, pWinGrpLen, pSwbWidthShort,
                                             pSwbWidthLong, pNumSwbShort, pNumSwbLong);
    if (!width)
        return OMX_Sts_BandOutOfRange;

    const int32_t mask = pChanPairElt->ms_mask_present;
    const bool allBands = mask == 2 || mask == 3;
    // Bands follow each other in memory: each run of bands that take M/S is
    // one call of the band kernel.
    int32_t pos = 0, runStart = 0;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b, ++band) {
            const int n = width[b] * pWinGrpLen[g];
            const bool used = mask == 1 && pChanPairElt->ms_used[g][b] != 0;
            uint8_t cb = pSfbCbR[band];
            if (isIntensityCodebook(cb) && used) {
                cb = cb == kIntensityOutOfPhase ? kIntensityInPhase : kIntensityOutOfPhase;
                pSfbCbR[band] = cb;
            }
            if (!((allBands || used) && cb < kNoiseCodebook)) {
                msBand(pSrcDstL + runStart, pSrcDstR + runStart, pos - runStart);
                runStart = pos + n;
            }
            pos += n;
        }
    }
    msBand(pSrcDstL + runStart, pSrcDstR + runStart, pos - runStart);
    return OMX_Sts_NoErr;
}

AACD_KERNEL_END
