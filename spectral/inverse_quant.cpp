// Inverse quantisation: sign(q) * |q|^(4/3) * 2^((sf - 80) / 4), rounded
// down in magnitude and limited to 2^31 - 1.
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/band_layout.h"
#include "spectral/spectral_tools.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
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

#if defined(__ARM_NEON)

// NEON: x = m * scale per 64-bit lane (vmull), x * 2^e by a saturating shift
// (vqshl with the shift count e: left shifts saturate to 2^63 - 1, right
// shifts floor), the upper 32 bits narrowed out (vshrn), then the sign of q.
// A shift count clamped to -63..63 gives the same results as any larger one,
// so every scale factor takes this path.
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

#else

// Plain lanes over whole vectors (GCC vectorises them for SSE2): x = m * scale
// < 2^62 split into its 32-bit halves hi:lo; the result is the saturated
// x * 2^e / 2^32, i.e. hi >> -e for e <= 0 (hi < 2^30, so a shift of 31
// covers all larger ones) and (hi << e) | (lo >> (32 - e)), or 2^31 - 1 once
// hi >= 2^(31 - e), for 1 <= e <= 31. Larger e go through the reference.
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
#if !defined(__ARM_NEON)
    if (e >= 32)  // only for scale factors above 251: values shift up past the low word
        return dequantBandRef(p, n, sf, pPower2Table, pInvQuantTable);
#endif
    const uint32_t scale = static_cast<uint32_t>(pPower2Table[sf & 3]);

    // Pass 1, four values per step: range check and table lookup; the
    // conversion stops before the first group of four that is out of range.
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

    // Pass 2 over whole vectors.
    scaleAndSign(p, m, count, e, scale);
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
