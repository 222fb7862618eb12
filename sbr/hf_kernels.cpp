// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of HF generation on vectors. The covariance sums: four
// rows per step (eight on AVX2), each product exact in 64 bits, so the sums
// are the plain path's whatever their order. The prediction: four bands per
// step, each lane's four products summed exactly with the rounding term
// (sbr/qmf_mac.h), so every lane is the scalar formula. Built once per
// kernel path (sbr/sbr_kernel_sources.h).
#include "common/omx/sp/api/arm_vec4.h"
#include "sbr/hf_band_shifts.h"
#include "sbr/qmf_mac.h"
#include "sbr/sbr_fixed.h"
#include "sbr/sbr_kernels.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif

AACD_KERNEL_BEGIN

namespace {

using sbr::kCovSums;

// The terms of row r: X(r) X*(r), X(r) X*(r - 1), X(r + 1) X*(r - 1).
inline void covarianceRow(const int32_t *xr, const int32_t *xi, int r, int64_t *s) {
    const int64_t ar = xr[r], ai = xi[r], br = xr[r - 1], bi = xi[r - 1], cr = xr[r + 1], ci = xi[r + 1];
    s[0] += ar * ar + ai * ai;
    s[1] += ar * br + ai * bi;
    s[2] += ai * br - ar * bi;
    s[3] += cr * br + ci * bi;
    s[4] += ci * br - cr * bi;
}

#if defined(AACD_VEC4_SSE2)
// Four 64-bit sums of 32-bit products: lanes 0, 2 in even, 1, 3 in odd.
struct Sum4 {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
#if !defined(AACD_KERNEL_SSE41)
    // SSE2 multiplies unsigned: a*b = ua*ub - 2^32 (a [b < 0] + b [a < 0]) modulo 2^64; the
    // corrections are summed in 32-bit lanes (their value modulo 2^32 is all that counts).
    __m128i fix = _mm_setzero_si128();
#endif
    void mac(__m128i a, __m128i b) {
        const __m128i ao = _mm_srli_epi64(a, 32), bo = _mm_srli_epi64(b, 32);
#if defined(AACD_KERNEL_SSE41)
        even = _mm_add_epi64(even, _mm_mul_epi32(a, b));
        odd = _mm_add_epi64(odd, _mm_mul_epi32(ao, bo));
#else
        even = _mm_add_epi64(even, _mm_mul_epu32(a, b));
        odd = _mm_add_epi64(odd, _mm_mul_epu32(ao, bo));
        fix = _mm_add_epi32(fix, _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(b, 31), a),
                                               _mm_and_si128(_mm_srai_epi32(a, 31), b)));
#endif
    }
    // The four sums in lane order.
    void lanes(int64_t *out) const {
        __m128i e = even, o = odd;
#if !defined(AACD_KERNEL_SSE41)
        e = _mm_sub_epi64(e, _mm_slli_epi64(fix, 32));                    // lanes 0, 2 of fix
        o = _mm_sub_epi64(o, _mm_slli_epi64(_mm_srli_epi64(fix, 32), 32)); // lanes 1, 3
#endif
        alignas(16) int64_t le[2], lo[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(le), e);
        _mm_store_si128(reinterpret_cast<__m128i *>(lo), o);
        out[0] = le[0], out[1] = lo[0], out[2] = le[1], out[3] = lo[1];
    }
};
inline __m128i load4(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i neg4(__m128i a) { return _mm_sub_epi32(_mm_setzero_si128(), a); }
#endif

#if defined(AACD_KERNEL_AVX2)
inline __m256i load8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
// acc[0] += products of lanes 0, 2, ... and acc[1] of lanes 1, 3, ..., as 64-bit sums.
inline void mac8(__m256i *acc, __m256i a, __m256i b) {
    acc[0] = _mm256_add_epi64(acc[0], _mm256_mul_epi32(a, b));
    acc[1] = _mm256_add_epi64(acc[1], _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}
#endif

#if defined(AACD_VEC4_NEON)
// sum >> shift (sum with its rounding term) saturated to int32.
inline vec4::v4 roundSat32(const qmf::Acc4 &acc, int shift) {
    const int64x2_t s = vdupq_n_s64(-shift);
    return vcombine_s32(vqmovn_s64(vrshlq_s64(acc.lo, s)), vqmovn_s64(vrshlq_s64(acc.hi, s)));
}
#elif defined(AACD_VEC4_SSE2)
// sum >> shift (shift below 32) saturated to int32, from the high and low words: high * 2^k + (low >>> shift)
// with k = 32 - shift where high fits k bits fewer, else the limit of its sign.
inline vec4::v4 roundSat32(const qmf::Acc4 &acc, int shift) {
    __m128i low, high;
    qmf::detail::words(acc, low, high);
    const int k = 32 - shift;
    const __m128i y = _mm_add_epi32(_mm_sll_epi32(high, _mm_cvtsi32_si128(k)), _mm_srl_epi32(low, _mm_cvtsi32_si128(shift)));
    const __m128i over = _mm_cmpgt_epi32(high, _mm_set1_epi32(INT32_MAX >> k));
    const __m128i under = _mm_cmplt_epi32(high, _mm_set1_epi32(INT32_MIN >> k));
    const __m128i limits = _mm_or_si128(_mm_and_si128(over, _mm_set1_epi32(INT32_MAX)),
                                        _mm_and_si128(under, _mm_set1_epi32(INT32_MIN)));
    return _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), y), limits);
}
#endif

constexpr int kCovSampleBits = 27;

// x / 2^shift rounded half up.
inline int32_t roundedSample(int32_t x, int shift) {
    return shift ? static_cast<int32_t>((static_cast<int64_t>(x) + (INT64_C(1) << (shift - 1))) >> shift) : x;
}

#if defined(AACD_KERNEL_AVX2)
// The sums of eight bands, the rows read through rowRe(r), rowIm(r) (products of lanes 0, 2, .. in [0],
// 1, 3, .. in [1] of each accumulator); four bands below.
template <typename RowRe, typename RowIm>
inline void covarianceLanes(RowRe rowRe, RowIm rowIm, int rows, int64_t (*out)[8]) {
    __m256i acc[kCovSums][2];
    for (auto &a : acc) a[0] = a[1] = _mm256_setzero_si256();
    for (int r = 1; r < rows - 1; ++r) {
        const __m256i ar = load8(rowRe(r)), ai = load8(rowIm(r)), br = load8(rowRe(r - 1)), bi = load8(rowIm(r - 1));
        const __m256i cr = load8(rowRe(r + 1)), ci = load8(rowIm(r + 1));
        const __m256i nbi = _mm256_sub_epi32(_mm256_setzero_si256(), bi);  // |x| <= 2^27: exact
        mac8(acc[0], ar, ar), mac8(acc[0], ai, ai);
        mac8(acc[1], ar, br), mac8(acc[1], ai, bi);
        mac8(acc[2], ai, br), mac8(acc[2], ar, nbi);
        mac8(acc[3], cr, br), mac8(acc[3], ci, bi);
        mac8(acc[4], ci, br), mac8(acc[4], cr, nbi);
    }
    for (int j = 0; j < kCovSums; ++j) {
        alignas(32) int64_t e[4], o[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(e), acc[j][0]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(o), acc[j][1]);
        for (int i = 0; i < 4; ++i) out[j][2 * i] = e[i], out[j][2 * i + 1] = o[i];
    }
}
#endif
#if defined(AACD_VEC4_SSE2)
template <typename RowRe, typename RowIm>
inline void covarianceLanes(RowRe rowRe, RowIm rowIm, int rows, int64_t (*out)[4]) {
    Sum4 acc[kCovSums];
    for (int r = 1; r < rows - 1; ++r) {
        const __m128i ar = load4(rowRe(r)), ai = load4(rowIm(r)), br = load4(rowRe(r - 1)), bi = load4(rowIm(r - 1));
        const __m128i cr = load4(rowRe(r + 1)), ci = load4(rowIm(r + 1)), nbi = neg4(bi);
        acc[0].mac(ar, ar), acc[0].mac(ai, ai);
        acc[1].mac(ar, br), acc[1].mac(ai, bi);
        acc[2].mac(ai, br), acc[2].mac(ar, nbi);
        acc[3].mac(cr, br), acc[3].mac(ci, bi);
        acc[4].mac(ci, br), acc[4].mac(cr, nbi);
    }
    for (int j = 0; j < kCovSums; ++j) acc[j].lanes(out[j]);
}
#elif defined(AACD_VEC4_NEON)
template <typename RowRe, typename RowIm>
inline void covarianceLanes(RowRe rowRe, RowIm rowIm, int rows, int64_t (*out)[4]) {
    int64x2_t lo[kCovSums], hi[kCovSums];
    for (int j = 0; j < kCovSums; ++j) lo[j] = hi[j] = vdupq_n_s64(0);
    auto mla = [&](int j, int32x4_t a, int32x4_t b) {
        lo[j] = vmlal_s32(lo[j], vget_low_s32(a), vget_low_s32(b));
        hi[j] = vmlal_s32(hi[j], vget_high_s32(a), vget_high_s32(b));
    };
    auto mls = [&](int j, int32x4_t a, int32x4_t b) {
        lo[j] = vmlsl_s32(lo[j], vget_low_s32(a), vget_low_s32(b));
        hi[j] = vmlsl_s32(hi[j], vget_high_s32(a), vget_high_s32(b));
    };
    for (int r = 1; r < rows - 1; ++r) {
        const int32x4_t ar = vld1q_s32(rowRe(r)), ai = vld1q_s32(rowIm(r)), br = vld1q_s32(rowRe(r - 1));
        const int32x4_t bi = vld1q_s32(rowIm(r - 1)), cr = vld1q_s32(rowRe(r + 1)), ci = vld1q_s32(rowIm(r + 1));
        mla(0, ar, ar), mla(0, ai, ai);
        mla(1, ar, br), mla(1, ai, bi);
        mla(2, ai, br), mls(2, ar, bi);
        mla(3, cr, br), mla(3, ci, bi);
        mla(4, ci, br), mls(4, cr, bi);
    }
    for (int j = 0; j < kCovSums; ++j) {
        out[j][0] = vgetq_lane_s64(lo[j], 0), out[j][1] = vgetq_lane_s64(lo[j], 1);
        out[j][2] = vgetq_lane_s64(hi[j], 0), out[j][3] = vgetq_lane_s64(hi[j], 1);
    }
}
#endif

#if defined(AACD_KERNEL_AVX2)
// Eight 64-bit sums (lanes 0, 2, .. in even, 1, 3, .. in odd) >> shift (below 32), saturated to int32 in
// lane order, from their high and low words as roundSat32 on four lanes.
inline __m256i roundSat32x8(__m256i even, __m256i odd, int shift) {
    const __m256 ep = _mm256_castsi256_ps(even), op = _mm256_castsi256_ps(odd);
    const __m256i low = _mm256_shuffle_epi32(_mm256_castps_si256(_mm256_shuffle_ps(ep, op, _MM_SHUFFLE(2, 0, 2, 0))),
                                             _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i high = _mm256_shuffle_epi32(_mm256_castps_si256(_mm256_shuffle_ps(ep, op, _MM_SHUFFLE(3, 1, 3, 1))),
                                              _MM_SHUFFLE(3, 1, 2, 0));
    const int k = 32 - shift;
    const __m256i y = _mm256_add_epi32(_mm256_sll_epi32(high, _mm_cvtsi32_si128(k)), _mm256_srl_epi32(low, _mm_cvtsi32_si128(shift)));
    const __m256i over = _mm256_cmpgt_epi32(high, _mm256_set1_epi32(INT32_MAX >> k));
    const __m256i under = _mm256_cmpgt_epi32(_mm256_set1_epi32(INT32_MIN >> k), high);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(y, _mm256_set1_epi32(INT32_MAX), over), _mm256_set1_epi32(INT32_MIN), under);
}
// Eight bands of the prediction, each lane the scalar formula: its four products exact and summed with
// the rounding term, then saturated, then added with saturation.
inline void predictBands8(sbr::QmfRow *re, sbr::QmfRow *im, int p, int k, const int32_t (*c)[4], int firstRow,
                          int endRow) {
    alignas(32) int32_t lane[4][8];  // c0r, c0i, c1r, c1i by lane
    for (int j = 0; j < 4; ++j)
        for (int l = 0; l < 8; ++l) lane[j][l] = c[l][j];
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c0r = load8(lane[0]), c0i = load8(lane[1]), c1r = load8(lane[2]), c1i = load8(lane[3]);
    const __m256i nc0i = _mm256_sub_epi32(zero, c0i), nc1i = _mm256_sub_epi32(zero, c1i);  // |c| < 2^30: exact
    // The coefficients of the odd lanes, moved down once for all rows.
    const __m256i c0rO = _mm256_srli_epi64(c0r, 32), c0iO = _mm256_srli_epi64(c0i, 32), nc0iO = _mm256_srli_epi64(nc0i, 32);
    const __m256i c1rO = _mm256_srli_epi64(c1r, 32), c1iO = _mm256_srli_epi64(c1i, 32), nc1iO = _mm256_srli_epi64(nc1i, 32);
    const __m256i half = _mm256_set1_epi64x(INT64_C(1) << (sbr::kLpcQ - 1));
    for (int r = firstRow; r < endRow; ++r) {
        const __m256i r1 = load8(re[r - 1] + p), i1 = load8(im[r - 1] + p), r2 = load8(re[r - 2] + p), i2 = load8(im[r - 2] + p);
        const __m256i r1O = _mm256_srli_epi64(r1, 32), i1O = _mm256_srli_epi64(i1, 32);
        const __m256i r2O = _mm256_srli_epi64(r2, 32), i2O = _mm256_srli_epi64(i2, 32);
        auto sum4 = [&](__m256i a0, __m256i b0, __m256i a1, __m256i b1, __m256i a2, __m256i b2, __m256i a3, __m256i b3) {
            return _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(half, _mm256_mul_epi32(a0, b0)), _mm256_mul_epi32(a1, b1)),
                                    _mm256_add_epi64(_mm256_mul_epi32(a2, b2), _mm256_mul_epi32(a3, b3)));
        };
        const __m256i srE = sum4(c0r, r1, nc0i, i1, c1r, r2, nc1i, i2), srO = sum4(c0rO, r1O, nc0iO, i1O, c1rO, r2O, nc1iO, i2O);
        const __m256i siE = sum4(c0r, i1, c0i, r1, c1r, i2, c1i, r2), siO = sum4(c0rO, i1O, c0iO, r1O, c1rO, i2O, c1iO, r2O);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(re[r] + k), vec8::satAdd(load8(re[r] + p), roundSat32x8(srE, srO, sbr::kLpcQ)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(im[r] + k), vec8::satAdd(load8(im[r] + p), roundSat32x8(siE, siO, sbr::kLpcQ)));
    }
}
#endif

// One band of the prediction: dst(r) = src(r) + round(c0 src(r - 1) + c1 src(r - 2)), complex.
inline void predictBand(sbr::QmfRow *re, sbr::QmfRow *im, int p, int k, const int32_t *c, int firstRow,
                        int endRow) {
    const int64_t c0r = c[0], c0i = c[1], c1r = c[2], c1i = c[3];
    for (int r = firstRow; r < endRow; ++r) {
        const int64_t r1 = re[r - 1][p], i1 = im[r - 1][p], r2 = re[r - 2][p], i2 = im[r - 2][p];
        // |c| < 2^30 and samples below 2^31: each sum stays below 2^63.
        const int64_t sr = (c0r * r1 - c0i * i1) + (c1r * r2 - c1i * i2);
        const int64_t si = (c0r * i1 + c0i * r1) + (c1r * i2 + c1i * r2);
        const int64_t half = INT64_C(1) << (sbr::kLpcQ - 1);
        re[r][k] = sat32(re[r][p] + static_cast<int64_t>(sat32((sr + half) >> sbr::kLpcQ)));
        im[r][k] = sat32(im[r][p] + static_cast<int64_t>(sat32((si + half) >> sbr::kLpcQ)));
    }
}

#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
// mask ? a : b, lane by lane (mask lanes all ones or zero).
inline vec4::v4 pick(vec4::v4 mask, vec4::v4 a, vec4::v4 b) {
#if defined(AACD_VEC4_NEON)
    return vbslq_s32(vreinterpretq_u32_s32(mask), a, b);
#else
    return vec4::select(mask, a, b);
#endif
}

// Four bands of the prediction, from band p to band k, each lane the scalar formula; lanes `lanes` and up
// keep what band k + lane holds (for a band count below four: the step reads and writes those bands back).
inline void predictBands4(sbr::QmfRow *re, sbr::QmfRow *im, int p, int k, const int32_t (*coefs)[4], int lanes,
                          int firstRow, int endRow) {
    using namespace vec4;
    int32_t lane[4][4] = {};  // c0r, c0i, c1r, c1i by lane
    int32_t keep[4];
    for (int l = 0; l < 4; ++l) {
        keep[l] = l < lanes ? 0 : -1;
        for (int j = 0; j < 4 && l < lanes; ++j) lane[j][l] = coefs[l][j];
    }
    const v4 c0r = load(lane[0]), c0i = load(lane[1]), c1r = load(lane[2]), c1i = load(lane[3]);
    const v4 nc0i = neg(c0i), nc1i = neg(c1i);  // |c| < 2^30: exact
    const v4 kept = load(keep);
    for (int r = firstRow; r < endRow; ++r) {
        const v4 r1 = load(re[r - 1] + p), i1 = load(im[r - 1] + p), r2 = load(re[r - 2] + p);
        const v4 i2 = load(im[r - 2] + p);
        qmf::Acc4 sr = qmf::accStart(sbr::kLpcQ), si = qmf::accStart(sbr::kLpcQ);
        qmf::mac(sr, c0r, r1), qmf::mac(sr, nc0i, i1), qmf::mac(sr, c1r, r2), qmf::mac(sr, nc1i, i2);
        qmf::mac(si, c0r, i1), qmf::mac(si, c0i, r1), qmf::mac(si, c1r, i2), qmf::mac(si, c1i, r2);
        v4 yr = satAdd(load(re[r] + p), roundSat32(sr, sbr::kLpcQ));
        v4 yi = satAdd(load(im[r] + p), roundSat32(si, sbr::kLpcQ));
        if (lanes < 4) yr = pick(kept, load(re[r] + k), yr), yi = pick(kept, load(im[r] + k), yi);
        store(re[r] + k, yr);
        store(im[r] + k, yi);
    }
}
#endif

} // namespace

void hfPredict(sbr::QmfRow *re, sbr::QmfRow *im, int src, int dst, int bands, const int32_t (*coefs)[4],
               int firstRow, int endRow) {
    int x = 0;
#if defined(AACD_KERNEL_AVX2)
    for (; x + 8 <= bands; x += 8) predictBands8(re, im, src + x, dst + x, coefs + x, firstRow, endRow);
#endif
#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
    for (; x + 4 <= bands; x += 4) predictBands4(re, im, src + x, dst + x, coefs + x, 4, firstRow, endRow);
    // The last bands in one more step: over the four that end the range (the source bands lie below the
    // destination, so the bands it repeats get the same samples again), or, for fewer than four bands,
    // over four that keep the bands past the range where the rows have them.
    if (x < bands && src + bands <= dst) {
        if (bands >= 4) {
            const int last = bands - 4;
            predictBands4(re, im, src + last, dst + last, coefs + last, 4, firstRow, endRow);
            x = bands;
        } else if (dst + 4 <= sbr::kQmfBands) {
            predictBands4(re, im, src, dst, coefs, bands, firstRow, endRow);
            x = bands;
        }
    }
#endif
    for (; x < bands; ++x) predictBand(re, im, src + x, dst + x, coefs[x], firstRow, endRow);
}

namespace {

#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
// Bands k..k+n-1 (n = 4, or 8 on AVX2) of the covariances.
template <int n>
inline void covarianceStep(const sbr::QmfRow *re, const sbr::QmfRow *im, int k, int rows, int64_t (*sums)[kCovSums],
                           int32_t *shifts) {
    // The samples as the sums take them: the rows themselves, or rounded copies where a band asks for it.
    alignas(32) int32_t tr[sbr::kBufferRows][n], ti[sbr::kBufferRows][n];
    const bool shifted = bandShifts<n>(re, im, k, rows, kCovSampleBits, shifts);
    if (shifted)
        for (int r = 0; r < rows; ++r)
            for (int l = 0; l < n; ++l) tr[r][l] = roundedSample(re[r][k + l], shifts[l]), ti[r][l] = roundedSample(im[r][k + l], shifts[l]);
    auto rowRe = [&](int r) -> const int32_t * { return shifted ? tr[r] : re[r] + k; };
    auto rowIm = [&](int r) -> const int32_t * { return shifted ? ti[r] : im[r] + k; };
    int64_t out[kCovSums][n];
    covarianceLanes(rowRe, rowIm, rows, out);
    for (int l = 0; l < n; ++l)
        for (int j = 0; j < kCovSums; ++j) sums[l][j] = out[j][l];
}
#endif

} // namespace

void hfCovariance(const sbr::QmfRow *re, const sbr::QmfRow *im, int k0, int bands, int rows, int64_t (*sums)[kCovSums],
                  int32_t *shifts) {
    int x = 0;
#if defined(AACD_KERNEL_AVX2)
    for (; x + 8 <= bands; x += 8) covarianceStep<8>(re, im, k0 + x, rows, sums + x, shifts + x);
#endif
#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
    for (; x + 4 <= bands; x += 4) covarianceStep<4>(re, im, k0 + x, rows, sums + x, shifts + x);
#endif
    for (; x < bands; ++x) {
        const int k = k0 + x;
        int32_t xr[sbr::kBufferRows], xi[sbr::kBufferRows];
        bandShifts<1>(re, im, k, rows, kCovSampleBits, shifts + x);
        for (int r = 0; r < rows; ++r) xr[r] = roundedSample(re[r][k], shifts[x]), xi[r] = roundedSample(im[r][k], shifts[x]);
        int64_t s[kCovSums] = {0, 0, 0, 0, 0};
        for (int r = 1; r < rows - 1; ++r) covarianceRow(xr, xi, r, s);
        for (int j = 0; j < kCovSums; ++j) sums[x][j] = s[j];
    }
}

AACD_KERNEL_END
