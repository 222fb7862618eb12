// SPDX-License-Identifier: BSD-2-Clause
#include "syntax/band_tables.h"

// Holds prediction and TNS band limits per sampling-frequency index, and completes an instance's
// copy of the sampling rate table with pointers to the band ends.
extern "C" const uint8_t armACAAC_PredMaxBands[aacd::kSamplingIndexCount] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};

// Columns: Main/LC long, Main/LC short, SSR long, SSR short.
extern "C" const uint8_t armACAAC_TnsMaxBands[aacd::kSamplingIndexCount][4] = {
    {31, 9, 28, 7},  {31, 9, 28, 7},  {34, 10, 27, 7}, {40, 14, 26, 6}, {42, 14, 26, 6}, {51, 14, 26, 6},
    {46, 14, 29, 7}, {46, 14, 29, 7}, {42, 14, 23, 8}, {42, 14, 23, 8}, {42, 14, 23, 8}, {39, 14, 19, 7},
};

namespace aacd {
void completeSampRateCopy(AACD_SampRateInfo *copy) {
    // Whole rows go first, as copying them later would overwrite the pointers set below.
    for (int i = 0; i < kSampRateRows; ++i) copy[i] = AACD_samp_rate_info[i];
    for (int i = 0; i < kSamplingIndexCount; ++i) {
        // Band k ends where band k + 1 starts, hence the offset by one element.
        copy[i].swbEndLong = swbOffsetLong[i] + 1;
        copy[i].swbEndShort = swbOffsetShort[i] + 1;
    }
}
} // namespace aacd
