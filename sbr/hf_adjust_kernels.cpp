// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of HF adjustment on vectors, lanes across bands. The
// energies: per band the peak, the shift it asks for and the sum of squares,
// each square exact in 64 bits, so the order of the sums does not matter. The
// gains: per sample the pfScaled products of sbr_fixed.h, exact in 64 bits,
// their rounding shifts per lane, and one saturation at the end, so every
// lane is the scalar formula; a call with a scale that pfScaled does not
// cover (a product that saturates) or a negative one runs the scalar loop.
// Built once per kernel path (sbr/sbr_kernel_sources.h).
#include "common/omx/sp/api/arm_vec4.h"
#include "sbr/hf_band_shifts.h"
#include "sbr/sbr_fixed.h"
#include "sbr/sbr_kernels.h"
#if defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
#endif

AACD_KERNEL_BEGIN

namespace {

using sbr::kNoiseTableSize;
using sbr::Pf;
using sbr::PfScaler;

constexpr int kEnergyBits = 25;  // samples below 2^25 before squaring: 2 * 40 squares stay below 2^57
constexpr int kNoiseMask = kNoiseTableSize - 1;
constexpr int kNoiseQ = -31;     // the noise table is Q31

// Bands k..k+n-1 of the energies (n = 1, 4, or 8 on AVX2) over rows firstRow..endRow-1.
template <int n>
inline void energiesStep(const sbr::QmfRow *re, const sbr::QmfRow *im, int k, int firstRow, int endRow,
                         uint64_t *sums, int32_t *shifts) {
    const bool any = bandShifts<n>(re + firstRow, im + firstRow, k, endRow - firstRow, kEnergyBits, shifts);
#if defined(AACD_KERNEL_AVX2)
    if constexpr (n == 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(shifts));
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int r = firstRow; r < endRow; ++r) {
            const __m256i a = _mm256_srav_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(re[r] + k)), s);
            const __m256i b = _mm256_srav_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(im[r] + k)), s);
            const __m256i ao = _mm256_srli_epi64(a, 32), bo = _mm256_srli_epi64(b, 32);
            even = _mm256_add_epi64(even, _mm256_add_epi64(_mm256_mul_epi32(a, a), _mm256_mul_epi32(b, b)));
            odd = _mm256_add_epi64(odd, _mm256_add_epi64(_mm256_mul_epi32(ao, ao), _mm256_mul_epi32(bo, bo)));
        }
        alignas(32) uint64_t e[4], o[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(e), even);
        _mm256_store_si256(reinterpret_cast<__m256i *>(o), odd);
        for (int i = 0; i < 4; ++i) sums[2 * i] = e[i], sums[2 * i + 1] = o[i];
        return;
    }
#endif
#if defined(AACD_VEC4_SSE2)
    if constexpr (n == 4) {
        const __m128i s = vec4::load(shifts);
        // x >> s per lane (s below 8), a bit of s at a time.
        auto shifted = [&](__m128i x) {
            if (!any) return x;
            for (int bit = 1; bit < 8; bit <<= 1) {
                const __m128i on = _mm_cmpeq_epi32(_mm_and_si128(s, _mm_set1_epi32(bit)), _mm_set1_epi32(bit));
                x = _mm_or_si128(_mm_andnot_si128(on, x), _mm_and_si128(on, _mm_sra_epi32(x, _mm_cvtsi32_si128(bit))));
            }
            return x;
        };
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (int r = firstRow; r < endRow; ++r) {
            __m128i a = shifted(vec4::load(re[r] + k)), b = shifted(vec4::load(im[r] + k));
#if !defined(AACD_KERNEL_SSE41)
            // Squares of magnitudes below 2^25: the unsigned products are the signed ones.
            const __m128i sa = _mm_srai_epi32(a, 31), sb = _mm_srai_epi32(b, 31);
            a = _mm_sub_epi32(_mm_xor_si128(a, sa), sa), b = _mm_sub_epi32(_mm_xor_si128(b, sb), sb);
#define AACD_HF_SQUARE _mm_mul_epu32
#else
#define AACD_HF_SQUARE _mm_mul_epi32
#endif
            const __m128i ao = _mm_srli_epi64(a, 32), bo = _mm_srli_epi64(b, 32);
            even = _mm_add_epi64(even, _mm_add_epi64(AACD_HF_SQUARE(a, a), AACD_HF_SQUARE(b, b)));
            odd = _mm_add_epi64(odd, _mm_add_epi64(AACD_HF_SQUARE(ao, ao), AACD_HF_SQUARE(bo, bo)));
#undef AACD_HF_SQUARE
        }
        alignas(16) uint64_t e[2], o[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(e), even);
        _mm_store_si128(reinterpret_cast<__m128i *>(o), odd);
        for (int i = 0; i < 2; ++i) sums[2 * i] = e[i], sums[2 * i + 1] = o[i];
        return;
    }
#elif defined(AACD_VEC4_NEON)
    if constexpr (n == 4) {
        const int32x4_t s = vnegq_s32(vld1q_s32(shifts));  // negative: arithmetic shifts right
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int r = firstRow; r < endRow; ++r) {
            const int32x4_t a = vshlq_s32(vld1q_s32(re[r] + k), s), b = vshlq_s32(vld1q_s32(im[r] + k), s);
            lo = vmlal_s32(vmlal_s32(lo, vget_low_s32(a), vget_low_s32(a)), vget_low_s32(b), vget_low_s32(b));
            hi = vmlal_s32(vmlal_s32(hi, vget_high_s32(a), vget_high_s32(a)), vget_high_s32(b), vget_high_s32(b));
        }
        sums[0] = static_cast<uint64_t>(vgetq_lane_s64(lo, 0)), sums[1] = static_cast<uint64_t>(vgetq_lane_s64(lo, 1));
        sums[2] = static_cast<uint64_t>(vgetq_lane_s64(hi, 0)), sums[3] = static_cast<uint64_t>(vgetq_lane_s64(hi, 1));
        return;
    }
#endif
    (void)any;
    for (int l = 0; l < n; ++l) {
        uint64_t sum = 0;
        for (int r = firstRow; r < endRow; ++r) {
            const int64_t x = re[r][k + l] >> shifts[l], y = im[r][k + l] >> shifts[l];
            sum += static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y);
        }
        sums[l] = sum;
    }
}

// x scaled by a (pfScaled where it applies, else pfMulIntSat, which saturates alone).
inline int64_t scaleTerm(const PfScaler &s, Pf a, int32_t x, int q) {
    return s.direct ? sbr::pfScaled(s, x) : sbr::pfMulIntSat(a, x, q);
}

// The sinusoid of band k in the phase: +s, +-s (imaginary, by the band's parity), -s, -+s.
inline void addSine(int32_t s, int k, int phase, int64_t &yr, int64_t &yi) {
    const int64_t alt = (k & 1) ? -static_cast<int64_t>(s) : s;
    switch (phase) {
    case 0: yr += s; break;
    case 1: yi += alt; break;
    case 2: yr -= s; break;
    default: yi -= alt; break;
    }
}

struct GainCall {
    const Pf *gain, *noise;
    const int32_t *sine;
    const int32_t (*noiseTable)[2];
    PfScaler g[sbr::kMaxBands], q[sbr::kMaxBands];
};

// Bands m0..m1-1 of one row; noiseStart: the table index of band 0.
inline void gainsRowScalar(const GainCall &c, int32_t *re, int32_t *im, int k0, int m0, int m1, int noiseStart,
                           int phase) {
    for (int m = m0; m < m1; ++m) {
        const int k = k0 + m;
        const int idx = (noiseStart + m) & kNoiseMask;
        int64_t yr = scaleTerm(c.g[m], c.gain[m], re[k], 0);
        int64_t yi = scaleTerm(c.g[m], c.gain[m], im[k], 0);
        yr += scaleTerm(c.q[m], c.noise[m], c.noiseTable[idx][0], kNoiseQ);
        yi += scaleTerm(c.q[m], c.noise[m], c.noiseTable[idx][1], kNoiseQ);
        if (c.sine[m] != 0) addSine(c.sine[m], k, phase, yr, yi);
        re[k] = sat32(yr);  // each term is below 2^62: the sums fit
        im[k] = sat32(yi);
    }
}

#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
// The noise table entries of bands 0..bands-1 from index start on, contiguous: the table itself where it
// does not wrap, else a copy in buf (the vector gain steps read them as rows).
inline const int32_t (*noiseRow(const int32_t (*table)[2], int start, int bands, int32_t (*buf)[2]))[2] {
    start &= kNoiseMask;
    if (start + bands <= kNoiseTableSize) return table + start;
    for (int m = 0; m < bands; ++m) {
        buf[m][0] = table[(start + m) & kNoiseMask][0];
        buf[m][1] = table[(start + m) & kNoiseMask][1];
    }
    return buf;
}

// Whether the vector rows take the call: every scale pfScaled's and non-negative (square roots are), and
// no sinusoid negative (they are roots too).
inline bool vectorScales(const GainCall &c, int bands) {
    for (int m = 0; m < bands; ++m)
        if (!c.g[m].direct || !c.q[m].direct || c.g[m].m < 0 || c.q[m].m < 0 || c.sine[m] < 0) return false;
    return true;
}
#endif

#if defined(AACD_VEC4_SSE2)
// On x86 the products go through the unsigned multiply with the sample's sign bit flipped (x + 2^31), and
// the arithmetic shift through a logical one with 2^62 added: per band and scale
//   (x m + bias) >> s = ((x + 2^31) m + (bias + 2^62 - 2^31 m)) >>> s - 2^(62 - s),
// where the sum is positive and below 2^63 (|x m| < 2^61, bias <= 2^61). c holds bias + 2^62 - 2^31 m;
// the subtrahends of the gain and the noise go together into one per band.
constexpr int64_t kLift = INT64_C(1) << 62;
inline int64_t liftedBias(const PfScaler &s) { return s.bias + kLift - static_cast<int64_t>(s.m) * (INT64_C(1) << 31); }
inline int64_t liftOffset(const PfScaler &g, const PfScaler &q) { return (kLift >> g.shift) + (kLift >> q.shift); }
#endif

#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
// The rows of a call, four bands per step. A band count that is no multiple of four ends in one more step
// over the last four bands, worked out from the samples before the steps before it overwrite the bands it
// shares with them and stored after them (so it stores those bands' results again).
template <typename Step>
inline void gainsRowSteps(int bands, Step step) {
    const int vecBands = bands & ~3, last = bands - 4;
    typename Step::Out tail{};
    if (vecBands < bands) tail = step.compute(last);
    for (int m = 0; m < vecBands; m += 4) step.store(m, step.compute(m));
    if (vecBands < bands) step.store(last, tail);
}
#endif

#if defined(AACD_KERNEL_AVX2)
// Four bands per step in 64-bit lanes, in band order.
struct GainLanes {
    int64_t gm[sbr::kMaxBands], gc[sbr::kMaxBands], gs[sbr::kMaxBands];
    int64_t qm[sbr::kMaxBands], qc[sbr::kMaxBands], qs[sbr::kMaxBands], off[sbr::kMaxBands];
    int64_t sine[sbr::kMaxBands], alt[sbr::kMaxBands];
};
inline __m256i load4x64(const int64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
// Four 64-bit lanes saturated to int32, in lane order.
inline __m128i sat64x4(__m256i y) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX), lo = _mm256_set1_epi64x(INT32_MIN);
    y = _mm256_blendv_epi8(y, hi, _mm256_cmpgt_epi64(y, hi));
    y = _mm256_blendv_epi8(y, lo, _mm256_cmpgt_epi64(lo, y));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}
// Bands b..b+3 of one row.
struct GainStep {
    struct Out {
        __m128i re, im;
    };
    const GainLanes &l;
    const int32_t (*v)[2];  // the row's noise entries, from band 0
    int32_t *xr, *xi;
    int phase;
    bool sines;
    Out compute(int b) const {
        const __m128i flip4 = _mm_set1_epi32(INT32_MIN);
        const __m256i flip8 = _mm256_set1_epi32(INT32_MIN);
        const __m256i ur = _mm256_cvtepu32_epi64(_mm_xor_si128(vec4::load(xr + b), flip4));
        const __m256i ui = _mm256_cvtepu32_epi64(_mm_xor_si128(vec4::load(xi + b), flip4));
        const __m256i gm = load4x64(l.gm + b), gc = load4x64(l.gc + b), gs = load4x64(l.gs + b);
        const __m256i qm = load4x64(l.qm + b), qc = load4x64(l.qc + b), qs = load4x64(l.qs + b);
        const __m256i off = load4x64(l.off + b);
        const __m256i n = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(v[b])), flip8);
        __m256i yr = _mm256_srlv_epi64(_mm256_add_epi64(_mm256_mul_epu32(ur, gm), gc), gs);
        __m256i yi = _mm256_srlv_epi64(_mm256_add_epi64(_mm256_mul_epu32(ui, gm), gc), gs);
        yr = _mm256_add_epi64(yr, _mm256_srlv_epi64(_mm256_add_epi64(_mm256_mul_epu32(n, qm), qc), qs));
        yi = _mm256_add_epi64(yi, _mm256_srlv_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), qm), qc), qs));
        yr = _mm256_sub_epi64(yr, off);
        yi = _mm256_sub_epi64(yi, off);
        if (sines) {
            switch (phase) {
            case 0: yr = _mm256_add_epi64(yr, load4x64(l.sine + b)); break;
            case 1: yi = _mm256_add_epi64(yi, load4x64(l.alt + b)); break;
            case 2: yr = _mm256_sub_epi64(yr, load4x64(l.sine + b)); break;
            default: yi = _mm256_sub_epi64(yi, load4x64(l.alt + b)); break;
            }
        }
        return {sat64x4(yr), sat64x4(yi)};
    }
    void store(int b, const Out &y) const { vec4::store(xr + b, y.re), vec4::store(xi + b, y.im); }
};
inline void gainsRowsVector(const GainCall &c, sbr::QmfRow *re, sbr::QmfRow *im, int k0, int bands, int firstRow,
                            int endRow, int noiseIndex, int sineIndex) {
    GainLanes l;
    bool sines = false;
    for (int m = 0; m < bands; ++m) {
        l.gm[m] = c.g[m].m, l.gc[m] = liftedBias(c.g[m]), l.gs[m] = c.g[m].shift;
        l.qm[m] = c.q[m].m, l.qc[m] = liftedBias(c.q[m]), l.qs[m] = c.q[m].shift;
        l.off[m] = liftOffset(c.g[m], c.q[m]);
        l.sine[m] = c.sine[m], l.alt[m] = ((k0 + m) & 1) ? -static_cast<int64_t>(c.sine[m]) : c.sine[m];
        sines |= c.sine[m] != 0;
    }
    int32_t buf[sbr::kMaxBands][2];
    for (int r = firstRow; r < endRow; ++r) {
        const int j = r - firstRow;
        const int32_t(*v)[2] = noiseRow(c.noiseTable, noiseIndex + 1 + j * bands, bands, buf);
        gainsRowSteps(bands, GainStep{l, v, re[r] + k0, im[r] + k0, (sineIndex + j) & 3, sines});
    }
}

#elif defined(AACD_VEC4_SSE2)
// Four bands per step: bands b, b + 2 of the step in the even 64-bit lanes, b + 1, b + 3 in the odd ones,
// each lane with its own shift (two shifts and a merge). The 64-bit terms come in pairs, pair[b] =
// {term of band b, term of band b + 2}: the even lanes of the step at b, and the odd lanes of the one at b - 1.
struct GainLanes {
    int32_t gm[sbr::kMaxBands], qm[sbr::kMaxBands];
    alignas(16) int64_t gc[sbr::kMaxBands][2], qc[sbr::kMaxBands][2], off[sbr::kMaxBands][2];
    alignas(16) int64_t sine[sbr::kMaxBands][2], alt[sbr::kMaxBands][2];
    int64_t gs[sbr::kMaxBands], qs[sbr::kMaxBands];
};
inline __m128i load2x64(const int64_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i count(const int64_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
// t >>> s per lane, the shifts of lanes 0 and 1 at s0, s1.
inline __m128i srl2(__m128i t, const int64_t *s0, const int64_t *s1) {
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_srl_epi64(t, count(s1))), _mm_castsi128_pd(_mm_srl_epi64(t, count(s0)))));
}
// ((u m + c) >>> s) for the even lanes of u and m.
inline __m128i scaled2(__m128i u, __m128i m, __m128i c, const int64_t *s0, const int64_t *s1) {
    return srl2(_mm_add_epi64(_mm_mul_epu32(u, m), c), s0, s1);
}
// Four 64-bit values, lanes 0, 2 in e and 1, 3 in o, saturated to int32 in lane order.
inline __m128i sat64Pairs(__m128i e, __m128i o) {
    const __m128i lowMask = _mm_set1_epi64x(0xFFFFFFFF);
    const __m128i low = _mm_or_si128(_mm_and_si128(e, lowMask), _mm_slli_epi64(o, 32));
    const __m128i high = _mm_or_si128(_mm_srli_epi64(e, 32), _mm_andnot_si128(lowMask, o));
    const __m128i fits = _mm_cmpeq_epi32(high, _mm_srai_epi32(low, 31));
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(high, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_or_si128(_mm_and_si128(fits, low), _mm_andnot_si128(fits, limit));
}
struct GainStep {
    struct Out {
        __m128i re, im;
    };
    const GainLanes &l;
    const int32_t (*v)[2];
    int32_t *xr, *xi;
    int phase;
    bool sines;
    Out compute(int b) const {
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        const __m128i ur = _mm_xor_si128(vec4::load(xr + b), flip), ui = _mm_xor_si128(vec4::load(xi + b), flip);
        const __m128i urO = _mm_srli_epi64(ur, 32), uiO = _mm_srli_epi64(ui, 32);
        const __m128i gm = vec4::load(l.gm + b), gmO = _mm_srli_epi64(gm, 32);
        const __m128i qm = vec4::load(l.qm + b), qmO = _mm_srli_epi64(qm, 32);
        const __m128i gcE = load2x64(l.gc[b]), gcO = load2x64(l.gc[b + 1]);
        const __m128i qcE = load2x64(l.qc[b]), qcO = load2x64(l.qc[b + 1]);
        const __m128i p0 = vec4::load(v[b]), p1 = vec4::load(v[b + 2]);
        const __m128i nE = _mm_xor_si128(_mm_unpacklo_epi64(p0, p1), flip);  // bands b, b + 2: re, im
        const __m128i nO = _mm_xor_si128(_mm_unpackhi_epi64(p0, p1), flip);  // bands b + 1, b + 3
        const int64_t *gs = l.gs + b, *qs = l.qs + b;
        __m128i rE = scaled2(ur, gm, gcE, gs, gs + 2), rO = scaled2(urO, gmO, gcO, gs + 1, gs + 3);
        __m128i iE = scaled2(ui, gm, gcE, gs, gs + 2), iO = scaled2(uiO, gmO, gcO, gs + 1, gs + 3);
        rE = _mm_add_epi64(rE, scaled2(nE, qm, qcE, qs, qs + 2));
        rO = _mm_add_epi64(rO, scaled2(nO, qmO, qcO, qs + 1, qs + 3));
        iE = _mm_add_epi64(iE, scaled2(_mm_srli_epi64(nE, 32), qm, qcE, qs, qs + 2));
        iO = _mm_add_epi64(iO, scaled2(_mm_srli_epi64(nO, 32), qmO, qcO, qs + 1, qs + 3));
        const __m128i offE = load2x64(l.off[b]), offO = load2x64(l.off[b + 1]);
        rE = _mm_sub_epi64(rE, offE), rO = _mm_sub_epi64(rO, offO);
        iE = _mm_sub_epi64(iE, offE), iO = _mm_sub_epi64(iO, offO);
        if (sines) {
            switch (phase) {
            case 0: rE = _mm_add_epi64(rE, load2x64(l.sine[b])), rO = _mm_add_epi64(rO, load2x64(l.sine[b + 1])); break;
            case 1: iE = _mm_add_epi64(iE, load2x64(l.alt[b])), iO = _mm_add_epi64(iO, load2x64(l.alt[b + 1])); break;
            case 2: rE = _mm_sub_epi64(rE, load2x64(l.sine[b])), rO = _mm_sub_epi64(rO, load2x64(l.sine[b + 1])); break;
            default: iE = _mm_sub_epi64(iE, load2x64(l.alt[b])), iO = _mm_sub_epi64(iO, load2x64(l.alt[b + 1])); break;
            }
        }
        return {sat64Pairs(rE, rO), sat64Pairs(iE, iO)};
    }
    void store(int b, const Out &y) const { vec4::store(xr + b, y.re), vec4::store(xi + b, y.im); }
};
inline void gainsRowsVector(const GainCall &c, sbr::QmfRow *re, sbr::QmfRow *im, int k0, int bands, int firstRow,
                            int endRow, int noiseIndex, int sineIndex) {
    GainLanes l;
    bool sines = false;
    for (int m = 0; m < bands; ++m) {
        l.gm[m] = c.g[m].m, l.qm[m] = c.q[m].m, l.gs[m] = c.g[m].shift, l.qs[m] = c.q[m].shift;
        sines |= c.sine[m] != 0;
    }
    for (int b = 0; b + 2 < bands; ++b)
        for (int i = 0; i < 2; ++i) {
            const int m = b + 2 * i;
            l.gc[b][i] = liftedBias(c.g[m]), l.qc[b][i] = liftedBias(c.q[m]), l.off[b][i] = liftOffset(c.g[m], c.q[m]);
            l.sine[b][i] = c.sine[m], l.alt[b][i] = ((k0 + m) & 1) ? -static_cast<int64_t>(c.sine[m]) : c.sine[m];
        }
    int32_t buf[sbr::kMaxBands][2];
    for (int r = firstRow; r < endRow; ++r) {
        const int j = r - firstRow;
        const int32_t(*v)[2] = noiseRow(c.noiseTable, noiseIndex + 1 + j * bands, bands, buf);
        gainsRowSteps(bands, GainStep{l, v, re[r] + k0, im[r] + k0, (sineIndex + j) & 3, sines});
    }
}

#elif defined(AACD_VEC4_NEON)
// Four bands per step: the signed products in two 64-bit halves, the rounding shift per lane (vrshl adds
// 2^(s-1) as pfScaled's bias does) and one saturating narrow.
struct GainLanes {
    int32_t gm[sbr::kMaxBands], qm[sbr::kMaxBands], sine[sbr::kMaxBands], alt[sbr::kMaxBands];
    int64_t gs[sbr::kMaxBands], qs[sbr::kMaxBands];  // the shifts, negated
};
struct GainStep {
    struct Out {
        int32x4_t re, im;
    };
    const GainLanes &l;
    const int32_t (*v)[2];
    int32_t *xr, *xi;
    int phase;
    bool sines;
    Out compute(int b) const {
        const int32x4_t x0 = vld1q_s32(xr + b), x1 = vld1q_s32(xi + b);
        const int32x4_t gm = vld1q_s32(l.gm + b), qm = vld1q_s32(l.qm + b);
        const int64x2_t gsLo = vld1q_s64(l.gs + b), gsHi = vld1q_s64(l.gs + b + 2);
        const int64x2_t qsLo = vld1q_s64(l.qs + b), qsHi = vld1q_s64(l.qs + b + 2);
        const int32x4x2_t n = vld2q_s32(v[b]);
        int64x2_t y[2][2];  // [re, im][lanes 0, 1 and 2, 3]
        for (int p = 0; p < 2; ++p) {
            const int32x4_t x = p ? x1 : x0, nv = n.val[p];
            y[p][0] = vaddq_s64(vrshlq_s64(vmull_s32(vget_low_s32(x), vget_low_s32(gm)), gsLo),
                                vrshlq_s64(vmull_s32(vget_low_s32(nv), vget_low_s32(qm)), qsLo));
            y[p][1] = vaddq_s64(vrshlq_s64(vmull_s32(vget_high_s32(x), vget_high_s32(gm)), gsHi),
                                vrshlq_s64(vmull_s32(vget_high_s32(nv), vget_high_s32(qm)), qsHi));
        }
        if (sines) {
            const int p = phase & 1;  // 0, 2: real; 1, 3: imaginary
            const int32x4_t s = vld1q_s32(p ? l.alt + b : l.sine + b);
            if (phase < 2) {
                y[p][0] = vaddw_s32(y[p][0], vget_low_s32(s)), y[p][1] = vaddw_s32(y[p][1], vget_high_s32(s));
            } else {
                y[p][0] = vsubw_s32(y[p][0], vget_low_s32(s)), y[p][1] = vsubw_s32(y[p][1], vget_high_s32(s));
            }
        }
        return {vcombine_s32(vqmovn_s64(y[0][0]), vqmovn_s64(y[0][1])), vcombine_s32(vqmovn_s64(y[1][0]), vqmovn_s64(y[1][1]))};
    }
    void store(int b, const Out &y) const { vst1q_s32(xr + b, y.re), vst1q_s32(xi + b, y.im); }
};
inline void gainsRowsVector(const GainCall &c, sbr::QmfRow *re, sbr::QmfRow *im, int k0, int bands, int firstRow,
                            int endRow, int noiseIndex, int sineIndex) {
    GainLanes l;
    bool sines = false;
    for (int m = 0; m < bands; ++m) {
        l.gm[m] = c.g[m].m, l.qm[m] = c.q[m].m, l.gs[m] = -c.g[m].shift, l.qs[m] = -c.q[m].shift;
        l.sine[m] = c.sine[m], l.alt[m] = ((k0 + m) & 1) ? -c.sine[m] : c.sine[m];
        sines |= c.sine[m] != 0;
    }
    int32_t buf[sbr::kMaxBands][2];
    for (int r = firstRow; r < endRow; ++r) {
        const int j = r - firstRow;
        const int32_t(*v)[2] = noiseRow(c.noiseTable, noiseIndex + 1 + j * bands, bands, buf);
        gainsRowSteps(bands, GainStep{l, v, re[r] + k0, im[r] + k0, (sineIndex + j) & 3, sines});
    }
}
#endif

} // namespace

void hfEnergies(const sbr::QmfRow *re, const sbr::QmfRow *im, int k0, int bands, int firstRow, int endRow,
                uint64_t *sums, int32_t *shifts) {
    int m = 0;
#if defined(AACD_KERNEL_AVX2)
    for (; m + 8 <= bands; m += 8) energiesStep<8>(re, im, k0 + m, firstRow, endRow, sums + m, shifts + m);
#endif
#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
    for (; m + 4 <= bands; m += 4) energiesStep<4>(re, im, k0 + m, firstRow, endRow, sums + m, shifts + m);
    // The last bands in one more step over the four that end the range: the bands it repeats get the
    // same figures again.
    if (m < bands && bands >= 4) {
        const int last = bands - 4;
        energiesStep<4>(re, im, k0 + last, firstRow, endRow, sums + last, shifts + last);
        m = bands;
    }
#endif
    for (; m < bands; ++m) energiesStep<1>(re, im, k0 + m, firstRow, endRow, sums + m, shifts + m);
}

void hfApplyGains(sbr::QmfRow *re, sbr::QmfRow *im, int k0, int bands, int firstRow, int endRow, const Pf *gain,
                  const Pf *noise, const int32_t *sine, int noiseIndex, int sineIndex,
                  const int32_t (*noiseTable)[2]) {
    GainCall c;
    c.gain = gain, c.noise = noise, c.sine = sine, c.noiseTable = noiseTable;
    for (int m = 0; m < bands; ++m) {
        c.g[m] = sbr::pfScaler(gain[m], 0);
        c.q[m] = sbr::pfScaler(noise[m], kNoiseQ);
    }
#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
    if (bands >= 4 && vectorScales(c, bands)) {
        gainsRowsVector(c, re, im, k0, bands, firstRow, endRow, noiseIndex, sineIndex);
        return;
    }
#endif
    for (int r = firstRow; r < endRow; ++r) {
        const int j = r - firstRow;
        gainsRowScalar(c, re[r], im[r], k0, 0, bands, noiseIndex + 1 + j * bands, (sineIndex + j) & 3);
    }
}

AACD_KERNEL_END
