// SPDX-License-Identifier: BSD-2-Clause
// The heavy loops of HF generation on vectors. The covariance sums: four
// rows per step (eight on AVX2), each product exact in 64 bits, so the sums
// are the plain path's whatever their order. The prediction: four bands per
// step, each lane's four products summed exactly with the rounding term
// (sbr/qmf_mac.h), so every lane is the scalar formula. Built once per
// kernel path (sbr/sbr_kernel_sources.h).
#include "common/omx/sp/api/arm_vec4.h"
#include "sbr/qmf_mac.h"
#include "sbr/sbr_fixed.h"
#include "sbr/sbr_kernels.h"
#if defined(AACD_KERNEL_AVX2)
#include <immintrin.h>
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
    int64_t total() const {
        __m128i s = _mm_add_epi64(even, odd);
#if !defined(AACD_KERNEL_SSE41)
        s = _mm_sub_epi64(s, _mm_add_epi64(_mm_slli_epi64(fix, 32), _mm_slli_epi64(_mm_srli_epi64(fix, 32), 32)));
#endif
        alignas(16) int64_t l[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), s);
        return static_cast<int64_t>(static_cast<uint64_t>(l[0]) + static_cast<uint64_t>(l[1]));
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

} // namespace

void hfPredict(sbr::QmfRow *re, sbr::QmfRow *im, int src, int dst, int bands, const int32_t (*coefs)[4],
               int firstRow, int endRow) {
    int x = 0;
#if defined(AACD_VEC4_SSE2) || defined(AACD_VEC4_NEON)
    using namespace vec4;
    for (; x + 4 <= bands; x += 4) {
        const int p = src + x, k = dst + x;
        int32_t lane[4][4];  // c0r, c0i, c1r, c1i by lane; c0i and c1i negated for the real part
        for (int j = 0; j < 4; ++j)
            for (int l = 0; l < 4; ++l) lane[j][l] = coefs[x + l][j];
        const v4 c0r = load(lane[0]), c0i = load(lane[1]), c1r = load(lane[2]), c1i = load(lane[3]);
        const v4 nc0i = neg(c0i), nc1i = neg(c1i);  // |c| < 2^30: exact
        for (int r = firstRow; r < endRow; ++r) {
            const v4 r1 = load(re[r - 1] + p), i1 = load(im[r - 1] + p), r2 = load(re[r - 2] + p);
            const v4 i2 = load(im[r - 2] + p);
            qmf::Acc4 sr = qmf::accStart(sbr::kLpcQ), si = qmf::accStart(sbr::kLpcQ);
            qmf::mac(sr, c0r, r1), qmf::mac(sr, nc0i, i1), qmf::mac(sr, c1r, r2), qmf::mac(sr, nc1i, i2);
            qmf::mac(si, c0r, i1), qmf::mac(si, c0i, r1), qmf::mac(si, c1r, i2), qmf::mac(si, c1i, r2);
            store(re[r] + k, satAdd(load(re[r] + p), roundSat32(sr, sbr::kLpcQ)));
            store(im[r] + k, satAdd(load(im[r] + p), roundSat32(si, sbr::kLpcQ)));
        }
    }
#endif
    for (; x < bands; ++x) predictBand(re, im, src + x, dst + x, coefs[x], firstRow, endRow);
}

void hfCovariance(const int32_t *xr, const int32_t *xi, int rows, int64_t *sums) {
    int64_t s[kCovSums] = {0, 0, 0, 0, 0};
    int r = 1;
    const int end = rows - 1;  // rows 1 .. rows - 2 have both neighbours
#if defined(AACD_KERNEL_AVX2)
    {
        __m256i acc[kCovSums][2];
        for (auto &a : acc) a[0] = a[1] = _mm256_setzero_si256();
        for (; r + 8 <= end; r += 8) {
            const __m256i ar = load8(xr + r), ai = load8(xi + r), br = load8(xr + r - 1), bi = load8(xi + r - 1);
            const __m256i cr = load8(xr + r + 1), ci = load8(xi + r + 1);
            const __m256i nbi = _mm256_sub_epi32(_mm256_setzero_si256(), bi);  // |x| <= 2^27: exact
            mac8(acc[0], ar, ar), mac8(acc[0], ai, ai);
            mac8(acc[1], ar, br), mac8(acc[1], ai, bi);
            mac8(acc[2], ai, br), mac8(acc[2], ar, nbi);
            mac8(acc[3], cr, br), mac8(acc[3], ci, bi);
            mac8(acc[4], ci, br), mac8(acc[4], cr, nbi);
        }
        for (int j = 0; j < kCovSums; ++j) {
            alignas(32) int64_t l[4];
            _mm256_store_si256(reinterpret_cast<__m256i *>(l), _mm256_add_epi64(acc[j][0], acc[j][1]));
            s[j] += l[0] + l[1] + l[2] + l[3];
        }
    }
#endif
#if defined(AACD_VEC4_SSE2)
    {
        Sum4 acc[kCovSums];
        for (; r + 4 <= end; r += 4) {
            const __m128i ar = load4(xr + r), ai = load4(xi + r), br = load4(xr + r - 1), bi = load4(xi + r - 1);
            const __m128i cr = load4(xr + r + 1), ci = load4(xi + r + 1), nbi = neg4(bi);
            acc[0].mac(ar, ar), acc[0].mac(ai, ai);
            acc[1].mac(ar, br), acc[1].mac(ai, bi);
            acc[2].mac(ai, br), acc[2].mac(ar, nbi);
            acc[3].mac(cr, br), acc[3].mac(ci, bi);
            acc[4].mac(ci, br), acc[4].mac(cr, nbi);
        }
        for (int j = 0; j < kCovSums; ++j) s[j] += acc[j].total();
    }
#elif defined(AACD_VEC4_NEON)
    {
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
        for (; r + 4 <= end; r += 4) {
            const int32x4_t ar = vld1q_s32(xr + r), ai = vld1q_s32(xi + r), br = vld1q_s32(xr + r - 1);
            const int32x4_t bi = vld1q_s32(xi + r - 1), cr = vld1q_s32(xr + r + 1), ci = vld1q_s32(xi + r + 1);
            mla(0, ar, ar), mla(0, ai, ai);
            mla(1, ar, br), mla(1, ai, bi);
            mla(2, ai, br), mls(2, ar, bi);
            mla(3, cr, br), mla(3, ci, bi);
            mla(4, ci, br), mls(4, cr, bi);
        }
        for (int j = 0; j < kCovSums; ++j) {
            const int64x2_t t = vaddq_s64(lo[j], hi[j]);
            s[j] += vgetq_lane_s64(t, 0) + vgetq_lane_s64(t, 1);
        }
    }
#endif
    for (; r < end; ++r) covarianceRow(xr, xi, r, s);
    for (int j = 0; j < kCovSums; ++j) sums[j] = s[j];
}

AACD_KERNEL_END
