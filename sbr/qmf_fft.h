// The 32-point complex FFT of the QMF banks' DCT-IV, on four transforms at
// once: lane j of every vector belongs to QMF slot j of a group of four, so
// each lane computes exactly what the plain path computes for its slot.
// Included by the kernel sources of each path (sbr/sbr_kernel_sources.h).
#ifndef AACD_SBR_QMF_FFT_H
#define AACD_SBR_QMF_FFT_H

#include "common/omx/sp/api/arm_vec4.h"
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

// x times a table twiddle, the same in every lane.
inline cv4 cmulTwiddle(cv4 x, const int32_t w[2]) { return vec4::cmulPairedW(x, twiddle(w)); }

// n with its five bits reversed.
constexpr int reverse5(int n) {
    return ((n & 1) << 4) | ((n & 2) << 2) | (n & 4) | ((n & 8) >> 2) | ((n & 16) >> 4);
}

// Forward FFT, x[k] = sum_n t[n] e^(-2*pi*i*n*k/32), in place on input stored
// at x[reverse5(n)]; radix-2 decimation in time. Products by 1 and -i are
// exact, the others rounded once (armQ31CMulRound). No sum wraps while the
// input magnitudes add up to less than 2^31 (every stage's value is a partial
// sum of the inputs times unit factors).
inline void fft32(cv4 *x) {
    // Unrolled whole, so that the choice of butterfly is made when compiling.
#pragma GCC unroll 8
    for (int half = 1; half < kQmfFftLength; half *= 2) {
        const int step = kQmfFftLength / 2 / half;  // twiddle index per butterfly
#pragma GCC unroll 16
        for (int g = 0; g < kQmfFftLength; g += 2 * half) {
#pragma GCC unroll 16
            for (int j = 0; j < half; ++j) {
                const cv4 a = x[g + j], b = x[g + j + half];
                if (j == 0) {
                    x[g + j] = vec4::cadd(a, b);
                    x[g + j + half] = vec4::csub(a, b);
                } else if (j * step == kQmfFftLength / 4) {  // w = -i
                    x[g + j] = vec4::csubj(a, b);
                    x[g + j + half] = vec4::caddj(a, b);
                } else {
                    const cv4 wb = cmulTwiddle(b, kQmfFftTwiddles[j * step]);
                    x[g + j] = vec4::cadd(a, wb);
                    x[g + j + half] = vec4::csub(a, wb);
                }
            }
        }
    }
}

// The four rows rows[0..3] + offset (four values each) as four vectors of
// one band each, lanes = rows; rows past `count` read as zero.
inline void loadColumns(const int32_t *const *rows, int count, int offset, v4 out[4]) {
    for (int j = 0; j < kLanes; ++j) out[j] = j < count ? vec4::load(rows[j] + offset) : vec4::dup(0);
    vec4::transpose(out[0], out[1], out[2], out[3]);
}

// The inverse of loadColumns: four band vectors (lanes = rows) into rows
// rows[0..count-1] + offset.
inline void storeColumns(int32_t *const *rows, int count, int offset, v4 a, v4 b, v4 c, v4 d) {
    vec4::transpose(a, b, c, d);
    const v4 v[kLanes] = {a, b, c, d};
    for (int j = 0; j < count; ++j) vec4::store(rows[j] + offset, v[j]);
}

} // namespace qmf
AACD_KERNEL_END

#endif
