// SPDX-License-Identifier: BSD-2-Clause
#include "sbr/hf_generation.h"

namespace aacd::sbr {

namespace {

// Chirp factors of the invf modes, Q30.
constexpr int32_t kBw0_6 = 644245094;     // 0.6
constexpr int32_t kBw0_75 = 805306368;    // 0.75
constexpr int32_t kBw0_9 = 966367642;     // 0.9
constexpr int32_t kBw0_98 = 1052266988;   // 0.98
constexpr int32_t kBwFloor = 1 << 24;     // below 0.015625 the chirp factor is 0
constexpr int32_t kBwCeiling = 1069547520; // 0.99609375

// 1 / (1 + 1e-6): the standard's guard on the determinant.
constexpr Pf kDetRelax = pfConst(1.0 / (1.0 + 1e-6));
constexpr Pf kAlphaLimitSq = pfConst(16.0);  // |alpha| >= 4 zeroes both coefficients

constexpr int kCovStep = 4;  // bands of the covariance kernels' vector step (8 on AVX2 is two of them)

struct Cplx {
    int64_t re, im;
};

} // namespace

void resetHfGen(HfGenState &state) {
    for (int i = 0; i < kMaxNoiseBands; ++i) {
        state.bwPrev[i] = 0;
        state.invfPrev[i] = 0;
    }
}

LpcCoefs computeLpc(const QmfRow *re, const QmfRow *im, int k, const SbrKernelTable &kernels) {
    int64_t sums[1][kCovSums];
    int32_t shift;
    kernels.hfCovariance(re, im, k, 1, kBufferRows, sums, &shift);
    return lpcFromCovariance(re, im, k, sums[0], shift);
}

LpcCoefs lpcFromCovariance(const QmfRow *re, const QmfRow *im, int k, const int64_t *sums, int shift) {
    // The samples the sums were taken of, at the ends of the rows.
    auto sample = [&](int r) {
        const int64_t half = shift ? INT64_C(1) << (shift - 1) : 0;
        return Cplx{(re[r][k] + half) >> shift, (im[r][k] + half) >> shift};
    };
    // phi(i, j) = sum over n of X(n - i) X*(n - j), n over rows 2..kBufferRows-1. Three sums give
    // all five: phi(2,2) and phi(0,1) differ from phi(1,1) and phi(1,2) by the end terms.
    auto cross = [&](int a, int b) {  // X(a) X*(b)
        const Cplx x = sample(a), y = sample(b);
        return Cplx{x.re * y.re + x.im * y.im, x.im * y.re - x.re * y.im};
    };
    const Cplx c11{sums[0], 0}, c12{sums[1], sums[2]}, c02{sums[3], sums[4]};
    const Cplx head = cross(1, 0), tail = cross(kBufferRows - 1, kBufferRows - 2);
    const Cplx c01{c12.re - head.re + tail.re, c12.im - head.im + tail.im};
    const Cplx c22{c11.re - cross(kBufferRows - 2, kBufferRows - 2).re + cross(0, 0).re, 0};
    const int32_t e = 2 * shift;
    const Pf p01r = pfFromInt64(c01.re, e), p01i = pfFromInt64(c01.im, e);
    const Pf p02r = pfFromInt64(c02.re, e), p02i = pfFromInt64(c02.im, e);
    const Pf p12r = pfFromInt64(c12.re, e), p12i = pfFromInt64(c12.im, e);
    const Pf p11 = pfFromInt64(c11.re, e), p22 = pfFromInt64(c22.re, e);

    LpcCoefs out{0, 0, 0, 0};
    Pf a1r = kPfZero, a1i = kPfZero, a0r = kPfZero, a0i = kPfZero;
    const Pf abs12 = pfAdd(pfMul(p12r, p12r), pfMul(p12i, p12i));
    const Pf det = pfSub(pfMul(p22, p11), pfMul(abs12, kDetRelax));
    if (!pfIsZero(det)) {
        // alpha1 = (phi01 phi12 - phi02 phi11) / det
        const Pf nr = pfSub(pfSub(pfMul(p01r, p12r), pfMul(p01i, p12i)), pfMul(p02r, p11));
        const Pf ni = pfSub(pfAdd(pfMul(p01i, p12r), pfMul(p01r, p12i)), pfMul(p02i, p11));
        a1r = pfDiv(nr, det);
        a1i = pfDiv(ni, det);
    }
    if (!pfIsZero(p11)) {
        // alpha0 = -(phi01 + alpha1 conj(phi12)) / phi11
        const Pf nr = pfAdd(p01r, pfAdd(pfMul(a1r, p12r), pfMul(a1i, p12i)));
        const Pf ni = pfAdd(p01i, pfSub(pfMul(a1i, p12r), pfMul(a1r, p12i)));
        a0r = pfNeg(pfDiv(nr, p11));
        a0i = pfNeg(pfDiv(ni, p11));
    }
    const Pf mag0 = pfAdd(pfMul(a0r, a0r), pfMul(a0i, a0i));
    const Pf mag1 = pfAdd(pfMul(a1r, a1r), pfMul(a1i, a1i));
    if (pfLess(mag0, kAlphaLimitSq) && pfLess(mag1, kAlphaLimitSq)) {
        out.a0re = pfToFixedSat(a0r, kLpcQ);
        out.a0im = pfToFixedSat(a0i, kLpcQ);
        out.a1re = pfToFixedSat(a1r, kLpcQ);
        out.a1im = pfToFixedSat(a1i, kLpcQ);
    }
    return out;
}

void computeChirp(const uint8_t *invfMode, int numNoise, HfGenState &state, int32_t *bw) {
    for (int i = 0; i < numNoise; ++i) {
        const uint8_t mode = invfMode[i], prev = state.invfPrev[i];
        int32_t target;
        switch (mode) {
        case 0: target = prev == 1 ? kBw0_6 : 0; break;
        case 1: target = prev == 0 ? kBw0_6 : kBw0_75; break;
        case 2: target = kBw0_9; break;
        default: target = kBw0_98; break;
        }
        const int64_t prevBw = state.bwPrev[i];
        int32_t v;
        if (target < prevBw)
            v = static_cast<int32_t>((3 * static_cast<int64_t>(target) + prevBw + 2) >> 2);  // 0.75, 0.25
        else
            v = static_cast<int32_t>((29 * static_cast<int64_t>(target) + 3 * prevBw + 16) >> 5);  // 0.90625, 0.09375
        if (v < kBwFloor) v = 0;
        if (v > kBwCeiling) v = kBwCeiling;
        bw[i] = v;
        state.bwPrev[i] = v;
        state.invfPrev[i] = mode;
    }
}

void generateHighBand(QmfRow *re, QmfRow *im, const SbrFreqTables &tables, const uint8_t *invfMode,
                      HfGenState &state, int firstRow, int endRow, const SbrKernelTable &kernels) {
    int32_t bw[kMaxNoiseBands];
    computeChirp(invfMode, tables.numNoise, state, bw);
    // The noise floor band of each high band.
    uint8_t noiseBandOf[kQmfBands];
    for (int k = tables.kx, g = 0; k < kQmfBands; ++k) {
        while (g + 1 < tables.numNoise && k >= tables.noise[g + 1]) ++g;
        noiseBandOf[k] = static_cast<uint8_t>(g);
    }
    // The covariances of the source bands of the filtered high bands (a chirp factor of 0 leaves its bands
    // unfiltered), in one call over the range they span, rounded up to whole vector steps (the bands past
    // the range are read and left unused).
    int lowest = kAnalysisBands, highest = 0;
    for (int patch = 0, k = tables.kx; patch < tables.numPatches; ++patch) {
        const int p0 = tables.patchStartSubband[patch];
        for (int x = 0; x < tables.patchNumSubbands[patch] && k < kQmfBands; ++x, ++k) {
            const int p = p0 + x;
            if (p >= kAnalysisBands || bw[noiseBandOf[k]] == 0) continue;
            if (p < lowest) lowest = p;
            if (p + 1 > highest) highest = p + 1;
        }
    }
    int64_t sums[kAnalysisBands + kCovStep - 1][kCovSums];
    int32_t shifts[kAnalysisBands + kCovStep - 1];
    if (lowest < highest) {
        const int bands = (highest - lowest + kCovStep - 1) / kCovStep * kCovStep;
        kernels.hfCovariance(re, im, lowest, bands, kBufferRows, sums + lowest, shifts + lowest);
    }
    LpcCoefs lpcOf[kAnalysisBands];
    uint8_t haveLpc[kAnalysisBands] = {};
    int k = tables.kx;
    for (int patch = 0; patch < tables.numPatches; ++patch) {
        const int src = tables.patchStartSubband[patch], dst = k;
        int32_t coefs[kQmfBands][4];
        int bands = 0;
        bool stop = false;
        for (int x = 0; x < tables.patchNumSubbands[patch]; ++x, ++k, ++bands) {
            const int p = src + x;
            if (k >= kQmfBands || p >= kAnalysisBands) {  // the tables never do this
                stop = true;
                break;
            }
            const int64_t b = bw[noiseBandOf[k]];
            int32_t *c = coefs[x];
            if (b == 0) {  // no filtering: zero coefficients copy the source band
                c[0] = c[1] = c[2] = c[3] = 0;
                continue;
            }
            if (!haveLpc[p]) {
                lpcOf[p] = lpcFromCovariance(re, im, p, sums[p], shifts[p]);
                haveLpc[p] = 1;
            }
            const LpcCoefs &lpc = lpcOf[p];
            const int64_t b2 = (b * b + (INT64_C(1) << (kChirpQ - 1))) >> kChirpQ;
            c[0] = static_cast<int32_t>((lpc.a0re * b + (INT64_C(1) << (kChirpQ - 1))) >> kChirpQ);
            c[1] = static_cast<int32_t>((lpc.a0im * b + (INT64_C(1) << (kChirpQ - 1))) >> kChirpQ);
            c[2] = static_cast<int32_t>((lpc.a1re * b2 + (INT64_C(1) << (kChirpQ - 1))) >> kChirpQ);
            c[3] = static_cast<int32_t>((lpc.a1im * b2 + (INT64_C(1) << (kChirpQ - 1))) >> kChirpQ);
        }
        kernels.hfPredict(re, im, src, dst, bands, coefs, firstRow, endRow);
        if (stop) return;
    }
}

} // namespace aacd::sbr
