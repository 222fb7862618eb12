// SPDX-License-Identifier: BSD-2-Clause
// The 64-band complex synthesis bank (qmf.h), one kernel per path.
//
// Per slot, in the standard's terms: the 1280-value line v moves by 128,
// v[n] = 1/64 sum_{k<64} Re(X[k] e^(i*pi*(k + 1/2)*(2n - 255)/128)), n < 128,
// and the 64 output samples are sum_{i<5} v[256i + n] c[128i + n] +
// v[256i + 192 + n] c[128i + 64 + n].
// The fast form: with A = DCT-IV(Re X) and B[n] = (-1)^n DCT-IV(Im X
// reversed)[n], 64 points each, v[n] = (B[n] - A[n])/64 and v[127 - n] =
// (A[n] + B[n])/64, n < 64. Each DCT-IV is a 32-point FFT between a pre- and a
// post-twiddle, whose output y gives C[2k] = Re y[k], C[63 - 2k] = -Im y[k].
#include <cstddef>
#include <type_traits>

#include "sbr/qmf_fft.h"
#include "sbr/qmf_mac.h"
#include "sbr/sbr_kernels.h"

AACD_KERNEL_BEGIN
namespace {

using qmf::kLanes;
using qmf::v4;
using sbr::kQmfBands;
using sbr::kQmfFftLength;
using sbr::kQmfPrototype;

constexpr int kSlotValues = 2 * kQmfBands;  // values of v each slot adds
constexpr int kWindowPairs = 5;             // i of the window sum
// v is kept at 1/4 of the standard's scale (the transform input is X / 128,
// X = 2^kQmfShift times a QMF sample, over the DCT's 1/64).
constexpr int kDelayScaleBits = 2;
static_assert(sbr::kQmfShift == 1, "the synthesis pre-twiddle's 1/128 and the scale of v assume it");

// v of the group's slots (v[n][lane]) from their 64 bands.
template <class L> void synthesisTransform(const sbr::QmfRow *re, const sbr::QmfRow *im, int count,
                                           int32_t (*v)[L::kCount]) {
    using V = typename L::V;
    using CV = typename L::CV;
    constexpr int N = L::kCount;
    alignas(32) int32_t xr[kQmfBands][N], xi[kQmfBands][N];
    const int32_t *reRows[N], *imRows[N];
    for (int j = 0; j < count; ++j) {
        reRows[j] = re[j];
        imRows[j] = im[j];
    }
    for (int b = 0; b < kQmfBands; b += N) {
        V c[N];
        qmf::loadColumns<L>(reRows, count, b, c);
        for (int q = 0; q < N; ++q) L::store(xr[b + q], c[q]);
        qmf::loadColumns<L>(imRows, count, b, c);
        for (int q = 0; q < N; ++q) L::store(xi[b + q], c[q]);
    }
    CV ta[kQmfFftLength], tb[kQmfFftLength];
AACD_QMF_UNROLL
    for (int n = 0; n < kQmfFftLength; ++n) {
        const int32_t *w = sbr::kQmfSynthesisPreTwiddles[n];
        ta[qmf::reverse5(n)] = qmf::cmulTwiddle(CV{L::load(xr[2 * n]), L::load(xr[kQmfBands - 1 - 2 * n])}, w);
        tb[qmf::reverse5(n)] = qmf::cmulTwiddle(CV{L::load(xi[kQmfBands - 1 - 2 * n]), L::load(xi[2 * n])}, w);
    }
    qmf::fft32(ta);
    qmf::fft32(tb);
AACD_QMF_UNROLL
    for (int k = 0; k < kQmfFftLength; ++k) {
        const int32_t *w = sbr::kQmfPostTwiddles[k];
        // The first twiddle is 1.
        const CV ya = k == 0 ? ta[0] : qmf::cmulTwiddle(ta[k], w), yb = k == 0 ? tb[0] : qmf::cmulTwiddle(tb[k], w);
        // A[2k] = Re ya, A[63 - 2k] = -Im ya; B[2k] = Re yb, B[63 - 2k] = Im yb.
        L::store(v[2 * k], L::sub(yb.re, ya.re));
        L::store(v[kSlotValues - 1 - 2 * k], L::add(ya.re, yb.re));
        L::store(v[kQmfBands - 1 - 2 * k], L::add(yb.im, ya.im));
        L::store(v[kQmfBands + 2 * k], L::sub(yb.im, ya.im));
    }
}

// Enters the group's v (v[n][lane]) into the line, slot 0 first: each slot's
// head moves on by 128; the window of a slot never reads where the later
// slots of its group go (17 slots of room for 10 read and 7 ahead).
template <class L> void pushSynthesisSlots(sbr::QmfSynthesisState &s, const int32_t (*v)[L::kCount], int count,
                                           int32_t *heads) {
    constexpr int N = L::kCount;
    int32_t *rows[N];
    for (int j = 0; j < count; ++j) {
        s.head = s.head >= kSlotValues ? s.head - kSlotValues : sbr::kSynthesisDelayLength - kSlotValues;
        heads[j] = s.head;
        rows[j] = s.delay + s.head;
    }
    for (int n = 0; n < kSlotValues; n += N) {
        typename L::V c[N];
        for (int q = 0; q < N; ++q) c[q] = L::load(v[n + q]);
        qmf::storeColumns<L>(rows, count, n, c);
    }
}

// The newest slot's 64 output samples: exact sums of ten products (each
// below 2^30.5 * 0.854 * 2^31, their sum below 2^62.3), rounded once to the
// output scale and saturated (qmf_mac.h). A function per output width, so
// that the shift is a constant.
template <int PcmBits> void synthesisWindow(const sbr::QmfSynthesisState &s, int32_t head, int32_t *out, int stride) {
    constexpr int shift = 31 - kDelayScaleBits + sbr::kQmfInputBits - PcmBits;
    const int32_t *seg[2 * kWindowPairs];
    for (int i = 0; i < kWindowPairs; ++i) {
        for (int h = 0; h < 2; ++h) {
            const int at = head + 4 * kQmfBands * i + 3 * kQmfBands * h;
            seg[2 * i + h] = s.delay + (at < sbr::kSynthesisDelayLength ? at : at - sbr::kSynthesisDelayLength);
        }
    }
#if defined(AACD_KERNEL_AVX2)
    // Eight outputs from n on: vpmuldq takes the even words, so the odd
    // outputs' samples and coefficients are read one word on, but in the
    // last eight (where that word is past the segment and the prototype):
    // a loop over the first seven blocks and that one after it.
    const auto block = [&](int n, auto lastBlock) {
        qmf::Acc8 acc = qmf::accStart8(shift);
        for (int m = 0; m < 2 * kWindowPairs; ++m) {
            const int32_t *c = kQmfPrototype + kQmfBands * m + n, *v = seg[m] + n;
            acc.even = _mm256_add_epi64(acc.even, _mm256_mul_epi32(qmf::load8(v), qmf::load8(c)));
            const __m256i vOdd = lastBlock ? _mm256_srli_epi64(qmf::load8(v), 32) : qmf::load8(v + 1);
            const __m256i cOdd = lastBlock ? _mm256_srli_epi64(qmf::load8(c), 32) : qmf::load8(c + 1);
            acc.odd = _mm256_add_epi64(acc.odd, _mm256_mul_epi32(vOdd, cOdd));
            // One chain per sum: regrouped into trees, the sums took more
            // registers than there are and went through the stack.
            asm("" : "+x"(acc.even), "+x"(acc.odd));
        }
        return qmf::roundSat8(acc, shift, PcmBits);
    };
    const auto put = [&](int n, __m256i r) {
        if (stride == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + n), r);
        } else if (stride == 2) {
            // Stereo: every other word, the other channel's left as they are.
            const __m256i evenLanes = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
            const __m256i lo = _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
            const __m256i hi = _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
            _mm256_maskstore_epi32(out + 2 * n, evenLanes, lo);
            _mm256_maskstore_epi32(out + 2 * n + 8, evenLanes, hi);
        } else {
            alignas(32) int32_t y[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(y), r);
            for (int k = 0; k < 8; ++k) out[(n + k) * stride] = y[k];
        }
    };
    constexpr int lastBlock = kQmfBands - 8;
#pragma GCC unroll 1
    for (int n = 0; n < lastBlock; n += 8) put(n, block(n, std::false_type{}));
    put(lastBlock, block(lastBlock, std::true_type{}));
#else
    for (int n = 0; n < kQmfBands; n += 4) {
        qmf::Acc4 acc = qmf::accStart(shift);
        for (int m = 0; m < 2 * kWindowPairs; ++m)
            qmf::mac(acc, vec4::load(seg[m] + n), vec4::load(kQmfPrototype + kQmfBands * m + n));
        const v4 y = qmf::roundSat(acc, shift, PcmBits);
        if (stride == 1) {
            vec4::store(out + n, y);
        } else {
            alignas(16) int32_t t[4];
            vec4::store(t, y);
            for (int k = 0; k < 4; ++k) out[(n + k) * stride] = t[k];
        }
    }
#endif
}

// One group of slots through the transform, into the line, and through the
// window; a function per width, so that the widths' buffers do not share
// one stack frame.
template <class L>
[[gnu::noinline]] void synthesisGroup(sbr::QmfSynthesisState &s, const sbr::QmfRow *re, const sbr::QmfRow *im,
                                      int count, int32_t *out, int stride, int pcmBits) {
    alignas(32) int32_t v[kSlotValues][L::kCount];
    synthesisTransform<L>(re, im, count, v);
    int32_t heads[L::kCount];
    pushSynthesisSlots<L>(s, v, count, heads);
    for (int j = 0; j < count; ++j) {
        int32_t *slotOut = out + static_cast<std::ptrdiff_t>(kQmfBands) * j * stride;
        if (pcmBits == 16)
            synthesisWindow<16>(s, heads[j], slotOut, stride);
        else
            synthesisWindow<24>(s, heads[j], slotOut, stride);
    }
}

} // namespace

void sbrQmfSynthesis(sbr::QmfSynthesisState &s, const sbr::QmfRow *re, const sbr::QmfRow *im, int slots,
                     int32_t *out, int stride, int pcmBits) {
    int first = 0;
#if defined(AACD_KERNEL_AVX2)
    for (; slots - first >= 8; first += 8)
        synthesisGroup<qmf::Lanes<8>>(s, re + first, im + first, 8,
                                      out + static_cast<std::ptrdiff_t>(kQmfBands) * first * stride, stride, pcmBits);
#endif
    for (; first < slots; first += kLanes) {
        const int count = slots - first < kLanes ? slots - first : kLanes;
        synthesisGroup<qmf::Lanes<4>>(s, re + first, im + first, count,
                                      out + static_cast<std::ptrdiff_t>(kQmfBands) * first * stride, stride, pcmBits);
    }
}

AACD_KERNEL_END
