// SPDX-License-Identifier: BSD-2-Clause
// The 32-point complex FFT of the QMF banks' DCT-IV, on four transforms at
// once: lane j of every vector belongs to QMF slot j of a group of four, so
// each lane computes exactly what the plain path computes for its slot.
// Included by the kernel sources of each path (sbr/sbr_kernel_sources.h).
#ifndef AACD_SBR_QMF_FFT_H
#define AACD_SBR_QMF_FFT_H

#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif
#include "sbr/qmf_tables.h"

AACD_KERNEL_BEGIN
namespace qmf {

using sbr::kQmfFftLength;
using sbr::kQmfFftTwiddles;
using vec4::cv4;
using vec4::v4;

// Slots one group of lanes carries.
constexpr int kLanes = 4;

// A table twiddle (cosine, sine) in every lane.
inline cv4 twiddle(const int32_t w[2]) { return {vec4::dup(w[0]), vec4::dup(w[1])}; }

#if defined(AACD_KERNEL_AVX2)
// The same on eight lanes: eight slots at once.
inline vec8::cv8 twiddle8(const int32_t w[2]) { return {vec8::dup(w[0]), vec8::dup(w[1])}; }
#endif

// x times a table twiddle, the same in every lane.
inline cv4 cmulTwiddle(cv4 x, const int32_t w[2]) { return vec4::cmulPairedW(x, twiddle(w)); }
#if defined(AACD_KERNEL_AVX2)
inline vec8::cv8 cmulTwiddle(vec8::cv8 x, const int32_t w[2]) { return vec8::cmulPairedW(x, twiddle8(w)); }
#endif

// n with its five bits reversed.
constexpr int reverse5(int n) {
    return ((n & 1) << 4) | ((n & 2) << 2) | (n & 4) | ((n & 8) >> 2) | ((n & 16) >> 4);
}

// Forward FFT (on cv4 or, for avx2, cv8), x[k] = sum_n t[n] e^(-2*pi*i*n*k/32), in place on input stored
// at x[reverse5(n)]; radix-2 decimation in time. Products by 1 and -i are
// exact, the others rounded once (armQ31CMulRound). No sum wraps while the
// input magnitudes add up to less than 2^31 (every stage's value is a partial
// sum of the inputs times unit factors).
template <class CV> inline void fft32(CV *x) {
    // Unrolled whole, so that the choice of butterfly is made when compiling.
#pragma GCC unroll 8
    for (int half = 1; half < kQmfFftLength; half *= 2) {
        const int step = kQmfFftLength / 2 / half;  // twiddle index per butterfly
#pragma GCC unroll 16
        for (int g = 0; g < kQmfFftLength; g += 2 * half) {
#pragma GCC unroll 16
            for (int j = 0; j < half; ++j) {
                const CV a = x[g + j], b = x[g + j + half];
                if (j == 0) {
                    x[g + j] = cadd(a, b);
                    x[g + j + half] = csub(a, b);
                } else if (j * step == kQmfFftLength / 4) {  // w = -i
                    x[g + j] = csubj(a, b);
                    x[g + j + half] = caddj(a, b);
                } else {
                    const CV wb = cmulTwiddle(b, kQmfFftTwiddles[j * step]);
                    x[g + j] = cadd(a, wb);
                    x[g + j + half] = csub(a, wb);
                }
            }
        }
    }
}

// The vectors of a group of slots: Lanes<4> (every path) and Lanes<8>
// (avx2), with the operations the banks use under one set of names.
template <int N> struct Lanes;
template <> struct Lanes<4> {
    using V = vec4::v4;
    using CV = vec4::cv4;
    static constexpr int kCount = 4;
    static V load(const int32_t *p) { return vec4::load(p); }
    static void store(int32_t *p, V v) { vec4::store(p, v); }
    static V zero() { return vec4::dup(0); }
    static V add(V a, V b) { return vec4::add(a, b); }
    static V sub(V a, V b) { return vec4::sub(a, b); }
    static V neg(V a) { return vec4::neg(a); }
    static V roundShiftRight(V a, int n) { return vec4::roundShiftRight(a, n); }
    static void transpose(V *r) { vec4::transpose(r[0], r[1], r[2], r[3]); }
};
#if defined(AACD_KERNEL_AVX2)
template <> struct Lanes<8> {
    using V = vec8::v8;
    using CV = vec8::cv8;
    static constexpr int kCount = 8;
    static V load(const int32_t *p) { return vec8::load(p); }
    static void store(int32_t *p, V v) { vec8::store(p, v); }
    static V zero() { return vec8::dup(0); }
    static V add(V a, V b) { return vec8::add(a, b); }
    static V sub(V a, V b) { return vec8::sub(a, b); }
    static V neg(V a) { return vec8::neg(a); }
    static V roundShiftRight(V a, int n) { return vec8::roundShiftRight(a, n); }
    static void transpose(V *r) { vec8::transpose(r); }
};
#endif

// Rows rows[0..count-1] + offset, N values each, as N vectors of one column
// each (lanes = rows); rows past `count` read as zero.
template <class L> inline void loadColumns(const int32_t *const *rows, int count, int offset, typename L::V *out) {
    for (int j = 0; j < L::kCount; ++j) out[j] = j < count ? L::load(rows[j] + offset) : L::zero();
    L::transpose(out);
}

// The inverse: N column vectors (lanes = rows) into rows[0..count-1] + offset.
template <class L> inline void storeColumns(int32_t *const *rows, int count, int offset, typename L::V *cols) {
    L::transpose(cols);
    for (int j = 0; j < count; ++j) L::store(rows[j] + offset, cols[j]);
}

} // namespace qmf
AACD_KERNEL_END

#endif
