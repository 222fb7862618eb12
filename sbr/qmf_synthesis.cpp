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

#include "sbr/qmf_fft.h"
#include "sbr/sbr_kernels.h"

AACD_KERNEL_BEGIN
namespace {

using qmf::cv4;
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
void synthesisTransform(const sbr::QmfRow *re, const sbr::QmfRow *im, int count, int32_t (*v)[kLanes]) {
    alignas(16) int32_t xr[kQmfBands][kLanes], xi[kQmfBands][kLanes];
    const int32_t *reRows[kLanes], *imRows[kLanes];
    for (int j = 0; j < count; ++j) {
        reRows[j] = re[j];
        imRows[j] = im[j];
    }
    for (int b = 0; b < kQmfBands; b += 4) {
        v4 c[4];
        qmf::loadColumns(reRows, count, b, c);
        for (int q = 0; q < 4; ++q) vec4::store(xr[b + q], c[q]);
        qmf::loadColumns(imRows, count, b, c);
        for (int q = 0; q < 4; ++q) vec4::store(xi[b + q], c[q]);
    }
    cv4 ta[kQmfFftLength], tb[kQmfFftLength];
    for (int n = 0; n < kQmfFftLength; ++n) {
        const cv4 w = qmf::twiddle(sbr::kQmfSynthesisPreTwiddles[n]);
        ta[qmf::reverse5(n)] = vec4::cmul({vec4::load(xr[2 * n]), vec4::load(xr[kQmfBands - 1 - 2 * n])}, w);
        tb[qmf::reverse5(n)] = vec4::cmul({vec4::load(xi[kQmfBands - 1 - 2 * n]), vec4::load(xi[2 * n])}, w);
    }
    qmf::fft32(ta);
    qmf::fft32(tb);
    for (int k = 0; k < kQmfFftLength; ++k) {
        const cv4 w = qmf::twiddle(sbr::kQmfPostTwiddles[k]);
        const cv4 ya = vec4::cmul(ta[k], w), yb = vec4::cmul(tb[k], w);
        // A[2k] = Re ya, A[63 - 2k] = -Im ya; B[2k] = Re yb, B[63 - 2k] = Im yb.
        vec4::store(v[2 * k], vec4::sub(yb.re, ya.re));
        vec4::store(v[kSlotValues - 1 - 2 * k], vec4::add(ya.re, yb.re));
        vec4::store(v[kQmfBands - 1 - 2 * k], vec4::add(yb.im, ya.im));
        vec4::store(v[kQmfBands + 2 * k], vec4::sub(yb.im, ya.im));
    }
}

// Enters one slot's v (lane `lane` of v) at the head of the line.
void pushSynthesisSlot(sbr::QmfSynthesisState &s, const int32_t (*v)[kLanes], int lane) {
    s.head = s.head >= kSlotValues ? s.head - kSlotValues : sbr::kSynthesisDelayLength - kSlotValues;
    int32_t *d = s.delay + s.head;
    for (int n = 0; n < kSlotValues; ++n) d[n] = v[n][lane];
}

// The newest slot's 64 output samples: exact sums of ten products (each
// below 2^30.5 * 0.854 * 2^31, their sum below 2^62.3), rounded once to the
// output scale and saturated.
void synthesisWindow(const sbr::QmfSynthesisState &s, int32_t *out, int stride, int pcmBits) {
    const int shift = 31 - kDelayScaleBits + sbr::kQmfInputBits - pcmBits;
    const int64_t limit = (INT64_C(1) << (pcmBits - 1)) - 1;
    const int32_t *seg[2 * kWindowPairs];
    for (int i = 0; i < kWindowPairs; ++i) {
        for (int h = 0; h < 2; ++h) {
            const int at = s.head + 4 * kQmfBands * i + 3 * kQmfBands * h;
            seg[2 * i + h] = s.delay + (at < sbr::kSynthesisDelayLength ? at : at - sbr::kSynthesisDelayLength);
        }
    }
    for (int n = 0; n < kQmfBands; ++n) {
        int64_t acc = INT64_C(1) << (shift - 1);
        for (int m = 0; m < 2 * kWindowPairs; ++m) acc += static_cast<int64_t>(seg[m][n]) * kQmfPrototype[kQmfBands * m + n];
        const int64_t y = acc >> shift;
        out[n * stride] = static_cast<int32_t>(y > limit ? limit : (y < -limit - 1 ? -limit - 1 : y));
    }
}

} // namespace

void sbrQmfSynthesis(sbr::QmfSynthesisState &s, const sbr::QmfRow *re, const sbr::QmfRow *im, int slots,
                     int32_t *out, int stride, int pcmBits) {
    for (int first = 0; first < slots; first += kLanes) {
        const int count = slots - first < kLanes ? slots - first : kLanes;
        alignas(16) int32_t v[kSlotValues][kLanes];
        synthesisTransform(re + first, im + first, count, v);
        for (int j = 0; j < count; ++j) {
            pushSynthesisSlot(s, v, j);
            synthesisWindow(s, out + static_cast<std::ptrdiff_t>(kQmfBands) * (first + j) * stride, stride, pcmBits);
        }
    }
}

AACD_KERNEL_END
