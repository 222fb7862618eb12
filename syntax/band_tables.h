// Sampling-rate and scale factor band tables, indexed by the
// sampling-frequency index 0..11.
#ifndef AACD_BAND_TABLES_H
#define AACD_BAND_TABLES_H

#include <cstdint>

#include "aacd.h"

struct AACD_SampRateInfo {
    int32_t sampleRate;
    int32_t numSwbLong;
    const uint16_t *swbEndLong;   // null in the constant table; band k ends at element k
    int32_t numSwbShort;
    const uint16_t *swbEndShort;
};

extern "C" {
AACD_API extern const AACD_SampRateInfo AACD_samp_rate_info[16];
AACD_API extern const uint8_t armACAAC_PredMaxBands[12];
AACD_API extern const uint8_t armACAAC_TnsMaxBands[12][4];
}

// Band start offsets (band count + 1 elements, last 1024 or 128), band widths
// and band counts. Indices with equal tables share one array.
extern const uint16_t *const swbOffsetLong[12];
extern const uint16_t *const swbOffsetShort[12];
extern const uint8_t *const swbWidthLong[12];
extern const uint8_t *const swbWidthShort[12];
extern const uint16_t numSwbLong[12];
extern const uint16_t numSwbShort[12];

namespace aacd {
// Fills the 16 rows of an instance copy of AACD_samp_rate_info with pointers
// to the band ends (offset arrays from their second element).
void completeSampRateCopy(AACD_SampRateInfo *copy);
}

#endif
