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

} // namespace aacd

#endif
