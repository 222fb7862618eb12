// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation kernels, compiled once per kernel path: the band
// kernel and the walk over a channel's bands. dequantBandRef
// (inverse_quant.cpp) defines the results, bit for bit.
//
// Each value is m = |q|^(4/3) * 2^13 from the table (pow43), then
// x = m * scale < 2^62 with scale = 2^((sf & 3) / 4) * 2^30, split into its
// 32-bit halves hi:lo, and e = (sf >> 2) - 31. The result is hi >> -e for
// e <= 0 (hi < 2^30, so a shift of 31 covers all larger ones) and the upper
// half of x << e, or 2^31 - 1 once hi >= 2^(31 - e), for 1 <= e <= 31;
// larger e (scale factors above 251) go through the reference.
#include "spectral/spectral_kernels.h"
#include "spectral/spectral_tools.h"

// A target without a vector unit of ours builds the plain loops as its own.
#if !defined(AACD_KERNEL_PLAIN) && !defined(AACD_KERNEL_AVX2) && !defined(__ARM_NEON) && !defined(__SSE2__)
#define AACD_DEQUANT_PLAIN 1
#endif

#if defined(AACD_KERNEL_PLAIN) || defined(AACD_DEQUANT_PLAIN)
#elif defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

AACD_KERNEL_BEGIN

namespace {

// The exponent e above.
inline int32_t exponentOf(int32_t sf) { return (sf >> 2) - 31; }

#if defined(AACD_KERNEL_PLAIN) || defined(AACD_DEQUANT_PLAIN)

// Plain loops: range check and lookup four values per step, then the scaling
// over whole runs.
struct BandPrep {};
inline BandPrep prepare(const int32_t *) { return {}; }
constexpr bool kEveryScale = false;  // e >= 32 goes through the reference

int dequantCovered(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *t, const BandPrep &) {
    const int32_t e = exponentOf(sf);
    const uint32_t scale = static_cast<uint32_t>(pPower2Table[sf & 3]);
    uint32_t m[kFrameLines];
    int count = 0;
    for (; count < n; count += 4) {
        uint32_t a[4];
        uint32_t big = 0;
        for (int j = 0; j < 4; ++j) {
            a[j] = quantMagnitude(p[count + j]);
            big |= a[j] > kMaxQuantMagnitude ? 1u : 0u;
        }
        if (big)
            break;
        for (int j = 0; j < 4; ++j)
            m[count + j] = static_cast<uint32_t>(pow43(a[j], t));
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

#elif defined(AACD_KERNEL_AVX2)

// Eight values per step. m comes from two registers holding the table values
// of |q| = 0..15 (one lane permute each) when the group allows, otherwise
// from gathers of the table; x = m * scale per 64-bit lane on the even and
// the odd lanes, and the result's 32 bits are cut out of each x with one
// 64-bit shift.
struct BandPrep {
    __m256i low, high;  // m of |q| = 0..7 and 8..15
};
constexpr bool kEveryScale = false;

inline BandPrep prepare(const int32_t *t) {
    const __m256i r = _mm256_set1_epi32(8);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + 8));
    return {_mm256_srai_epi32(_mm256_add_epi32(a, r), 4), _mm256_srai_epi32(_mm256_add_epi32(b, r), 4)};
}

inline bool none(__m256i v, int32_t mask) { return _mm256_testz_si256(v, _mm256_set1_epi32(mask)) != 0; }

// m of eight magnitudes a <= 15: bit 3 of a picks the register.
inline __m256i smallPowers(__m256i a, const BandPrep &b) {
    const __m256i lo = _mm256_permutevar8x32_epi32(b.low, a);
    const __m256i hi = _mm256_permutevar8x32_epi32(b.high, a);
    const __m256 pickHigh = _mm256_castsi256_ps(_mm256_slli_epi32(a, 28));
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), pickHigh));
}

// m of eight magnitudes a <= 8191 as pow43 forms it: gathered table entries,
// interpolated between entries a >> 3 and (a >> 3) + 1 in lanes above 1024.
inline __m256i largePowers(__m256i a, const int32_t *t) {
    const __m256i direct = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_i32gather_epi32(t, _mm256_min_epu32(a, _mm256_set1_epi32(1024)), 4),
                         _mm256_set1_epi32(8)), 4);
    const __m256i above = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(1024));
    if (_mm256_testz_si256(above, above))
        return direct;
    const __m256i i = _mm256_srli_epi32(a, 3);  // <= 1023 for a <= 8191
    const __m256i t0 = _mm256_i32gather_epi32(t, i, 4);
    const __m256i t1 = _mm256_i32gather_epi32(t + 1, i, 4);
    const __m256i d = _mm256_srai_epi32(_mm256_sub_epi32(t1, t0), 3);
    const __m256i r = _mm256_and_si256(a, _mm256_set1_epi32(7));
    const __m256i interpolated = _mm256_add_epi32(t0, _mm256_mullo_epi32(d, r));
    return _mm256_blendv_epi8(direct, interpolated, above);
}

// x >> c per lane, c = 32 - e (e <= 0 clamped to c <= 63), cut to 32 bits,
// and 2^31 - 1 where the upper half hi of x exceeds `most`.
struct BandScale {
    __m256i scale, most;
    __m128i count;
};

inline BandScale bandScale(int32_t sf, const int32_t *pPower2Table) {
    const int32_t e = exponentOf(sf);
    const bool up = e > 0;
    return {_mm256_set1_epi32(pPower2Table[sf & 3]),
            _mm256_set1_epi32(up ? static_cast<int32_t>((1u << (31 - e)) - 1) : INT32_MAX),  // hi < 2^30
            _mm_cvtsi32_si128(up ? 32 - e : 32 + (-e > 31 ? 31 : -e))};
}

inline __m256i scaled(__m256i m, const BandScale &s) {
    const __m256i x02 = _mm256_mul_epu32(m, s.scale);
    const __m256i x13 = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), s.scale);
    const __m256i v = _mm256_blend_epi32(_mm256_srl_epi64(x02, s.count),
                                         _mm256_slli_epi64(_mm256_srl_epi64(x13, s.count), 32), 0xAA);
    const __m256i hi = _mm256_blend_epi32(_mm256_srli_epi64(x02, 32), x13, 0xAA);
    return _mm256_blendv_epi8(v, _mm256_set1_epi32(INT32_MAX), _mm256_cmpgt_epi32(hi, s.most));
}

// Eight values of q (the upper four zero for a group of four), into v; false
// if one is out of range.
inline bool dequant8(__m256i q, const BandScale &s, const BandPrep &b, const int32_t *t, __m256i &v) {
    const __m256i a = _mm256_abs_epi32(q);  // -2^31 stays, and counts as out of range
    __m256i m;
    if (none(a, ~15)) {
        m = smallPowers(a, b);
    } else {
        if (!none(a, ~static_cast<int32_t>(kMaxQuantMagnitude)))
            return false;
        m = largePowers(a, t);
    }
    v = _mm256_sign_epi32(scaled(m, s), q);
    return true;
}

// Bands of at least this many values scale the sixteen table values of
// |q| <= 15 first, so that their groups of small values need only the lane
// permutes and the sign.
constexpr int kScaledTableLines = 24;

// Eight values of q into v, from the scaled table where all |q| <= 15;
// false if some |q| is larger (v unset).
inline bool dequant8Scaled(__m256i q, const BandPrep &scaledPowers, __m256i &v) {
    const __m256i a = _mm256_abs_epi32(q);
    if (!none(a, ~15))
        return false;
    v = _mm256_sign_epi32(smallPowers(a, scaledPowers), q);
    return true;
}

inline int dequantCovered(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *t,
                          const BandPrep &b) {
    const BandScale s = bandScale(sf, pPower2Table);
    const bool table = n >= kScaledTableLines;
    const BandPrep scaledPowers = table ? BandPrep{scaled(b.low, s), scaled(b.high, s)} : b;
    int k = 0;
    __m256i v;
    for (; k + 8 <= n; k += 8) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k));
        if (!(table && dequant8Scaled(q, scaledPowers, v)) && !dequant8(q, s, b, t, v))
            return k + dequantBandRef(p + k, n - k, sf, pPower2Table, t);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + k), v);
    }
    if (k < n) {  // n is a multiple of 4
        const __m256i q = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)));
        if (!(table && dequant8Scaled(q, scaledPowers, v)) && !dequant8(q, s, b, t, v))
            return k;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + k), _mm256_castsi256_si128(v));
    }
    return n;
}

#elif defined(__ARM_NEON)

// NEON, groups of four (eight while all take the lookup): the table values m, then x = m * scale
// per 64-bit lane (vmull), x * 2^e by a saturating shift (vqshl with the
// shift count e: left shifts saturate to 2^63 - 1, right shifts floor), the
// upper 32 bits narrowed out (vshrn) and the sign of q applied. A shift count
// clamped to -63..63 gives the same results as any larger one, so this path
// takes every scale factor. Wide bands look their small values up in the
// sixteen table values scaled once for the band.
constexpr bool kEveryScale = true;

#if defined(__aarch64__)
// 64-bit ARM: groups of |q| <= 15 take m from one table lookup (vqtbl4q) in
// the sixteen table values held as 64 bytes, at 4 * |q| + byte.
struct BandPrep {
    uint8x16x4_t small;
};

inline BandPrep prepare(const int32_t *t) {
    BandPrep b;
    for (int i = 0; i < 4; ++i)
        b.small.val[i] = vreinterpretq_u8_s32(vshrq_n_s32(vaddq_s32(vld1q_s32(t + 4 * i), vdupq_n_s32(8)), 4));
    return b;
}

// m of four magnitudes up to 15.
inline uint32x4_t smallPowers(const BandPrep &b, uint32x4_t a) {
    const uint32x4_t index = vmlaq_n_u32(vdupq_n_u32(0x03020100), a, 0x04040404);
    return vreinterpretq_u32_u8(vqtbl4q_u8(b.small, vreinterpretq_u8_u32(index)));
}

inline uint32_t largest(uint32x4_t a) { return vmaxvq_u32(a); }
#else
// 32-bit ARM, without the four-register lookup of 128-bit tables: the
// sixteen table values held as eight 64-bit registers, looked up in the
// first eight values (vtbl4), then in the next eight (vtbx4, at the index
// less 32: indices of the first half wrap out of range and keep their bytes).
struct BandPrep {
    uint8x8x4_t low, high;  // table values 0..7 and 8..15
};

inline BandPrep prepare(const int32_t *t) {
    uint8x8_t r[8];
    for (int i = 0; i < 4; ++i) {
        const uint8x16_t v = vreinterpretq_u8_s32(vshrq_n_s32(vaddq_s32(vld1q_s32(t + 4 * i), vdupq_n_s32(8)), 4));
        r[2 * i] = vget_low_u8(v);
        r[2 * i + 1] = vget_high_u8(v);
    }
    return {{{r[0], r[1], r[2], r[3]}}, {{r[4], r[5], r[6], r[7]}}};
}

inline uint32x4_t smallPowers(const BandPrep &b, uint32x4_t a) {
    const uint8x16_t index = vreinterpretq_u8_u32(vmlaq_u32(vdupq_n_u32(0x03020100), a, vdupq_n_u32(0x04040404)));
    const uint8x16_t upper = vsubq_u8(index, vdupq_n_u8(32));
    const uint8x8_t lo = vtbx4_u8(vtbl4_u8(b.low, vget_low_u8(index)), b.high, vget_low_u8(upper));
    const uint8x8_t hi = vtbx4_u8(vtbl4_u8(b.low, vget_high_u8(index)), b.high, vget_high_u8(upper));
    return vreinterpretq_u32_u8(vcombine_u8(lo, hi));
}

inline uint32_t largest(uint32x4_t a) {
    const uint32x2_t pairs = vpmax_u32(vget_low_u32(a), vget_high_u32(a));
    return vget_lane_u32(vpmax_u32(pairs, pairs), 0);
}
#endif

// x = m * scale shifted by e, its upper half: the magnitudes of four results.
struct BandScale {
    int64x2_t shift;
    uint32x2_t scale;
};

inline BandScale bandScale(int32_t sf, const int32_t *pPower2Table) {
    const int32_t e = exponentOf(sf);
    // Widened from 32 bits: a 64-bit duplicate goes through memory on 32-bit ARM.
    return {vmovl_s32(vdup_n_s32(e < -63 ? -63 : e > 63 ? 63 : e)),
            vdup_n_u32(static_cast<uint32_t>(pPower2Table[sf & 3]))};
}

inline uint32x4_t scaledMagnitudes(uint32x4_t m, const BandScale &s) {
    const int64x2_t x0 = vqshlq_s64(vreinterpretq_s64_u64(vmull_u32(vget_low_u32(m), s.scale)), s.shift);
#if defined(__aarch64__)
    const int64x2_t x1 = vqshlq_s64(vreinterpretq_s64_u64(vmull_high_u32(m, vcombine_u32(s.scale, s.scale))), s.shift);
    return vreinterpretq_u32_s32(vshrn_high_n_s64(vshrn_n_s64(x0, 32), x1, 32));
#else
    const int64x2_t x1 = vqshlq_s64(vreinterpretq_s64_u64(vmull_u32(vget_high_u32(m), s.scale)), s.shift);
    // The upper halves by one unzip (two narrows and a move otherwise).
    return vreinterpretq_u32_s32(vuzpq_s32(vreinterpretq_s32_s64(x0), vreinterpretq_s32_s64(x1)).val[1]);
#endif
}

// Magnitudes v with the signs of q.
inline int32x4_t withSigns(uint32x4_t v, int32x4_t q) {
    const int32x4_t s = vshrq_n_s32(q, 31);  // 0 or all ones
    return vsubq_s32(veorq_s32(vreinterpretq_s32_u32(v), s), s);
}

// The sixteen table values of |q| <= 15 scaled for the band, held as the
// lookup holds the unscaled ones: a group of small values then takes its
// results from the lookup alone. Through memory, so that the lookup's
// registers come from one load (GCC moves them into place on every step
// otherwise).
inline BandPrep scaledPrep(const BandPrep &b, const BandScale &s) {
    alignas(16) uint32_t v[16];
#if defined(__aarch64__)
    for (int i = 0; i < 4; ++i) vst1q_u32(v + 4 * i, scaledMagnitudes(vreinterpretq_u32_u8(b.small.val[i]), s));
    return {vld1q_u8_x4(reinterpret_cast<const uint8_t *>(v))};
#else
    for (int i = 0; i < 2; ++i) {
        vst1q_u32(v + 4 * i, scaledMagnitudes(vreinterpretq_u32_u8(vcombine_u8(b.low.val[2 * i], b.low.val[2 * i + 1])), s));
        vst1q_u32(v + 8 + 4 * i,
                  scaledMagnitudes(vreinterpretq_u32_u8(vcombine_u8(b.high.val[2 * i], b.high.val[2 * i + 1])), s));
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(v);
    uint8x16_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = vld1q_u8(bytes + 16 * i);
    return {{{vget_low_u8(r[0]), vget_high_u8(r[0]), vget_low_u8(r[1]), vget_high_u8(r[1])}},
            {{vget_low_u8(r[2]), vget_high_u8(r[2]), vget_low_u8(r[3]), vget_high_u8(r[3])}}};
#endif
}

// Bands of at least this many values scale the sixteen table values first
// (four scalings), so that each group of small values is a lookup and a sign
// (measured: 32-bit ARM pays for the table only on wider bands).
#if defined(__aarch64__)
constexpr int kScaledTableLines = 24;
#else
constexpr int kScaledTableLines = 48;
#endif

// The magnitudes of four results of q; false if a value of q is out of
// range. |q| <= 15 from the lookup (of scaled table values when Scaled),
// larger ones from the integer core.
template <bool Scaled>
inline bool magnitudes4(int32x4_t q, const int32_t *t, const BandPrep &lookup, const BandScale &s, uint32x4_t &v) {
    const uint32x4_t a = vreinterpretq_u32_s32(vabsq_s32(q));  // -2^31 stays, out of range
    const uint32_t most = largest(a);
    if (most > kMaxQuantMagnitude)
        return false;
    if (most <= 15) {
        v = Scaled ? smallPowers(lookup, a) : scaledMagnitudes(smallPowers(lookup, a), s);
        return true;
    }
    const uint64_t m01 = static_cast<uint32_t>(pow43(vgetq_lane_u32(a, 0), t)) |
                         static_cast<uint64_t>(static_cast<uint32_t>(pow43(vgetq_lane_u32(a, 1), t))) << 32;
    const uint64_t m23 = static_cast<uint32_t>(pow43(vgetq_lane_u32(a, 2), t)) |
                         static_cast<uint64_t>(static_cast<uint32_t>(pow43(vgetq_lane_u32(a, 3), t))) << 32;
    v = scaledMagnitudes(vcombine_u32(vcreate_u32(m01), vcreate_u32(m23)), s);
    return true;
}

// Eight values per step while all of them take the lookup, with its table
// held in registers; groups of four from the first larger value on.
template <bool Scaled>
[[gnu::always_inline]] inline int dequantGroups(int32_t *p, int n, const BandScale &s, const int32_t *t,
                                                const BandPrep &b, const BandPrep &lookup) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const int32x4_t q0 = vld1q_s32(p + k), q1 = vld1q_s32(p + k + 4);
        const uint32x4_t a0 = vreinterpretq_u32_s32(vabsq_s32(q0)), a1 = vreinterpretq_u32_s32(vabsq_s32(q1));
        if (largest(vmaxq_u32(a0, a1)) > 15)
            break;  // the four-value steps take it from here
        const uint32x4_t v0 = smallPowers(lookup, a0), v1 = smallPowers(lookup, a1);
        vst1q_s32(p + k, withSigns(Scaled ? v0 : scaledMagnitudes(v0, s), q0));
        vst1q_s32(p + k + 4, withSigns(Scaled ? v1 : scaledMagnitudes(v1, s), q1));
    }
    for (; k < n; k += 4) {
        const int32x4_t q = vld1q_s32(p + k);
        uint32x4_t v;
        if (!magnitudes4<Scaled>(q, t, Scaled ? lookup : b, s, v))
            break;
        vst1q_s32(p + k, withSigns(v, q));
    }
    return k;
}

[[gnu::always_inline]] inline int dequantCovered(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table,
                                                 const int32_t *t, const BandPrep &b) {
    const BandScale s = bandScale(sf, pPower2Table);
    if (n >= kScaledTableLines)
        return dequantGroups<true>(p, n, s, t, b, scaledPrep(b, s));
    const BandPrep held = b;
    return dequantGroups<false>(p, n, s, t, b, held);
}

#elif defined(__SSE2__)

// SSE2, one group of four per step: |q| and the range checks on the vector,
// the table lookups on the integer core, then x = m * scale per 64-bit lane
// (pmuludq on lanes 0, 2 and on lanes 1, 3).
struct BandPrep {};
inline BandPrep prepare(const int32_t *) { return {}; }
constexpr bool kEveryScale = false;

// Upper halves of the 64-bit products of lanes 0, 2 (x02) and 1, 3 (x13).
inline __m128i upperHalves(__m128i x02, __m128i x13) {
    return _mm_or_si128(_mm_srli_epi64(x02, 32), _mm_and_si128(x13, _mm_set_epi32(-1, 0, -1, 0)));
}

inline bool allZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF; }

int dequantCovered(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *t, const BandPrep &) {
    const int32_t e = exponentOf(sf);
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
            const __m128i v = _mm_set_epi32(t[quantMagnitude(p[k + 3])], t[quantMagnitude(p[k + 2])],
                                            t[quantMagnitude(p[k + 1])], t[quantMagnitude(p[k])]);
            m = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(8)), 4);
        } else {
            m = _mm_set_epi32(pow43(quantMagnitude(p[k + 3]), t), pow43(quantMagnitude(p[k + 2]), t),
                              pow43(quantMagnitude(p[k + 1]), t), pow43(quantMagnitude(p[k]), t));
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

#endif

// One band through this path's kernel, or through the reference for an e the
// kernel does not cover; inlined into the channel walk (32-bit ARM kept the
// call, and with it the table values' reload, for every band).
[[gnu::always_inline]] inline int dequantWith(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table,
                                              const int32_t *t, const BandPrep &b) {
    if (!kEveryScale && exponentOf(sf) >= 32)
        return dequantBandRef(p, n, sf, pPower2Table, t);
    return dequantCovered(p, n, sf, pPower2Table, t, b);
}

} // namespace

int dequantBand(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    return dequantWith(p, n, sf, pPower2Table, pInvQuantTable, prepare(pInvQuantTable));
}

int quantInv(int32_t *pSrcDstSpectralCoef, const int16_t *pScalefactor, int32_t numWinGrp, const int32_t *pWinGrpLen,
             int32_t maxSfb, const uint8_t *pSfbCb, int32_t samplingRateIndex, int32_t winLen,
             const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong, const uint16_t *pNumSwbShort,
             const uint16_t *pNumSwbLong, const int32_t *pPower2Table, const int32_t *pInvQuantTable) {
    const uint8_t *width = checkedBandWidths(samplingRateIndex, winLen, maxSfb, numWinGrp, pWinGrpLen, pSwbWidthShort,
                                             pSwbWidthLong, pNumSwbShort, pNumSwbLong);
    if (!width)
        return OMX_Sts_BandOutOfRange;

    const BandPrep prep = prepare(pInvQuantTable);
    int32_t *coefs = pSrcDstSpectralCoef;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        for (int32_t b = 0; b < maxSfb; ++b, ++band) {
            const int n = width[b] * pWinGrpLen[g];
            const uint8_t cb = pSfbCb[band];
            if (cb != kZeroCodebook && cb != kNoiseCodebook && !isIntensityCodebook(cb)) {
                if (dequantWith(coefs, n, pScalefactor[band], pPower2Table, pInvQuantTable, prep) != n)
                    return OMX_Sts_QuantOutOfRange;
            }
            coefs += n;
        }
    }
    return OMX_Sts_NoErr;
}

AACD_KERNEL_END

