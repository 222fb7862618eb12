// SPDX-License-Identifier: BSD-2-Clause
// Scalar inverse MDCT of one channel and frame, one sample at a time: the
// definition of the results that omxACAAC_MDCTInv_S32_S32 reproduces with
// vector code (tests/filterbank/test_imdct_vector.cpp).
#include <algorithm>
#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "filterbank/filterbank.h"
#include "support/scalar_references.h"

namespace aacd {

namespace {

// Z[k] = (c*a - s*b, c*b + s*a) with a = X[2k], b = X[L - 1 - 2k], each
// product rounded alone, sums wrapping. Runs in place from both ends: the
// step for k and L/2 - 1 - k reads exactly the four words it writes.
void preTwiddle(int32_t *X, const int32_t *tw, int L) {
    const int half = L / 2; // complex values
    for (int k = 0; k < half / 2; ++k) {
        const int kk = half - 1 - k;
        const int32_t a0 = X[2 * k], b0 = X[L - 1 - 2 * k];
        const int32_t a1 = X[2 * kk], b1 = X[L - 1 - 2 * kk];
        const int32_t c0 = tw[2 * k], s0 = tw[2 * k + 1];
        const int32_t c1 = tw[2 * kk], s1 = tw[2 * kk + 1];
        X[2 * k] = wrapSub32(armQ31MulRound(c0, a0), armQ31MulRound(s0, b0));
        X[2 * k + 1] = wrapAdd32(armQ31MulRound(c0, b0), armQ31MulRound(s0, a0));
        X[2 * kk] = wrapSub32(armQ31MulRound(c1, a1), armQ31MulRound(s1, b1));
        X[2 * kk + 1] = wrapAdd32(armQ31MulRound(c1, b1), armQ31MulRound(s1, a1));
    }
}

// U[n] = (c*Y.re - s*Y.im, c*Y.im + s*Y.re), each product rounded alone.
inline armComplex32 postTwiddle(const int32_t *Y, const int32_t *tw, int n) {
    const int32_t yr = Y[2 * n], yi = Y[2 * n + 1], c = tw[2 * n], s = tw[2 * n + 1];
    return {wrapSub32(armQ31MulRound(c, yr), armQ31MulRound(s, yi)),
            wrapAdd32(armQ31MulRound(c, yi), armQ31MulRound(s, yr))};
}

// Post-twiddles the FFT result Y (L/2 complex values) and unfolds it into the
// rising-half source f[p] and the falling-half source g[p], p = 0..L-1,
// calling emit(p, f, g) for each position. Works from the middle outward:
// U[j] and U[L/2 - 1 - j] give positions L/2 - 2 - 2j .. L/2 + 1 + 2j.
template <typename Emit>
inline void unfold(const int32_t *Y, const int32_t *tw, int L, Emit &&emit) {
    const int h = L / 2;
    for (int j = 0; j < h / 2; ++j) {
        const int jj = h - 1 - j;
        const armComplex32 u0 = postTwiddle(Y, tw, j);
        const armComplex32 u1 = postTwiddle(Y, tw, jj);
        emit(h - 2 - 2 * j, wrapNeg32(u1.re), wrapNeg32(u1.im));
        emit(h - 1 - 2 * j, u0.im, u0.re);
        emit(h + 2 * j, wrapNeg32(u0.im), u0.re);
        emit(h + 1 + 2 * j, u1.re, wrapNeg32(u1.im));
    }
}

struct OutputFormat {
    int32_t hi, lo; // clamp limits
    int sh;         // shift from the internal scale to output steps
};

inline int32_t clampOut(int32_t v, const OutputFormat &fmt) { return std::min(std::max(v, fmt.lo), fmt.hi); }

void longBlock(int32_t *X, int32_t *work, int32_t *out, int32_t *overlap, int32_t seq, const int32_t *Wp,
               const int32_t *Wc, int32_t stride, const OutputFormat &fmt, const void *const *tables) {
    const int32_t *tw = static_cast<const int32_t *>(tables[kImdctPreTwiddleLong]);
    preTwiddle(X, tw, 1024);
    armSP_FFT_512_scalar(X, work, static_cast<const int32_t *>(tables[kImdctFFTLong]));
    const int32_t *Wr = seq == kLongStop ? Wp + kWinStopOffset : Wp;
    // Wf[1023 - p], read backwards.
    const int32_t *WfEnd = (seq == kLongStart ? Wc + kWinStopOffset : Wc) + 1023;
    unfold(X, tw, 1024, [&](int p, int32_t f, int32_t g) {
        const int32_t y = armQ31MulRound(f, Wr[p]);
        out[p * stride] = clampOut(armRoundShiftRight(armHalvingAddRound(y, overlap[p]), fmt.sh), fmt);
        overlap[p] = armQ31MulRound(g, WfEnd[-p]);
    });
}

void eightShort(int32_t *X, int32_t *work, int32_t *out, int32_t *overlap, const int32_t *Wp, const int32_t *Wc,
                int32_t stride, const OutputFormat &fmt, const void *const *tables) {
    const int32_t *tw = static_cast<const int32_t *>(tables[kImdctPreTwiddleShort]);
    const int32_t *fftTw = static_cast<const int32_t *>(tables[kImdctFFTShort]);
    int32_t *R = work + 896; // running overlap between short windows
    std::fill(R, R + 128, 0);
    const int32_t *VsEnd = Wc + kWinShortOffset + 127;
    for (int w = 0; w < 8; ++w) {
        int32_t *Xw = X + 128 * w;
        preTwiddle(Xw, tw, 128);
        armSP_FFT_64_scalar(Xw, work, fftTw);
        const int32_t *Ws = (w == 0 ? Wp : Wc) + kWinShortOffset;
        // F[448 + 128w + p] goes to Xw[p]; the window's coefficients are spent.
        unfold(work, tw, 128, [&](int p, int32_t f, int32_t g) {
            Xw[p] = armSatAdd(armSatShiftLeft(armQ31MulRound(f, Ws[p]), 3), R[p]);
            R[p] = armSatShiftLeft(armQ31MulRound(g, VsEnd[-p]), 3);
        });
    }
    // X[i] holds F[448 + i] for i = 0..1023; R holds F[1472..1599].
    for (int p = 0; p < 448; ++p) {
        out[p * stride] = clampOut(armRoundShiftRight(overlap[p], fmt.sh + 1), fmt);
        overlap[p] = X[576 + p];
    }
    for (int p = 448; p < 576; ++p) {
        out[p * stride] = clampOut(armRoundShiftRight(armHalvingAddRound(overlap[p], X[p - 448]), fmt.sh), fmt);
        overlap[p] = R[p - 448];
    }
    for (int p = 576; p < 1024; ++p) {
        out[p * stride] = clampOut(armRoundShiftRight(wrapAdd32(overlap[p], X[p - 448]), fmt.sh + 1), fmt);
        overlap[p] = 0;
    }
}

} // namespace

int armACAAC_MDCTInv_scalar(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
                            int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
                            int32_t pcmBits, const void *const *pTables) {
    alignas(32) int32_t work[1024]; // the FFT's second buffer, 4096 bytes
    const ImdctFrame f = imdctFrame(windowShape, prevWindowShape, pcmBits, pTables);
    const OutputFormat fmt = {f.limits[0], f.limits[4], f.sh};
    if (windowSequence == kEightShort) {
        eightShort(pSrcSpectralCoefs, work, pDstPcmAudioOut, pSrcDstOverlapAddBuf, f.Wp, f.Wc, pcmOutStride, fmt,
                   pTables);
    } else {
        longBlock(pSrcSpectralCoefs, work, pDstPcmAudioOut, pSrcDstOverlapAddBuf, windowSequence, f.Wp, f.Wc,
                  pcmOutStride, fmt, pTables);
    }
    return 0;
}

} // namespace aacd
