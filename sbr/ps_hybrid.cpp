// SPDX-License-Identifier: BSD-2-Clause
// Hybrid analysis and synthesis: QMF bands 0..2 split further so that the
// lowest stereo parameters act on narrower bands. The filters are centred
// 13-tap FIRs; the six slots ahead they need come from rows 32..37. The
// sub-subbands of a band add up to the band again (the prototypes'
// modulated versions sum to a unit impulse), so synthesis is a sum.
#include <cstring>

#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/ps_stages.h"
#include "sbr/ps_tables.h"

namespace aacd::sbr {

namespace {

constexpr int kSpan = kPsHybridHistory + kPsRows;  // input slots the frame's filters see: 44
constexpr int kCentre = kPsFilterTaps / 2;

int32_t roundQ31(int64_t acc) { return sat32((acc + (INT64_C(1) << 30)) >> 31); }

// The prototypes are symmetric about the centre tap, their modulations by
// cosines symmetric and by sines antisymmetric: each filter takes the sums
// (or differences) of the tap pairs n, 12 - n, half the products. The sums
// are exact in 64 bits, so the result is the full convolution's to the bit.
// acc + c (x + y), and the same with x - y; 32-bit targets keep the two
// 32x32 products (a multiply-accumulate each) rather than one 64x32.
inline int64_t macSum(int64_t acc, int32_t c, int32_t x, int32_t y) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return acc + c * (static_cast<int64_t>(x) + y);
#else
    return acc + static_cast<int64_t>(c) * x + static_cast<int64_t>(c) * y;
#endif
}
inline int64_t macDiff(int64_t acc, int32_t c, int32_t x, int32_t y) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return acc + c * (static_cast<int64_t>(x) - y);
#else
    return acc + static_cast<int64_t>(c) * x - static_cast<int64_t>(c) * y;
#endif
}

// Sums of hr over the tap pairs (centre once) for both components, and of
// hi over the differences crossed: re = pr - qr, im = pi + qi for the
// filter {hr, hi}; re = pr + qr, im = pi - qi for {hr, -hi}.
struct PairSums {
    int64_t pr, pi, qr, qi;
};
PairSums pairSums(const int32_t *hr, const int32_t *hi, const int32_t *pr, const int32_t *pi) {
    PairSums s{static_cast<int64_t>(hr[kCentre]) * pr[-kCentre], static_cast<int64_t>(hr[kCentre]) * pi[-kCentre], 0,
               0};
    for (int n = 0; n < kCentre; ++n) {
        const int m = kPsFilterTaps - 1 - n;
        s.pr = macSum(s.pr, hr[n], pr[-n], pr[-m]);
        s.pi = macSum(s.pi, hr[n], pi[-n], pi[-m]);
        if (hi) {
            s.qr = macDiff(s.qr, hi[n], pi[-n], pi[-m]);
            s.qi = macDiff(s.qi, hi[n], pr[-n], pr[-m]);
        }
    }
    return s;
}

// QMF band 0 into its six sub-subbands (processing bands 0..5): filters 0
// and 3, 1 and 2 share their cosine part and have opposite sine parts;
// filters 4 and 5 are real.
void splitBand0(const int32_t *xr, const int32_t *xi, int32_t (*outRe)[kPsHybridBands],
                int32_t (*outIm)[kPsHybridBands]) {
    for (int t = 0; t < kQmfSlots; ++t) {
        const int32_t *pr = xr + t + kPsFilterTaps - 1;  // pr[-n]: the input of tap n
        const int32_t *pi = xi + t + kPsFilterTaps - 1;
        for (int q = 0; q < 2; ++q) {
            const PairSums s = pairSums(kPsHybrid8Re[q], kPsHybrid8Im[q], pr, pi);
            outRe[t][q] = roundQ31(s.pr - s.qr);
            outIm[t][q] = roundQ31(s.pi + s.qi);
            outRe[t][3 - q] = roundQ31(s.pr + s.qr);
            outIm[t][3 - q] = roundQ31(s.pi - s.qi);
        }
        for (int q = 4; q < 6; ++q) {
            const PairSums s = pairSums(kPsHybrid8Re[q], nullptr, pr, pi);
            outRe[t][q] = roundQ31(s.pr);
            outIm[t][q] = roundQ31(s.pi);
        }
    }
}

// QMF band 1 or 2 into its low and high half: the high-pass is the centre
// tap minus the low-pass. In odd QMF bands frequency runs downwards (their
// spectrum is mirrored), so the high-pass gives the lower half there.
void splitHalves(const int32_t *xr, const int32_t *xi, bool mirrored, int first, int32_t (*outRe)[kPsHybridBands],
                 int32_t (*outIm)[kPsHybridBands]) {
    const int low = first + (mirrored ? 1 : 0), high = first + (mirrored ? 0 : 1);
    for (int t = 0; t < kQmfSlots; ++t) {
        const int32_t *pr = xr + t + kPsFilterTaps - 1;
        const int32_t *pi = xi + t + kPsFilterTaps - 1;
        const PairSums s = pairSums(kPsHybrid2, nullptr, pr, pi);
        const int32_t lr = roundQ31(s.pr), li = roundQ31(s.pi);
        outRe[t][low] = lr;
        outIm[t][low] = li;
        outRe[t][high] = armSatSub(pr[-kCentre], lr);
        outIm[t][high] = armSatSub(pi[-kCentre], li);
    }
}

} // namespace

void hybridAnalysis(PsState &state, const QmfRow *re, const QmfRow *im) {
    for (int b = 0; b < kPsHybridQmfBands; ++b) {
        int32_t xr[kSpan], xi[kSpan];
        std::memcpy(xr, state.hybridRe[b], sizeof(state.hybridRe[b]));
        std::memcpy(xi, state.hybridIm[b], sizeof(state.hybridIm[b]));
        for (int t = 0; t < kPsRows; ++t) {
            xr[kPsHybridHistory + t] = re[t][b];
            xi[kPsHybridHistory + t] = im[t][b];
        }
        if (b == 0)
            splitBand0(xr, xi, state.subRe, state.subIm);
        else
            splitHalves(xr, xi, b == 1, 6 + 2 * (b - 1), state.subRe, state.subIm);
        // The next frame's first filters reach back to this frame's last rows.
        std::memcpy(state.hybridRe[b], xr + kQmfSlots, sizeof(state.hybridRe[b]));
        std::memcpy(state.hybridIm[b], xi + kQmfSlots, sizeof(state.hybridIm[b]));
    }
}

void hybridSynthesis(const int32_t *subRe, const int32_t *subIm, int32_t *re, int32_t *im) {
    auto sum6 = [](const int32_t *x) {
        return sat32(static_cast<int64_t>(x[0]) + x[1] + static_cast<int64_t>(x[2]) + x[3] + static_cast<int64_t>(x[4]) + x[5]);
    };
    auto sum2 = [](const int32_t *x) { return sat32(static_cast<int64_t>(x[0]) + x[1]); };
    re[0] = sum6(subRe), im[0] = sum6(subIm);
    re[1] = sum2(subRe + 6), im[1] = sum2(subIm + 6);
    re[2] = sum2(subRe + 8), im[2] = sum2(subIm + 8);
}

} // namespace aacd::sbr
