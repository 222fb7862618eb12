// SPDX-License-Identifier: BSD-2-Clause
// Number formats of the SBR decoder's signals, and the arithmetic its
// stages share.
//
// Signals (every stage reads and writes these, nothing else):
//   core time signal   int32, 24-bit integers (the AAC core at pcmBits 24)
//   QMF samples X, Y   int32: the standard's subband value of the 24-bit signal >> kQmfShift (sbr/qmf.h);
//                      that is 2^(8 - kQmfShift) times the subband value of the 16-bit-scale signal the
//                      envelope data refer to, so energies are kEnergyScaleLog2 = 2 * (8 - kQmfShift)
//                      octaves above the standard's (the "1" of the gain formulas is 2^kEnergyScaleLog2)
//   LPC coefficients   alpha0, alpha1 and their products with the chirp factor: int32 Q28 (|alpha| < 4)
//   chirp factor bw    int32 Q30 (0 .. 0.99609375)
//   energies, noise levels, gains, limiter and boost values: Pf, a pseudo-float m * 2^e with a
//                      30-bit mantissa (|m| in [2^29, 2^30), or m = 0), any exponent; no value of a
//                      hostile payload overflows it, and the stages saturate where they turn it back
//                      into QMF samples
//   noise table V      int32 Q31 pairs (re, im)
//   output             synthesis rounds and saturates to pcmBits
//
// Pf arithmetic rounds to nearest (ties away from zero) in products, sums
// and square roots and truncates toward zero in quotients, in integers only,
// so every target computes the same bits.
#ifndef AACD_SBR_FIXED_H
#define AACD_SBR_FIXED_H

#include <cstdint>

#include "common/omx/sp/api/arm_fixed.h"
#include "sbr/qmf.h"

namespace aacd::sbr {

constexpr int kEnergyScaleLog2 = 2 * (8 - kQmfShift);  // our QMF energies / the standard's
constexpr int kLpcQ = 28;                              // alpha Q format
constexpr int kChirpQ = 30;                            // bw Q format
constexpr int kPfBits = 30;                            // mantissa bits (with the sign: 31)
constexpr int32_t kPfMin = INT32_C(1) << (kPfBits - 1);

struct Pf {
    int32_t m;  // 0, or 2^29 <= |m| < 2^30
    int32_t e;  // value = m * 2^e
};

constexpr Pf kPfZero{0, 0};

// Exponent of a zero: below any value, so comparisons and sums need no case for it.
constexpr int32_t kPfZeroExp = -0x40000000;

inline int clz64(uint64_t v) { return v ? __builtin_clzll(v) : 64; }

// Rounds v * 2^e (|v| <= 2^63) to a Pf: the magnitude moved up until its top bit is bit 63, then its top 30
// bits rounded half up (a carry out of them makes 2^30, which is 2^29 one exponent up). Below 30 bits the
// rounding bit is 0 and the mantissa exact.
inline Pf pfFromInt64(int64_t v, int32_t e) {
    if (v == 0) return kPfZero;
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const int lead = __builtin_clzll(mag);  // mag is not 0
    constexpr int kDrop = 64 - kPfBits;     // bits below the mantissa once the magnitude is moved up
    // The top 31 bits, then half of them plus one half: the top 30 rounded half up.
    uint32_t m = static_cast<uint32_t>((((mag << lead) >> (kDrop - 1)) + 1) >> 1);
    const uint32_t carry = m >> kPfBits;
    m >>= carry;
    e += kDrop - lead + static_cast<int32_t>(carry);
    const int32_t sm = static_cast<int32_t>(m);
    return Pf{v < 0 ? -sm : sm, e};
}

inline Pf pfFromInt(int32_t v) { return pfFromInt64(v, 0); }
// 2^n.
inline Pf pfPow2(int32_t n) { return Pf{kPfMin, n - (kPfBits - 1)}; }

inline int32_t pfExp(Pf a) { return a.m == 0 ? kPfZeroExp : a.e; }
inline bool pfIsZero(Pf a) { return a.m == 0; }

inline Pf pfMul(Pf a, Pf b) {
    if (a.m == 0 || b.m == 0) return kPfZero;
    return pfFromInt64(static_cast<int64_t>(a.m) * b.m, a.e + b.e);
}

// a + b, rounded once: both are aligned in 62-bit integers before the sum.
inline Pf pfAdd(Pf a, Pf b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    if (a.e < b.e) {
        const Pf t = a;
        a = b;
        b = t;
    }
    const int32_t diff = a.e - b.e;
    constexpr int kGuard = 31;  // a's mantissa moves up by this many bits
    const int64_t big = static_cast<int64_t>(a.m) * (INT64_C(1) << kGuard);
    int64_t small;
    if (diff >= kGuard + kPfBits + 1) {
        small = b.m < 0 ? -1 : 1;  // a sticky bit: keeps ties from looking exact
        if (diff > kGuard + kPfBits + 1) small = 0;
    } else if (diff <= kGuard) {
        small = static_cast<int64_t>(b.m) * (INT64_C(1) << (kGuard - diff));
    } else {
        small = static_cast<int64_t>(b.m) >> (diff - kGuard);
    }
    return pfFromInt64(big + small, a.e - kGuard);
}

inline Pf pfNeg(Pf a) { return Pf{-a.m, a.e}; }
inline Pf pfSub(Pf a, Pf b) { return pfAdd(a, pfNeg(b)); }
inline Pf pfScale2(Pf a, int32_t n) { return a.m == 0 ? a : Pf{a.m, a.e + n}; }

// Seeds of the mantissa reciprocal: seed[t] = 2^61 / ((256 + t + 1/2) * 2^21), about 2^61 / d for
// every d in [2^29, 2^30) with d >> 21 = 256 + t, within 2^-9 of it.
struct PfRecipSeeds {
    uint32_t seed[256];
};
constexpr PfRecipSeeds makePfRecipSeeds() {
    PfRecipSeeds s{};
    for (int t = 0; t < 256; ++t) s.seed[t] = static_cast<uint32_t>((UINT64_C(1) << 41) / (2 * t + 513));
    return s;
}
constexpr PfRecipSeeds kPfRecipSeeds = makePfRecipSeeds();

// About 2^61 / d for 2^29 <= d < 2^30, within a few units: the seed, then two Newton steps
// x += x * (2^61 - d * x) / 2^61, the error term cut to 32 bits first (2^52, then 2^44, at most).
inline int64_t pfRecip61(uint32_t d) {
    int64_t x = kPfRecipSeeds.seed[(d >> 21) - 256];
    int64_t err = (INT64_C(1) << 61) - static_cast<int64_t>(d) * x;
    x += (x * (err >> 29)) >> 32;
    err = (INT64_C(1) << 61) - static_cast<int64_t>(d) * x;
    return x + ((x * (err >> 16)) >> 45);
}

// floor(n * 2^32 / d) for n < 2^30 and 2^29 <= d < 2^30 (two mantissa magnitudes), without a 64-bit
// divide, which 32-bit ARM lacks (libgcc's takes some 300 instructions): the seed and two Newton steps
// give 2^61 / d within a few units, so n * x / 2^29 is within a few units of the quotient, and the
// remainder moves it onto the floor exactly, whatever the estimate.
inline uint64_t pfMantQuotient(uint32_t n, uint32_t d) {
    const int64_t x = pfRecip61(d);
    int64_t q = (static_cast<int64_t>(n) * x) >> 29;
    int64_t rem = static_cast<int64_t>(n) * (INT64_C(1) << 32) - q * d;
    while (rem < 0) {
        --q;
        rem += d;
    }
    while (rem >= d) {
        ++q;
        rem -= d;
    }
    return static_cast<uint64_t>(q);
}

// a / b, truncated; b = 0 gives 0 (the callers never divide by zero: they
// add the standard's positive constants first).
inline Pf pfDiv(Pf a, Pf b) {
    if (a.m == 0 || b.m == 0) return kPfZero;
#if defined(__arm__)  // only 32-bit ARM: elsewhere the hardware divide is cheaper than the estimate
    const uint32_t na = a.m < 0 ? 0 - static_cast<uint32_t>(a.m) : static_cast<uint32_t>(a.m);
    const uint32_t nb = b.m < 0 ? 0 - static_cast<uint32_t>(b.m) : static_cast<uint32_t>(b.m);
    if (na < 2 * kPfMin && nb >= kPfMin && nb < 2 * kPfMin) {
        const int64_t mag = static_cast<int64_t>(pfMantQuotient(na, nb));
        return pfFromInt64((a.m < 0) != (b.m < 0) ? -mag : mag, a.e - b.e - 32);
    }
#endif
    const int64_t q = (static_cast<int64_t>(a.m) * (INT64_C(1) << 32)) / b.m;
    return pfFromInt64(q, a.e - b.e - 32);
}

// Floor of the square root of v, a bit at a time (compile time: the seeds below).
constexpr uint32_t isqrtBitwise(uint64_t v) {
    uint64_t root = 0;
    uint64_t bit = UINT64_C(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<uint32_t>(root);
}

// Upper bounds of the root for the top six bits of a v in [2^60, 2^62):
// seed[t - 16] > sqrt(v) for every v below (t + 1) * 2^56, within 3.1 % of it.
struct IsqrtSeeds {
    uint32_t seed[48];
};
constexpr IsqrtSeeds makeIsqrtSeeds() {
    IsqrtSeeds s{};
    for (int t = 16; t < 64; ++t) s.seed[t - 16] = isqrtBitwise((static_cast<uint64_t>(t + 1) << 56) - 1) + 1;
    return s;
}
constexpr IsqrtSeeds kIsqrtSeeds = makeIsqrtSeeds();

// Floor of the square root of v in [2^60, 2^62): integer Newton steps from
// the seed, which fall towards the floor from above and stop there (three or
// four steps instead of the 31 of the bitwise method).
inline uint32_t isqrt62(uint64_t v) {
    uint64_t r = kIsqrtSeeds.seed[(v >> 56) - 16];
    for (;;) {
        const uint64_t next = (r + v / r) >> 1;
        if (next >= r) return static_cast<uint32_t>(r);
        r = next;
    }
}

// Floor of the square root of v in [2^60, 2^62) without a 64-bit divide (for 32-bit ARM): three
// Newton steps from the seed with v / r taken as v * 2^61 / d (d: r's top 30 bits), then r moved
// onto the floor exactly, whatever the estimate.
inline uint32_t isqrt62NoDivide(uint64_t v) {
    uint64_t r = kIsqrtSeeds.seed[(v >> 56) - 16];
    for (int step = 0; step < 3; ++step) {
        const uint32_t r32 = static_cast<uint32_t>(r);  // r < 2^32: the seed is, and the steps only fall
        const int lead = __builtin_clz(r32);             // r near the root, about 2^30 or more: 0 to 2
        const int64_t x = pfRecip61((r32 << lead) >> 2);
        r = (r + ((static_cast<uint64_t>(v >> 31) * static_cast<uint64_t>(x)) >> (32 - lead))) >> 1;
    }
    constexpr uint64_t kLo = UINT64_C(1) << 30, kHi = (UINT64_C(1) << 31) - 1;  // the floors' range
    r = r < kLo ? kLo : r > kHi ? kHi : r;
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return static_cast<uint32_t>(r);
}

// Square root of a >= 0 (negative a gives 0), rounded to nearest.
inline Pf pfSqrt(Pf a) {
    if (a.m <= 0) return kPfZero;
    // Lift the mantissa to [2^60, 2^62) with an even exponent: the root then has 31 bits.
    int shift = 31;
    if ((a.e - shift) & 1) ++shift;
    const uint64_t v = static_cast<uint64_t>(a.m) << shift;
#if defined(__arm__)  // only 32-bit ARM: elsewhere the hardware divide is cheaper than the estimate
    const uint32_t r = isqrt62NoDivide(v);
#else
    const uint32_t r = isqrt62(v);
#endif
    // Round: r + 1 when v - r^2 > r (i.e. v > (r + 1/2)^2 - 1/4).
    const uint64_t rem = v - static_cast<uint64_t>(r) * r;
    const int64_t root = static_cast<int64_t>(r) + (rem > r ? 1 : 0);
    return pfFromInt64(root, (a.e - shift) / 2);
}

// a < b.
inline bool pfLess(Pf a, Pf b) {
    const bool an = a.m < 0, bn = b.m < 0;
    if (an != bn) return an;
    if (a.m == 0 || b.m == 0) return a.m == 0 ? b.m > 0 : a.m < 0;
    if (a.e != b.e) return an ? a.e > b.e : a.e < b.e;
    return a.m < b.m;
}
inline Pf pfMin(Pf a, Pf b) { return pfLess(b, a) ? b : a; }

// A constant given as a double, for the constant tables only (compile time).
constexpr Pf pfConst(double v) {
    int32_t e = 0;
    double mag = v < 0 ? -v : v;
    if (mag == 0) return kPfZero;
    while (mag >= static_cast<double>(INT64_C(1) << kPfBits)) {
        mag /= 2;
        ++e;
    }
    while (mag < static_cast<double>(kPfMin)) {
        mag *= 2;
        --e;
    }
    int64_t m = static_cast<int64_t>(mag + 0.5);
    if (m >> kPfBits) {
        m >>= 1;
        ++e;
    }
    return Pf{v < 0 ? -static_cast<int32_t>(m) : static_cast<int32_t>(m), e};
}

// round(x * a * 2^q) saturated to int32, for the stages that turn a Pf back
// into fixed point (q: the Q format of the result).
inline int32_t pfMulIntSat(Pf a, int32_t x, int q) {
    if (a.m == 0 || x == 0) return 0;
    const int64_t p = static_cast<int64_t>(a.m) * x;  // |p| < 2^61
    const int32_t shift = -(a.e + q);
    if (shift <= 0) {
        if (shift < -2) return p < 0 ? INT32_MIN : INT32_MAX;
        return sat32(p * (INT64_C(1) << -shift));  // |p| < 2^61: no overflow
    }
    if (shift > 62) return 0;
    return sat32((p + (INT64_C(1) << (shift - 1))) >> shift);
}

// A Pf made ready for many products with int32 samples: scaled(s, x) is
// round(x * a * 2^q) before saturation, as int64, where `direct` holds
// (the shift is 1..62: |x * m| < 2^61, so the sum with the bias fits);
// elsewhere (a product that saturates for |x| >= 4) callers take
// pfMulIntSat.
struct PfScaler {
    int32_t m;
    int32_t shift;
    int64_t bias;
    bool direct;
};

inline PfScaler pfScaler(Pf a, int q) {
    if (a.m == 0) return PfScaler{0, 1, 0, true};
    const int32_t shift = -(a.e + q);
    if (shift > 62) return PfScaler{0, 1, 0, true};
    if (shift < 1) return PfScaler{a.m, 0, 0, false};
    return PfScaler{a.m, shift, INT64_C(1) << (shift - 1), true};
}

inline int64_t pfScaled(const PfScaler &s, int32_t x) { return (static_cast<int64_t>(x) * s.m + s.bias) >> s.shift; }

// round(a * 2^q) saturated to int32.
inline int32_t pfToFixedSat(Pf a, int q) { return pfMulIntSat(a, 1, q); }

} // namespace aacd::sbr

#endif
