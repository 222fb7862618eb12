// Inverse quantisation: sign(q) * |q|^(4/3) * 2^((sf - 80) / 4), rounded
// down in magnitude and limited to 2^31 - 1.
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/band_layout.h"
#include "spectral/spectral_tools.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aacd {

namespace {

constexpr uint32_t kMaxQuant = 8191;

// |q| as an unsigned number (defined for -2^31).
inline uint32_t magnitude(int32_t q) { return q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q); }

// |q|^(4/3) * 2^13 from the table, a <= 8191: direct up to 1024, linear
// interpolation between entries a >> 3 and (a >> 3) + 1 above.
inline int32_t pow43(uint32_t a, const int32_t *t) {
    if (a <= 1024)
        return (t[a] + 8) >> 4;
    const uint32_t i = a >> 3;
    const int32_t r = static_cast<int32_t>(a & 7);
    const int32_t d = (t[i + 1] - t[i]) >> 3;
    return t[i] + d * r;
}

} // namespace

int32_t dequantValueRef(int32_t q, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const int32_t m = pow43(magnitude(q), pInvQuantTable);
    int64_t p = static_cast<int64_t>(m) * pPower2Table[sf & 3];
    const int32_t e = (sf >> 2) - 31;
    if (e >= 0) {
        // p >= 0: saturate p * 2^e to 2^63 - 1.
        if (p != 0)
            p = (e >= 63 || p > (INT64_MAX >> e)) ? INT64_MAX : p << e;
    } else {
        p >>= (-e >= 63 ? 63 : -e);
    }
    const int32_t v = static_cast<int32_t>(p >> 32);
    return q < 0 ? -v : v;
}

int dequantBandRef(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    for (int k = 0; k < n; k += 4) {
        for (int j = 0; j < 4; ++j)
            if (magnitude(p[k + j]) > kMaxQuant)
                return k;
        for (int j = 0; j < 4; ++j)
            p[k + j] = dequantValueRef(p[k + j], sf, pPower2Table, pInvQuantTable);
    }
    return n;
}

#if defined(__ARM_NEON)

// NEON, one group of four per step. The integer core checks the range and
// looks up the table values m (nothing flows back from NEON to it); NEON
// forms x = m * scale per 64-bit lane (vmull), x * 2^e by a saturating shift
// (vqshl with the shift count e: left shifts saturate to 2^63 - 1, right
// shifts floor), narrows out the upper 32 bits (vshrn) and applies the sign
// of q. A shift count clamped to -63..63 gives the same results as any larger
// one, so every scale factor takes this path.
int dequantBand(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const int32_t e = (sf >> 2) - 31;
    const int64x2_t sh = vdupq_n_s64(e < -63 ? -63 : e > 63 ? 63 : e);
    const uint32x2_t sc = vdup_n_u32(static_cast<uint32_t>(pPower2Table[sf & 3]));
    int k = 0;
    for (; k < n; k += 4) {
        const uint32_t a0 = magnitude(p[k]), a1 = magnitude(p[k + 1]);
        const uint32_t a2 = magnitude(p[k + 2]), a3 = magnitude(p[k + 3]);
        if ((a0 | a1 | a2 | a3) > kMaxQuant)
            break;
        const uint64_t m01 = static_cast<uint32_t>(pow43(a0, pInvQuantTable)) |
                             static_cast<uint64_t>(static_cast<uint32_t>(pow43(a1, pInvQuantTable))) << 32;
        const uint64_t m23 = static_cast<uint32_t>(pow43(a2, pInvQuantTable)) |
                             static_cast<uint64_t>(static_cast<uint32_t>(pow43(a3, pInvQuantTable))) << 32;
        const int64x2_t x0 = vqshlq_s64(vreinterpretq_s64_u64(vmull_u32(vcreate_u32(m01), sc)), sh);
        const int64x2_t x1 = vqshlq_s64(vreinterpretq_s64_u64(vmull_u32(vcreate_u32(m23), sc)), sh);
        const int32x4_t v = vcombine_s32(vshrn_n_s64(x0, 32), vshrn_n_s64(x1, 32));
        const int32x4_t s = vshrq_n_s32(vld1q_s32(p + k), 31);  // 0 or all ones
        vst1q_s32(p + k, vsubq_s32(veorq_s32(v, s), s));
    }
    return k;
}

#elif defined(__SSE2__)

namespace {

// Upper halves of the 64-bit products of lanes 0, 2 (x02) and 1, 3 (x13).
inline __m128i upperHalves(__m128i x02, __m128i x13) {
    return _mm_or_si128(_mm_srli_epi64(x02, 32), _mm_and_si128(x13, _mm_set_epi32(-1, 0, -1, 0)));
}

inline bool allZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF; }

} // namespace

// SSE2, one group of four per step: |q| and the range checks on the vector,
// the table lookups on the integer core, then x = m * scale < 2^62 per 64-bit
// lane (pmuludq on lanes 0, 2 and on lanes 1, 3), split into its 32-bit
// halves hi:lo. The result is hi >> -e for e <= 0 (hi < 2^30, so a shift of
// 31 covers all larger ones) and the upper half of x << e, or 2^31 - 1 once
// hi >= 2^(31 - e), for 1 <= e <= 31. Larger e go through the reference.
int dequantBand(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const int32_t e = (sf >> 2) - 31;
    if (e >= 32)  // only for scale factors above 251: values shift up past the low word
        return dequantBandRef(p, n, sf, pPower2Table, pInvQuantTable);
    const int32_t *t = pInvQuantTable;
    const __m128i sc = _mm_set1_epi32(pPower2Table[sf & 3]);
    const bool down = e <= 0;
    const __m128i sh = _mm_cvtsi32_si128(down ? (-e > 31 ? 31 : -e) : e);
    const __m128i most = _mm_set1_epi32(down ? 0 : static_cast<int32_t>((1u << (31 - e)) - 1));  // largest hi kept
    const __m128i bias = _mm_set1_epi32(1023);
    int k = 0;
    for (; k < n; k += 4) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        const __m128i s = _mm_srai_epi32(q, 31);  // 0 or all ones
        const __m128i a = _mm_sub_epi32(_mm_xor_si128(q, s), s);  // |q|, as unsigned
        if (!allZero(_mm_srli_epi32(a, 13)))  // some |q| > 8191
            break;
        __m128i m;
        if (allZero(_mm_srli_epi32(_mm_add_epi32(a, bias), 11))) {  // all |q| <= 1024
            const __m128i v = _mm_set_epi32(t[magnitude(p[k + 3])], t[magnitude(p[k + 2])], t[magnitude(p[k + 1])],
                                            t[magnitude(p[k])]);
            m = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(8)), 4);
        } else {
            m = _mm_set_epi32(pow43(magnitude(p[k + 3]), t), pow43(magnitude(p[k + 2]), t),
                              pow43(magnitude(p[k + 1]), t), pow43(magnitude(p[k]), t));
        }
        const __m128i x02 = _mm_mul_epu32(m, sc);
        const __m128i x13 = _mm_mul_epu32(_mm_srli_epi64(m, 32), sc);
        __m128i v;
        if (down) {
            v = _mm_srl_epi32(upperHalves(x02, x13), sh);
        } else {
            const __m128i shifted = upperHalves(_mm_sll_epi64(x02, sh), _mm_sll_epi64(x13, sh));
            const __m128i sat = _mm_cmpgt_epi32(upperHalves(x02, x13), most);  // hi < 2^30: signed compare
            v = _mm_or_si128(_mm_andnot_si128(sat, shifted), _mm_and_si128(sat, _mm_set1_epi32(0x7FFFFFFF)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + k), _mm_sub_epi32(_mm_xor_si128(v, s), s));
    }
    return k;
}

#else

// Plain loops: range check and lookup four values per step, then the scaling
// over whole runs. x = m * scale < 2^62 split into its 32-bit halves hi:lo;
// the result is hi >> -e for e <= 0 (hi < 2^30, so a shift of 31 covers all
// larger ones) and (hi << e) | (lo >> (32 - e)), or 2^31 - 1 once
// hi >= 2^(31 - e), for 1 <= e <= 31. Larger e go through the reference.
int dequantBand(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const int32_t e = (sf >> 2) - 31;
    if (e >= 32)  // only for scale factors above 251: values shift up past the low word
        return dequantBandRef(p, n, sf, pPower2Table, pInvQuantTable);
    const uint32_t scale = static_cast<uint32_t>(pPower2Table[sf & 3]);
    uint32_t m[1024];
    int count = 0;
    for (; count < n; count += 4) {
        uint32_t a[4];
        uint32_t big = 0;
        for (int j = 0; j < 4; ++j) {
            a[j] = magnitude(p[count + j]);
            big |= a[j] > kMaxQuant ? 1u : 0u;
        }
        if (big)
            break;
        for (int j = 0; j < 4; ++j)
            m[count + j] = static_cast<uint32_t>(pow43(a[j], pInvQuantTable));
    }
    if (e <= 0) {
        const int sh = -e > 31 ? 31 : -e;
        for (int k = 0; k < count; ++k) {
            const uint32_t hi = static_cast<uint32_t>((static_cast<uint64_t>(m[k]) * scale) >> 32);
            const uint32_t v = hi >> sh;
            const uint32_t s = static_cast<uint32_t>(p[k] >> 31);  // 0 or all ones
            p[k] = static_cast<int32_t>((v ^ s) - s);
        }
    } else {
        const uint32_t limit = 1u << (31 - e);
        for (int k = 0; k < count; ++k) {
            const uint64_t x = static_cast<uint64_t>(m[k]) * scale;
            const uint32_t hi = static_cast<uint32_t>(x >> 32);
            const uint32_t lo = static_cast<uint32_t>(x);
            const uint32_t v = hi >= limit ? 0x7FFFFFFFu : (hi << e) | (lo >> (32 - e));
            const uint32_t s = static_cast<uint32_t>(p[k] >> 31);
            p[k] = static_cast<int32_t>((v ^ s) - s);
        }
    }
    return count;
}

#endif

} // namespace aacd

extern "C" int omxACAAC_QuantInv_S32_I(int32_t *pSrcDstSpectralCoef, const int16_t *pScalefactor, int32_t numWinGrp,
                                       const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pSfbCb,
                                       int32_t samplingRateIndex, int32_t winLen,
                                       const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong,
                                       const uint16_t *pNumSwbShort, const uint16_t *pNumSwbLong,
                                       const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const uint8_t *width = aacd::checkedBandWidths(samplingRateIndex, winLen, maxSfb, numWinGrp, pWinGrpLen,
                                                   pSwbWidthShort, pSwbWidthLong, pNumSwbShort, pNumSwbLong);
    if (!width)
        return OMX_Sts_BandOutOfRange;

    int32_t *coefs = pSrcDstSpectralCoef;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b, ++band) {
            const int n = width[b] * pWinGrpLen[g];
            const uint8_t cb = pSfbCb[band];
            if (cb != 0 && cb != 13 && cb != 14 && cb != 15) {
                if (aacd::dequantBand(coefs, n, pScalefactor[band], pPower2Table, pInvQuantTable) != n)
                    return OMX_Sts_QuantOutOfRange;
            }
            coefs += n;
        }
    }
    return OMX_Sts_NoErr;
}
