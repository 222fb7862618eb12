// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point primitives shared by every DSP stage of the decoder.
// One definition per operation; each says exactly what it computes. The
// formats of the signals they work on: common/fixed_formats.h.
// Signed right shifts floor (arithmetic); wrapping operations go through
// unsigned types so no signed overflow can occur.
#ifndef AACD_ARM_FIXED_H
#define AACD_ARM_FIXED_H

#include <cstdint>

namespace aacd {

// a + b modulo 2^32.
inline int32_t wrapAdd32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// a - b modulo 2^32.
inline int32_t wrapSub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// -a modulo 2^32: -(-2^31) = -2^31.
inline int32_t wrapNeg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Low 32 bits of a 64-bit value, as a signed number.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// x * 2^n modulo 2^64 (n in 0..63); defined for negative x.
inline int64_t wrapShl64(int64_t x, int n) { return static_cast<int64_t>(static_cast<uint64_t>(x) << n); }
// x * 2^n modulo 2^32 (n in 0..31); defined for negative x.
inline int32_t wrapShl32(int32_t x, int n) { return static_cast<int32_t>(static_cast<uint32_t>(x) << n); }
// Clamp a 64-bit value to the signed 32-bit range.
inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// acc + a * b modulo 2^64: the multiply-accumulate of the TNS filter and of
// the PNS band energy, whose 64-bit sums may wrap.
inline uint64_t wrapMac64(uint64_t acc, int32_t a, int32_t b) {
    return acc + static_cast<uint64_t>(static_cast<int64_t>(a) * b);
}
// low32(floor(acc / 2^n)) of a wrapped sum read as signed, n in 0..63.
inline int32_t wrapShiftLow32(uint64_t acc, int n) { return low32(static_cast<int64_t>(acc) >> n); }
// Upper halves of the 64-bit products: floor(a * b / 2^32).
inline uint32_t mulHighU32(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32);
}
inline int32_t mulHighS32(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32); }

// Q31 multiply with rounding: saturate32((2ab + 2^31) >> 32). Saturates only
// for a = b = -2^31.
inline int32_t armQ31MulRound(int32_t a, int32_t b) {
    return sat32((static_cast<int64_t>(a) * b + (INT64_C(1) << 30)) >> 31);
}

// Q31 multiply, truncated: saturate32(floor(a * b / 2^31)). Saturates only
// for a = b = -2^31.
inline int32_t armQ31MulFloor(int32_t a, int32_t b) { return sat32((static_cast<int64_t>(a) * b) >> 31); }

struct armComplex32 { int32_t re, im; };

// Complex multiply by a Q31 table entry w = (wc, ws):
// re = low32((x.re*wc - x.im*ws + 2^30) >> 31), im = low32((x.im*wc + x.re*ws + 2^30) >> 31).
// The 64-bit sums wrap (only reachable when every operand is -2^31).
inline armComplex32 armQ31CMulRound(armComplex32 x, armComplex32 w) {
    const uint64_t re = static_cast<uint64_t>(static_cast<int64_t>(x.re) * w.re) - static_cast<uint64_t>(static_cast<int64_t>(x.im) * w.im) + (UINT64_C(1) << 30);
    const uint64_t im = static_cast<uint64_t>(static_cast<int64_t>(x.im) * w.re) + static_cast<uint64_t>(static_cast<int64_t>(x.re) * w.im) + (UINT64_C(1) << 30);
    return {low32(static_cast<int64_t>(re) >> 31), low32(static_cast<int64_t>(im) >> 31)};
}

// (x + 2^(n-1)) >> n without overflow, n in 1..31.
inline int32_t armRoundShiftRight(int32_t x, int n) {
    return static_cast<int32_t>((static_cast<int64_t>(x) + (INT64_C(1) << (n - 1))) >> n);
}
// (a + b + 1) >> 1 without overflow.
inline int32_t armHalvingAddRound(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) + b + 1) >> 1);
}
// a + b saturated to the signed 32-bit range.
inline int32_t armSatAdd(int32_t a, int32_t b) { return sat32(static_cast<int64_t>(a) + b); }
// a - b saturated to the signed 32-bit range.
inline int32_t armSatSub(int32_t a, int32_t b) { return sat32(static_cast<int64_t>(a) - b); }
// x * 2^n saturated to the signed 32-bit range, n in 0..31.
inline int32_t armSatShiftLeft(int32_t x, int n) { return sat32(static_cast<int64_t>(x) * (INT64_C(1) << n)); }

// Number of leading zero bits of a 32-bit value (32 for 0).
inline int clz32(uint32_t v) { return v ? __builtin_clz(v) : 32; }

} // namespace aacd

#endif
