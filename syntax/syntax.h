// SPDX-License-Identifier: BSD-2-Clause
// Stage decoders of one individual_channel_stream and of the channel pair
// header. Each reads its fields through the bounded reader `br` and leaves the
// position just after the last field it consumed, on success and on failure.
// Statuses are those of common/omx/ac/api/omxAC_aac.h.
#ifndef AACD_SYNTAX_SYNTAX_H
#define AACD_SYNTAX_SYNTAX_H

#include <cstdint>

#include "common/omx/ac/api/omxAC_aac.h"

// ics_info. pChanInfo may be null (pair header); when given, its window
// length, window count and band count are set. pLtpInfo points to two LTP
// record pointers (the second used only with common_window 1; either may be
// null, in which case the fields are read and dropped). 0 or -162.
int armACAAC_DecodeIcsInfoData(AACD_BitReader &br, int32_t commonWin, int32_t audioObjectType, int32_t predSfbMax,
                               OMXAACChanInfo *pChanInfo, OMXAACIcsInfo *pIcsInfo, AACD_LtpInfo **pLtpInfo);

namespace aacd {
// Window length, window count and band count of pChanInfo for its sampling
// index and the given window sequence.
void setWindowLayout(OMXAACChanInfo &ci, int32_t windowSequence);
} // namespace aacd

// section_data: band codebooks (group stride maxSfb), sections of all groups
// in order, section count per group, noise / intensity flags. 0 or 1.
int armACAAC_DecodeSectionData(uint8_t *pSfbCb, uint8_t *pSectCb, uint8_t *pSectEnd, int32_t *pNumSec,
                               int32_t windowSequence, int32_t numWinGrp, int32_t maxSfb, AACD_BitReader &br,
                               int32_t *pNoisePresent, int32_t *pIntensityPresent);

// scale_factor_data: one value per band and group at g * maxSfb + band. 0, or
// -162 when the band layout does not fit the 128-entry arrays.
int armACAAC_DecodeScaleFactorData(int16_t *pScalefactor, int32_t numWinGrp, int32_t globalGain,
                                   const uint8_t *pSfbCb, int32_t maxSfb, AACD_BitReader &br);

// pulse_data of a long window. 0 or -160.
int armACAAC_DecodePulseData(const uint16_t *pSwbOffsetLong, int32_t *pNumPulse, int32_t *pPulseStartSfb,
                             int32_t *pPulseOffset, AACD_BitReader &br, int32_t *pPulseAmp, int32_t numSwbLong);

// Adds the pulses to the quantised spectrum (after spectral data): a line
// above 0 gains pulse_amp, any other loses it. Pulse lines were checked by
// armACAAC_DecodePulseData to lie below 1024.
void armACAAC_ApplyPulses(int32_t *pQuantSpec, const uint16_t *pSwbOffsetLong, int32_t numPulse,
                          int32_t pulseStartSfb, const int32_t *pPulseOffset, const int32_t *pPulseAmp);

// tns_data: filter fields into the five 8-entry arrays, coefficients packed
// into the 60-byte pCoef.
void armACAAC_DecodeTNSData(int32_t audioObjectType, int32_t samplingFrequencyIndex, int32_t windowSequence,
                            int8_t *pCoef, AACD_BitReader &br, int32_t numWindows, int32_t *pNumFilt,
                            int32_t *pCoefRes, int32_t *pLength, int32_t *pOrder, int32_t *pDirection);

// ltp_data.
void armACAAC_DecodeLtpData(AACD_BitReader &br, int32_t windowSequence, int32_t maxSfb, AACD_LtpInfo *pLtpInfo);

// spectral_data: quantised values of every section into pQuantSpec (1024
// values; long windows in line order with the lines above the last section
// cleared, short windows densely in grouped order). 0, or 1 for a
// short-window section without lines or a layout that does not fit.
int armACAAC_DecodeSpectralData(int32_t *pQuantSpec, int32_t windowSequence, int32_t numWinGrp,
                                int32_t samplingFrequencyIndex, const uint8_t *pSectCb, const uint8_t *pSectEnd,
                                const int32_t *pWinGrpLen, const int32_t *pNumSec, AACD_BitReader &br);

#endif
