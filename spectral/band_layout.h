// SPDX-License-Identifier: BSD-2-Clause
// Layout checks shared by the band-walking spectral tools.
#ifndef AACD_SPECTRAL_BAND_LAYOUT_H
#define AACD_SPECTRAL_BAND_LAYOUT_H

#include <cstdint>

namespace aacd {

// Sum of the first numWinGrp group lengths, or -1 unless 1 <= numWinGrp <= 8
// and every length lies in 0..8.
int32_t windowCount(int32_t numWinGrp, const int32_t *pWinGrpLen);

// True when the group counts are valid as above, maxSfb >= 0 and the bands
// 0..maxSfb-1 of all windows of all groups take at most 1024 values, so that
// a walk in grouped order stays inside the channel's spectrum. pWidth holds
// at least maxSfb band widths.
bool groupedLayoutFits(int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pWidth);

// The band widths of the window kind selected by winLen (128: short, any
// other value: long) at samplingRateIndex, provided the index is 0..11,
// maxSfb does not exceed that kind's band count and the grouped layout fits
// the spectrum (groupedLayoutFits); null otherwise.
const uint8_t *checkedBandWidths(int32_t samplingRateIndex, int32_t winLen, int32_t maxSfb, int32_t numWinGrp,
                                 const int32_t *pWinGrpLen, const uint8_t *const *pSwbWidthShort,
                                 const uint8_t *const *pSwbWidthLong, const uint16_t *pNumSwbShort,
                                 const uint16_t *pNumSwbLong);

} // namespace aacd

#endif
