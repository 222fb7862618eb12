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

namespace {

// Pass 1 of the kernel: the magnitudes' table values m (|q|^(4/3) * 2^13)
// of the leading groups of four that are all in range; returns how many
// values that is (n, or where the first group out of range starts).

#if defined(__SSE2__)

// One vector look over the band finds whether any value is out of range or
// takes the interpolated part of the table; the lookups then run without a
// per-value test in the common case.
int tableValues(const int32_t *p, int n, const int32_t *t, uint32_t *m) {
    __m128i over = _mm_setzero_si128(), interpolated = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(1023);
    for (int k = 0; k < n; k += 4) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        const __m128i s = _mm_srai_epi32(q, 31);
        const __m128i a = _mm_sub_epi32(_mm_xor_si128(q, s), s);  // |q|, as unsigned
        over = _mm_or_si128(over, _mm_srli_epi32(a, 13));          // a > 8191
        interpolated = _mm_or_si128(interpolated, _mm_srli_epi32(_mm_add_epi32(a, bias), 11));  // a > 1024
    }
    const __m128i zero = _mm_setzero_si128();
    int count = n;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(over, zero)) != 0xFFFF) {
        for (count = 0; count < n; count += 4) {
            uint32_t big = 0;
            for (int j = 0; j < 4; ++j)
                big |= magnitude(p[count + j]) > kMaxQuant ? 1u : 0u;
            if (big)
                break;
        }
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(interpolated, zero)) != 0xFFFF) {
        for (int k = 0; k < count; ++k)
            m[k] = static_cast<uint32_t>(pow43(magnitude(p[k]), t));
    } else {
        for (int k = 0; k < count; ++k)
            m[k] = static_cast<uint32_t>((t[magnitude(p[k])] + 8) >> 4);
    }
    return count;
}

#else

// Range check and lookup in one scalar loop, four values per step (the
// integer core does this; NEON has no table lookup of this size).
int tableValues(const int32_t *p, int n, const int32_t *t, uint32_t *m) {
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
            m[count + j] = static_cast<uint32_t>(pow43(a[j], t));
    }
    return count;
}

#endif

// Pass 2: p[k] = sign(p[k]) * the upper 32 bits of m[k] * scale * 2^e,
// saturated to 2^31 - 1, over whole vectors of four.

#if defined(__ARM_NEON)

// x = m * scale per 64-bit lane (vmull), x * 2^e by a saturating shift (vqshl
// with the shift count e: left shifts saturate to 2^63 - 1, right shifts
// floor), the upper 32 bits narrowed out (vshrn), then the sign of q. A shift
// count clamped to -63..63 gives the same results as any larger one, so every
// scale factor takes this path.
constexpr bool kAllShifts = true;

void scaleAndSign(int32_t *p, const uint32_t *m, int count, int32_t e, uint32_t scale) {
    const int64x2_t sh = vdupq_n_s64(e < -63 ? -63 : e > 63 ? 63 : e);
    const uint32x2_t sc = vdup_n_u32(scale);
    for (int k = 0; k < count; k += 4) {
        const uint32x4_t mv = vld1q_u32(m + k);
        const int32x4_t q = vld1q_s32(p + k);
        const int64x2_t x0 = vqshlq_s64(vreinterpretq_s64_u64(vmull_u32(vget_low_u32(mv), sc)), sh);
        const int64x2_t x1 = vqshlq_s64(vreinterpretq_s64_u64(vmull_u32(vget_high_u32(mv), sc)), sh);
        const int32x4_t v = vcombine_s32(vshrn_n_s64(x0, 32), vshrn_n_s64(x1, 32));
        const int32x4_t s = vshrq_n_s32(q, 31);  // 0 or all ones
        vst1q_s32(p + k, vsubq_s32(veorq_s32(v, s), s));
    }
}

#elif defined(__SSE2__)

// x = m * scale < 2^62 per 64-bit lane (pmuludq on lanes 0, 2 and on lanes
// 1, 3), split into its 32-bit halves hi:lo. The result is hi >> -e for
// e <= 0 (hi < 2^30, so a shift of 31 covers all larger ones) and the upper
// half of x << e, or 2^31 - 1 once hi >= 2^(31 - e), for 1 <= e <= 31.
// Larger e go through the reference.
constexpr bool kAllShifts = false;

// Upper halves of the products of lanes 0, 2 (x02) and 1, 3 (x13).
inline __m128i upperHalves(__m128i x02, __m128i x13) {
    return _mm_or_si128(_mm_srli_epi64(x02, 32), _mm_and_si128(x13, _mm_set_epi32(-1, 0, -1, 0)));
}

inline void storeSigned(int32_t *p, __m128i v) {
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i s = _mm_srai_epi32(q, 31);  // 0 or all ones
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_sub_epi32(_mm_xor_si128(v, s), s));
}

void scaleAndSign(int32_t *p, const uint32_t *m, int count, int32_t e, uint32_t scale) {
    const __m128i sc = _mm_set1_epi32(static_cast<int32_t>(scale));
    if (e <= 0) {
        const __m128i sh = _mm_cvtsi32_si128(-e > 31 ? 31 : -e);
        for (int k = 0; k < count; k += 4) {
            const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + k));
            const __m128i hi = upperHalves(_mm_mul_epu32(mv, sc), _mm_mul_epu32(_mm_srli_epi64(mv, 32), sc));
            storeSigned(p + k, _mm_srl_epi32(hi, sh));
        }
    } else {
        const __m128i sh = _mm_cvtsi32_si128(e);
        const __m128i most = _mm_set1_epi32(static_cast<int32_t>((1u << (31 - e)) - 1));  // largest hi kept
        const __m128i max = _mm_set1_epi32(0x7FFFFFFF);
        for (int k = 0; k < count; k += 4) {
            const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + k));
            const __m128i x02 = _mm_mul_epu32(mv, sc);
            const __m128i x13 = _mm_mul_epu32(_mm_srli_epi64(mv, 32), sc);
            const __m128i shifted = upperHalves(_mm_sll_epi64(x02, sh), _mm_sll_epi64(x13, sh));
            const __m128i sat = _mm_cmpgt_epi32(upperHalves(x02, x13), most);  // hi < 2^30: signed compare
            storeSigned(p + k, _mm_or_si128(_mm_andnot_si128(sat, shifted), _mm_and_si128(sat, max)));
        }
    }
}

#else

// Plain lanes: x = m * scale < 2^62 split into its 32-bit halves hi:lo; the
// result is hi >> -e for e <= 0 (hi < 2^30, so a shift of 31 covers all
// larger ones) and (hi << e) | (lo >> (32 - e)), or 2^31 - 1 once
// hi >= 2^(31 - e), for 1 <= e <= 31. Larger e go through the reference.
constexpr bool kAllShifts = false;

void scaleAndSign(int32_t *p, const uint32_t *m, int count, int32_t e, uint32_t scale) {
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
}

#endif

} // namespace

int dequantBand(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const int32_t e = (sf >> 2) - 31;
    if (!kAllShifts && e >= 32)  // only for scale factors above 251: values shift up past the low word
        return dequantBandRef(p, n, sf, pPower2Table, pInvQuantTable);
    uint32_t m[1024];
    const int count = tableValues(p, n, pInvQuantTable, m);
    scaleAndSign(p, m, count, e, static_cast<uint32_t>(pPower2Table[sf & 3]));
    return count;
}

} // namespace aacd

extern "C" int omxACAAC_QuantInv_S32_I(int32_t *pSrcDstSpectralCoef, const int16_t *pScalefactor, int32_t numWinGrp,
                                       const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pSfbCb,
                                       int32_t samplingRateIndex, int32_t winLen,
                                       const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong,
                                       const uint16_t *pNumSwbShort, const uint16_t *pNumSwbLong,
                                       const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    if (samplingRateIndex < 0 || samplingRateIndex > 11)
        return OMX_Sts_BandOutOfRange;
    const bool isShort = winLen == 128;
    const uint8_t *width = isShort ? pSwbWidthShort[samplingRateIndex] : pSwbWidthLong[samplingRateIndex];
    const int32_t numSwb = isShort ? pNumSwbShort[samplingRateIndex] : pNumSwbLong[samplingRateIndex];
    if (maxSfb > numSwb)
        return OMX_Sts_BandOutOfRange;
    if (!aacd::groupedLayoutFits(numWinGrp, pWinGrpLen, maxSfb, width))
        return OMX_Sts_BandOutOfRange;

    int32_t *spec = pSrcDstSpectralCoef;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b, ++band) {
            const int n = width[b] * pWinGrpLen[g];
            const uint8_t cb = pSfbCb[band];
            if (cb != 0 && cb != 13 && cb != 14 && cb != 15) {
                if (aacd::dequantBand(spec, n, pScalefactor[band], pPower2Table, pInvQuantTable) != n)
                    return OMX_Sts_QuantOutOfRange;
            }
            spec += n;
        }
    }
    return OMX_Sts_NoErr;
}
