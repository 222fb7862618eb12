// SPDX-License-Identifier: BSD-2-Clause
// The 32-point complex FFT of the QMF banks' DCT-IV, on four transforms at
// once: lane j of every vector belongs to QMF slot j of a group of four, so
// each lane computes exactly what the plain path computes for its slot.
// Included by the kernel sources of each path (sbr/sbr_kernel_sources.h).
#ifndef AACD_SBR_QMF_FFT_H
#define AACD_SBR_QMF_FFT_H

#include <utility>

#include "common/omx/sp/api/arm_vec4.h"
#if defined(AACD_KERNEL_AVX2)
#include "common/omx/sp/api/arm_vec8.h"
#endif
#include "sbr/qmf_cmul.h"
#include "sbr/qmf_tables.h"

AACD_KERNEL_BEGIN
namespace qmf {

// The pre- and post-twiddle loops are unrolled where the registers hold
// the values (avx2, NEON); elsewhere they would go to the stack, and the
// code beyond the instruction cache.
#if defined(AACD_KERNEL_AVX2) || defined(AACD_VEC4_NEON)
#define AACD_QMF_UNROLL _Pragma("GCC unroll 32")
#else
#define AACD_QMF_UNROLL _Pragma("GCC unroll 1")
#endif

using sbr::kQmfFftLength;
using sbr::kQmfFftTwiddles;
using vec4::cv4;
using vec4::v4;

// Slots one group of lanes carries.
constexpr int kLanes = 4;

// n with its five bits reversed.
constexpr int reverse5(int n) {
    return ((n & 1) << 4) | ((n & 2) << 2) | (n & 4) | ((n & 8) >> 2) | ((n & 16) >> 4);
}

// Forward FFT (on cv4 or, for avx2, cv8), x[k] = sum_n t[n] e^(-2*pi*i*n*k/32),
// in place on input stored at x[reverse5(n)]; radix-2 decimation in time.
// Products by 1 and -i are exact, the others as cmulTwiddle takes them
// (sbr/qmf_cmul.h). No sum wraps while the input magnitudes add up to less
// than 2^31 (every stage's value is a partial sum of the inputs times
// factors of magnitude <= 1, each product within 1 of the exact one).
namespace detail {
// The butterfly at j of a group of the stage whose halves are `half` apart,
// twiddle index w (constants where the stages are written out).
template <class CV> [[gnu::always_inline]] inline void butterfly(CV *x, int j, int half, int w) {
    const CV a = x[j], b = x[j + half];
    if (j == 0) {
        x[j] = cadd(a, b);
        x[j + half] = csub(a, b);
    } else if (w == kQmfFftLength / 4) {  // w = -i
        x[j] = csubj(a, b);
        x[j + half] = caddj(a, b);
    } else {
        const CV wb = cmulTwiddle(b, kQmfFftTwiddles[w]);
        x[j] = cadd(a, wb);
        x[j + half] = csub(a, wb);
    }
}
template <int Half, class CV, int... J> inline void group(CV *x, std::integer_sequence<int, J...>) {
    (butterfly(x, J, Half, J * (kQmfFftLength / 2 / Half)), ...);
}
// Every group of the stage in [0, Length).
template <int Half, int Length, class CV> inline void stage(CV *x) {
    for (int g = 0; g < Length; g += 2 * Half) group<Half>(x + g, std::make_integer_sequence<int, Half>{});
}
} // namespace detail

#if defined(AACD_KERNEL_PLAIN)
// Plain lanes: the stages as loops, the butterfly inlined. Written out, the
// transform outgrew GCC's inlining limits: the lane helpers (add, sub, the
// twiddle product) became calls, each passing its vectors through register
// pairs and the stack, and the banks took 1.5 to 2 times as long as this
// loop though they executed fewer instructions (bench_sbr_qmf, x86-64).
template <class CV> inline void fft32(CV *x) {
    for (int half = 1; half < kQmfFftLength; half *= 2)
        for (int g = 0; g < kQmfFftLength; g += 2 * half)
            for (int j = 0; j < half; ++j) detail::butterfly(x + g, j, half, j * (kQmfFftLength / 2 / half));
}
#else
// Written out by templates, so that every butterfly's kind and twiddle are
// fixed when compiling; the first three stages run on blocks of eight
// values, which stay in registers.
template <class CV> inline void fft32(CV *x) {
    for (int b = 0; b < kQmfFftLength; b += 8) {
        CV y[8];
        for (int k = 0; k < 8; ++k) y[k] = x[b + k];
        detail::stage<1, 8>(y);
        detail::stage<2, 8>(y);
        detail::stage<4, 8>(y);
        for (int k = 0; k < 8; ++k) x[b + k] = y[k];
    }
    detail::stage<8, kQmfFftLength>(x);
    detail::stage<16, kQmfFftLength>(x);
}
#endif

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
