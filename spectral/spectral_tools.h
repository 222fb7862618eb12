// SPDX-License-Identifier: BSD-2-Clause
// Internal declarations of the spectral tools: the tables they share, the TNS
// helpers, and the scalar reference kernels that the four-lane kernels are
// checked against.
#ifndef AACD_SPECTRAL_TOOLS_H
#define AACD_SPECTRAL_TOOLS_H

#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"
#include "spectral/spectral_kernels.h"

// Reciprocal-square-root estimates (see rsqrteEstimate below).
extern const uint16_t armACAAC_RsqrteEstimate[256];
// TNS reflection coefficients in Q31, entry (coef_res - 3) * 16 + (v & 15).
extern const int32_t tnsCoefTable[32];
// Highest band a TNS filter may reach, per sampling-frequency index.
extern const uint8_t tnsMaxBandsLong[12];
extern const uint8_t tnsMaxBandsShort[12];
// Intensity stereo scale, round(2^(-k/4) * 2^30).
extern const int32_t armACAAC_IsScaleTable[4];

// Converts the `order` coefficient bytes of one filter into 12 LPC
// coefficients a1..a12 in Q26 (those above the order cleared); coefRes is 3
// or 4, orders above 12 are taken as 12. Returns 0.
int armACAAC_TnsDecodeCoef(const int8_t *pCoef, int32_t *pLpc, int32_t coefRes, int32_t order);

// All-pole filter over `len` values (a multiple of 4) starting at pSpec,
// order 1..12, direction 0 upward or 1 downward; state starts at zero and
// nothing outside the range is read or written. Returns 0.
int armACAAC_TnsFilterDecode(int32_t *pSpec, const int32_t *pLpc, int32_t len, int32_t order, int32_t direction);

namespace aacd {

// Largest number of TNS coefficient bytes of one channel (AACD_TnsRecord::coef).
inline constexpr int kTnsMaxCoefBytes = 60;
// TNS filters: at most 12 taps; at most 3 filters in a long window, 1 in a
// short one; coefficients of 3 or 4 bits.
inline constexpr int kTnsMaxOrder = 12;
inline constexpr int kTnsMaxFiltersLong = 3;
inline constexpr int kTnsMaxFiltersShort = 1;
inline constexpr int kTnsMinCoefRes = 3;
inline constexpr int kTnsMaxCoefRes = 4;
// tnsCoefTable holds one row per resolution, indexed by the coefficient's
// low 4 bits (its two's complement for negative values).
inline constexpr int kTnsCoefRow = 16;
// Reflection coefficients (tnsCoefTable) are Q31, LPC coefficients Q26.
inline constexpr int kTnsReflectionQ = 31;
inline constexpr int kTnsLpcQ = 26;

// One dequantised value, step by step as the format defines it (reference
// for the four-lane kernel). q must satisfy |q| < 8192.
int32_t dequantValueRef(int32_t q, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable);

// dequantBand (spectral_kernels.h) value by value.
int dequantBandRef(int32_t *p, int n, int32_t sf, const int32_t *pPower2Table, const int32_t *pInvQuantTable);

// msBand (spectral_kernels.h) one value at a time.
void msBandRef(int32_t *l, int32_t *r, int n);

// The unsigned reciprocal-square-root estimate of e (Q0.32 in, Q1.31 out),
// and the estimate refined by one Newton step.
uint32_t rsqrteEstimate(uint32_t e);
uint32_t rsqrtNewton(uint32_t e);

// Fills n values (n a multiple of 4) with the noise generator starting from
// seed x; returns the last value drawn.
uint32_t pnsDraw(int32_t *p, int n, uint32_t x, const uint8_t *pPNSConsts);
// Rescales a band of n freshly drawn values to the noise energy sf.
void pnsScale(int32_t *p, int n, int32_t sf, const uint8_t *pPNSConsts);

} // namespace aacd

#endif
