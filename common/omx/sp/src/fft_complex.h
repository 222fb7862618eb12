// SPDX-License-Identifier: BSD-2-Clause
// Complex helpers of the FFT stages: wrapping sums and the j-rotations.
#ifndef AACD_FFT_COMPLEX_H
#define AACD_FFT_COMPLEX_H

#include <cstdint>

#include "common/omx/sp/api/arm_fixed.h"

namespace aacd {

inline armComplex32 cload(const int32_t *p) { return {p[0], p[1]}; }
inline void cstore(int32_t *p, armComplex32 v) {
    p[0] = v.re;
    p[1] = v.im;
}
// x + y, wrapping.
inline armComplex32 cadd(armComplex32 x, armComplex32 y) { return {wrapAdd32(x.re, y.re), wrapAdd32(x.im, y.im)}; }
// x - y, wrapping.
inline armComplex32 csub(armComplex32 x, armComplex32 y) { return {wrapSub32(x.re, y.re), wrapSub32(x.im, y.im)}; }
// x + j*y = (x.re - y.im, x.im + y.re), wrapping.
inline armComplex32 caddj(armComplex32 x, armComplex32 y) { return {wrapSub32(x.re, y.im), wrapAdd32(x.im, y.re)}; }
// x - j*y = (x.re + y.im, x.im - y.re), wrapping.
inline armComplex32 csubj(armComplex32 x, armComplex32 y) { return {wrapAdd32(x.re, y.im), wrapSub32(x.im, y.re)}; }

} // namespace aacd

#endif
