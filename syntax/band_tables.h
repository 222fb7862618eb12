// SPDX-License-Identifier: BSD-2-Clause
// Sampling-rate and scale factor band tables, indexed by the
// sampling-frequency index 0..11 (aacd::isSamplingIndex).
#ifndef AACD_BAND_TABLES_H
#define AACD_BAND_TABLES_H

#include <cstdint>

#include "aacd.h"
#include "common/aac_constants.h"

namespace aacd {
// Rows of the sampling rate table: every value of the 4-bit index, the
// reserved and escape values included (their rows have no bands).
constexpr int32_t kSampRateRows = 16;
// Most long-window bands of any rate (32 kHz).
constexpr int32_t kMaxLongBands = 51;
} // namespace aacd

struct AACD_SampRateInfo {
    int32_t sampleRate;
    int32_t numSwbLong;
    const uint16_t *swbEndLong;   // null in the constant table; band k ends at element k
    int32_t numSwbShort;
    const uint16_t *swbEndShort;
};

extern "C" {
AACD_API extern const AACD_SampRateInfo AACD_samp_rate_info[aacd::kSampRateRows];
AACD_API extern const uint8_t armACAAC_PredMaxBands[aacd::kSamplingIndexCount];
AACD_API extern const uint8_t armACAAC_TnsMaxBands[aacd::kSamplingIndexCount][4];
}

// Band start offsets (band count + 1 elements, last 1024 or 128), band widths
// and band counts. Indices with equal tables share one array.
extern const uint16_t *const swbOffsetLong[aacd::kSamplingIndexCount];
extern const uint16_t *const swbOffsetShort[aacd::kSamplingIndexCount];
extern const uint8_t *const swbWidthLong[aacd::kSamplingIndexCount];
extern const uint8_t *const swbWidthShort[aacd::kSamplingIndexCount];
extern const uint16_t numSwbLong[aacd::kSamplingIndexCount];
extern const uint16_t numSwbShort[aacd::kSamplingIndexCount];

namespace aacd {
// Fills the kSampRateRows rows of an instance copy of AACD_samp_rate_info with pointers
// to the band ends (offset arrays from their second element).
void completeSampRateCopy(AACD_SampRateInfo *copy);
}

#endif
