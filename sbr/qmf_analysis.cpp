// SPDX-License-Identifier: BSD-2-Clause
// The 32-band complex analysis bank (qmf.h), one kernel per path.
//
// Per slot, in the standard's terms: the 32 new samples enter the 320-sample
// line x (newest at x[0]), u[n] = sum_j x[n + 64j] c[2n + 128j], and
// X[k] = 2 sum_{n<64} u[n] e^(i*pi*(k + 1/2)*(2n - 1/2)/64), k < 32.
// The fast form: with s[0] = u[0], s[2m] = -u[64 - m], s[2m - 1] = u[m]
// (m >= 1), C = DCT-IV(s) of 64 points gives X[k] = 2 (C[k] - i C[63 - k]);
// the DCT-IV is a 32-point FFT between a pre- and a post-twiddle, whose
// output y gives C[2k] = Re y[k], C[63 - 2k] = -Im y[k].
#include "sbr/qmf_fft.h"
#include "sbr/qmf_mac.h"
#include "sbr/sbr_kernels.h"

AACD_KERNEL_BEGIN
namespace {

using qmf::kLanes;
using qmf::v4;
using sbr::kQmfPrototype;

constexpr int kSlotSamples = sbr::kAnalysisBands;  // 32 core samples per QMF slot
constexpr int kWindowTaps = 5;                     // terms of each windowed sum u[n]
constexpr int kSums = 2 * sbr::kAnalysisBands;     // u[0..63]
// u is kept at 2^kSumBits times the 24-bit scale (qmf.h gives the range).
constexpr int kSumBits = 2;
constexpr int32_t kInputMax = (1 << (sbr::kQmfInputBits - 1)) - 1;

inline int32_t clampInput(int32_t x) { return x > kInputMax ? kInputMax : (x < -kInputMax - 1 ? -kInputMax - 1 : x); }

// Enters one slot's samples (oldest first in `in`) at the head of the line.
void pushAnalysisSlot(sbr::QmfAnalysisState &s, const int32_t *in) {
    s.head = s.head >= kSlotSamples ? s.head - kSlotSamples : sbr::kAnalysisDelayLength - kSlotSamples;
    int32_t *d = s.delay + s.head;
    for (int i = 0; i < kSlotSamples; ++i) d[kSlotSamples - 1 - i] = clampInput(in[i]);
}

// u[0..63] of the newest slot: each sum of five exact products is at most
// 2^23 * 0.9997 * 2^31 (the largest sum_j |c[2n + 128j]|), rounded once
// (qmf_mac.h).
void analysisWindow(const sbr::QmfAnalysisState &s, int32_t *u) {
    constexpr int shift = 31 - kSumBits;
    for (int half = 0; half < 2; ++half) {
        const int32_t *x[kWindowTaps];
        for (int j = 0; j < kWindowTaps; ++j) {
            const int at = s.head + kSlotSamples * (half + 2 * j);
            x[j] = s.delay + (at < sbr::kAnalysisDelayLength ? at : at - sbr::kAnalysisDelayLength);
        }
#if defined(AACD_KERNEL_AVX2)
        // Four sums per register in 64-bit lanes: the samples widened to
        // them, the prototype loaded as it is (vpmuldq reads the even words,
        // c[2n], c[2n + 2], ...). The sums fit 32 bits, so the low words of
        // the logical shift are those of the arithmetic one.
        const __m256i bias = _mm256_set1_epi64x(INT64_C(1) << (shift - 1));
        const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        for (int p = 0; p < kSlotSamples; p += 8) {
            const int n = kSlotSamples * half + p;
            __m256i lo = bias, hi = bias;
            for (int j = 0; j < kWindowTaps; ++j) {
                const int32_t *c = kQmfPrototype + 2 * n + 128 * j;
                const __m128i *xj = reinterpret_cast<const __m128i *>(x[j] + p);
                lo = _mm256_add_epi64(lo, _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm_loadu_si128(xj)), qmf::load8(c)));
                hi = _mm256_add_epi64(hi, _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm_loadu_si128(xj + 1)),
                                                           qmf::load8(c + 8)));
            }
            const __m256i mixed = _mm256_blend_epi32(_mm256_srli_epi64(lo, shift),
                                                     _mm256_slli_epi64(_mm256_srli_epi64(hi, shift), 32), 0xAA);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(u + n), _mm256_permutevar8x32_epi32(mixed, order));
        }
#else
        for (int p = 0; p < kSlotSamples; p += 4) {
            const int n = kSlotSamples * half + p;
            qmf::Acc4 acc = qmf::accStart(shift);
            // The taps c[2n + 128j] as consecutive words (sbr/qmf_tables.h).
            for (int j = 0; j < kWindowTaps; ++j)
                qmf::mac(acc, vec4::load(x[j] + p), vec4::load(sbr::kQmfAnalysisWindow + n + kSums * j));
            vec4::store(u + n, qmf::round(acc, shift));
        }
#endif
    }
}

// One group of L::kCount slots (count of them real), in the line, through
// the windows and the transform into their rows; a function per width, so
// that the widths' buffers do not share one stack frame.
template <class L>
[[gnu::noinline]] void analysisGroup(sbr::QmfAnalysisState &s, const int32_t *in, int count, sbr::QmfRow *re,
                                     sbr::QmfRow *im) {
    using V = typename L::V;
    using CV = typename L::CV;
    constexpr int N = L::kCount;
    alignas(32) int32_t bySlot[N][kSums] = {};
    for (int j = 0; j < count; ++j) {
        pushAnalysisSlot(s, in + kSlotSamples * j);
        analysisWindow(s, bySlot[j]);
    }
    // u[n][j]: lane j = slot j.
    alignas(32) int32_t u[kSums][N];
    const int32_t *slotRows[N];
    for (int j = 0; j < N; ++j) slotRows[j] = bySlot[j];
    for (int n = 0; n < kSums; n += N) {
        V c[N];
        qmf::loadColumns<L>(slotRows, N, n, c);
        for (int q = 0; q < N; ++q) L::store(u[n + q], c[q]);
    }
    CV t[sbr::kQmfFftLength];
AACD_QMF_UNROLL
    for (int n = 0; n < sbr::kQmfFftLength; ++n) {
        const V a = n == 0 ? L::load(u[0]) : L::neg(L::load(u[kSums - n]));
        const V b = L::load(u[sbr::kQmfFftLength - n]);
        t[qmf::reverse5(n)] = qmf::cmulTwiddle(CV{a, b}, sbr::kQmfPreTwiddles[n]);
    }
    qmf::fft32(t);
    // X[2m] = 2 y[m] and X[2m + 1] = -2 (Im y[31 - m] + i Re y[31 - m]),
    // m < 16; the QMF sample is X / 2^kQmfShift = y at the 24-bit scale.
    static_assert(sbr::kQmfShift == 1, "the output scale below is X / 2");
    alignas(32) int32_t xr[sbr::kAnalysisBands][N], xi[sbr::kAnalysisBands][N];
AACD_QMF_UNROLL
    for (int m = 0; m < sbr::kQmfFftLength; ++m) {
        const CV y = m == 0 ? t[0] : qmf::cmulTwiddle(t[m], sbr::kQmfPostTwiddles[m]);  // the first twiddle is 1
        if (m < sbr::kQmfFftLength / 2) {
            L::store(xr[2 * m], L::roundShiftRight(y.re, kSumBits));
            L::store(xi[2 * m], L::roundShiftRight(y.im, kSumBits));
        } else {
            const int k = 2 * (sbr::kQmfFftLength - 1 - m) + 1;
            L::store(xr[k], L::roundShiftRight(L::neg(y.im), kSumBits));
            L::store(xi[k], L::roundShiftRight(L::neg(y.re), kSumBits));
        }
    }
    int32_t *reRows[N], *imRows[N];
    for (int j = 0; j < count; ++j) {
        reRows[j] = re[j];
        imRows[j] = im[j];
    }
    for (int b = 0; b < sbr::kAnalysisBands; b += N) {
        V cr[N], ci[N];
        for (int q = 0; q < N; ++q) {
            cr[q] = L::load(xr[b + q]);
            ci[q] = L::load(xi[b + q]);
        }
        qmf::storeColumns<L>(reRows, count, b, cr);
        qmf::storeColumns<L>(imRows, count, b, ci);
    }
}

} // namespace

void sbrQmfAnalysis(sbr::QmfAnalysisState &s, const int32_t *in, int slots, sbr::QmfRow *re, sbr::QmfRow *im) {
    int first = 0;
#if defined(AACD_KERNEL_AVX2)
    for (; slots - first >= 8; first += 8) analysisGroup<qmf::Lanes<8>>(s, in + kSlotSamples * first, 8, re + first, im + first);
#endif
    for (; first < slots; first += kLanes) {
        const int count = slots - first < kLanes ? slots - first : kLanes;
        analysisGroup<qmf::Lanes<4>>(s, in + kSlotSamples * first, count, re + first, im + first);
    }
}

AACD_KERNEL_END
