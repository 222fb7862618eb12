// SPDX-License-Identifier: BSD-2-Clause
// OpenMAX DL-style AAC records and functions shared by the syntax decoders,
// the spectral tools and the filterbank.
#ifndef AACD_OMXAC_AAC_H
#define AACD_OMXAC_AAC_H

#include <cstdint>

#include "aacd.h"
#include "common/aac_constants.h"
#include "bitstream/bit_reader.h"

// Status values of the syntax and spectral functions.
enum {
    // Success is the only zero value, and failures have both signs: OMX_Sts_SyntaxErr is +1 while
    // the rest are negative. Compare a result with OMX_Sts_NoErr, because a test for negative
    // values alone would miss syntax errors.
    OMX_Sts_NoErr = 0,
    OMX_Sts_InvalidCombination = -2,      // short-window pulses, bad object type, TNS fields
    OMX_Sts_BadArgErr = -5,
    OMX_Sts_GainControlPresent = -159,
    OMX_Sts_PulseOutOfRange = -160,
    OMX_Sts_BandOutOfRange = -162,        // max_sfb or another argument out of range
    OMX_Sts_QuantOutOfRange = -163,       // |q| >= 8192
    OMX_Sts_SyntaxErr = 1                 // section or spectral data error
};

// The values equal the standard's two-bit window_sequence field, so a decoded field compares
// directly with them and renumbering would break that. kEightShort means eight windows of 128
// coefficients, the others one of 1024.
enum { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

struct OMXAACIcsInfo {
    int32_t ics_reserved_bit;
    int32_t window_sequence;
    int32_t window_shape;
    // Bands at or above max_sfb carry no data and count as zero; for short windows the limit
    // applies to each window group.
    int32_t max_sfb;
    int32_t scale_factor_grouping;
    int32_t predictor_data_present;
    int32_t predictor_reset;
    int32_t predictor_reset_group_number;
    uint8_t prediction_used[41];
    int32_t num_window_groups;
    // Eight short windows are split by the seven grouping bits, first bit first, where a set bit
    // joins the next window to the current group. For example 1100101 gives lengths 3, 1, 2, 2,
    // which sum to 8. A long window is one group of length 1.
    int32_t window_group_length[aacd::kShortWindows];
};

struct OMXAACChanPairElt {
    int32_t common_window;
    // In the standard, 0 means no M/S, 1 a flag per band in ms_used, and 2 M/S in every band.
    int32_t ms_mask_present;
    // The row width of 60 is part of the type of pMsUsed in omxACAAC_DecodeMsPNS_S32_I, so the two
    // must change together.
    uint8_t ms_used[aacd::kShortWindows][60];
};

// The window data is reached through a pointer, so both channels of a pair can refer to one
// OMXAACIcsInfo when they share a window.
struct OMXAACChanInfo {
    int32_t element_instance_tag;
    int32_t id_syn_ele;
    int32_t sampling_frequency_index;
    int32_t pred_sfb_max;
    // The rising half of a block's window takes the previous block's shape. With a wrong value
    // here the overlapped halves no longer cancel their aliasing.
    int32_t prev_window_shape;
    int32_t window_length;
    int32_t num_windows;
    int32_t num_swb;
    // Scale factors are coded as differences, and this is the starting value of that chain.
    int32_t global_gain;
    int32_t pulse_data_present;
    int32_t tns_data_present;
    int32_t gain_control_data_present;
    OMXAACIcsInfo *ics_info_ptr;
    OMXAACChanPairElt *chan_pair_ptr;
    // 120 entries hold eight groups of 15 short-window bands with a section for each band.
    uint8_t sect_cb[120];
    uint8_t sect_end[120];
    int32_t num_sec[aacd::kShortWindows];
    int32_t n_filt[aacd::kShortWindows];
    int32_t coef_res[aacd::kShortWindows];
    // Eight entries serve both layouts: a short window has at most one TNS filter, a long window
    // at most three.
    int32_t length[aacd::kShortWindows];
    int32_t order[aacd::kShortWindows];
    int32_t direction[aacd::kShortWindows];
};

struct AACD_LtpInfo {
    int32_t ltp_data_present;
    int32_t ltp_lag;
    int16_t ltp_coef;
    // The standard sends these flags for at most the first 40 bands, even when max_sfb is larger.
    int32_t ltp_long_used[40];
};

struct AACD_TnsRecord {
    int32_t n_filt[aacd::kShortWindows];
    int32_t coef_res[aacd::kShortWindows];
    int32_t length[aacd::kShortWindows];
    int32_t order[aacd::kShortWindows];
    int32_t direction[aacd::kShortWindows];
    // The standard's largest orders give 3 filters of 20 coefficients for a long window (60) and 8
    // of 7 for short ones (56), so orders must stay within those limits to fit.
    int8_t coef[60];
};

extern "C" {

// ---- Syntax decoding (syntax/) ----

// Decodes one individual_channel_stream: global_gain, ics_info (unless the
// pair header supplied it), sections, scale factors, pulses, TNS data and the
// quantised spectrum. Exported; reads without a bound.
AACD_API int omxACAAC_NoiselessDecode(const uint8_t **ppBitStream, int32_t *pOffset, int16_t *pScalefactor,
                                      int32_t *pQuantSpec, uint8_t *pSfbCb, int8_t *pTnsFiltCoef,
                                      OMXAACChanInfo *pChanInfo, int32_t commonWin, int32_t audioObjectType,
                                      AACD_LtpInfo *pLtpInfo, int32_t *pNoisePresent, int32_t *pIntensityPresent);

// Reads the common part of a channel_pair_element; the position must be at
// its element_instance_tag.
int omxACAAC_DecodeChanPairElt(const uint8_t **ppBitStream, int32_t *pOffset, OMXAACIcsInfo *pIcsInfo,
                               OMXAACChanPairElt *pChanPairElt, int32_t audioObjectType, AACD_LtpInfo **pLtpInfo);

// ---- Spectral tools (spectral/) ----

int omxACAAC_QuantInv_S32_I(int32_t *pSrcDstSpectralCoef, const int16_t *pScalefactor, int32_t numWinGrp,
                            const int32_t *pWinGrpLen, int32_t maxSfb, const uint8_t *pSfbCb, int32_t samplingRateIndex,
                            int32_t winLen, const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong,
                            const uint16_t *pNumSwbShort, const uint16_t *pNumSwbLong, const int32_t *pPower2Table,
                            const int32_t *pInvQuantTable);

// Grouped short windows arrive band by band, with each band's windows side by side. In a group of
// two with a first band 4 wide, source words 4 to 7 belong to window 1 and go to pDst[128..131].
// Source and destination are separate, unlike in the in-place tools.
int omxACAAC_DeinterleaveSpectrum_S32(const int32_t *pSrc, int32_t *pDst, int32_t numWinGrp, const int32_t *pWinGrpLen,
                                      int32_t maxSfb, int32_t samplingRateIndex, int32_t winLen,
                                      const uint16_t *pNumSwbShort, const uint8_t *const *pSwbWidthShort);

// Rebuilds left as M + S and right as M - S. pSfbCbR is writable because a set mask flag on an
// intensity band inverts its phase, and omxACAAC_DecodeIsStereo_S32, which takes no mask, can
// learn of that only through the codebooks.
int omxACAAC_DecodeMsStereo_S32_I(int32_t *pSrcDstL, int32_t *pSrcDstR, const OMXAACChanPairElt *pChanPairElt,
                                  uint8_t *pSfbCbR, int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb,
                                  int32_t samplingRateIndex, int32_t winLen, const uint8_t *const *pSwbWidthShort,
                                  const uint16_t *pNumSwbShort, const uint8_t *const *pSwbWidthLong,
                                  const uint16_t *pNumSwbLong);

// Where ms_used is set, both channels of a pair need the same noise. The first channel's seeds
// therefore have to be in pNoiseSeedTable before the second is processed.
int omxACAAC_DecodeMsPNS_S32_I(int32_t *pSrcDstSpec, const uint8_t *pSfbCb, const int16_t *pScalefactor,
                               int32_t maxSfb, int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t samplingRateIndex,
                               int32_t winLen, uint32_t *pNoiseSeed, int32_t pairChannel, const uint8_t (*pMsUsed)[60],
                               uint32_t (*pNoiseSeedTable)[60], const uint8_t *pPNSConsts,
                               const uint8_t *const *pSwbWidthShort, const uint8_t *const *pSwbWidthLong);

// The right band is the left one scaled by 0.5^(position / 4), so a position of 4 halves it. The
// left spectrum must be dequantised first, and TNS must not have run yet.
int omxACAAC_DecodeIsStereo_S32(const int32_t *pSrcL, int32_t *pDstR, const int16_t *pScalefactor,
                                const uint8_t *pSfbCb, int32_t numWinGrp, const int32_t *pWinGrpLen, int32_t maxSfb,
                                int32_t samplingRateIndex, int32_t winLen);

// Runs after the stereo tools and before the inverse MDCT. The filter is recursive, so the
// direction decides which outputs feed later ones.
int omxACAAC_DecodeTNS_S32_I(int32_t *pSrcDstSpectralCoefs, const int32_t *pTnsNumFilt, const int32_t *pTnsRegionLen,
                             const int32_t *pTnsFiltOrder, const int32_t *pTnsFiltCoefRes, const int8_t *pTnsFiltCoef,
                             const int32_t *pTnsDirection, int32_t maxSfb, int32_t profile, int32_t samplingRateIndex,
                             int32_t frameLength);

// ---- Synthesis filterbank (filterbank/) ----

int omxACAAC_MDCTInv_S32_S32(int32_t *pSrcSpectralCoefs, int32_t *pDstPcmAudioOut, int32_t *pSrcDstOverlapAddBuf,
                             int32_t windowSequence, int32_t windowShape, int32_t prevWindowShape, int32_t pcmOutStride,
                             int32_t pcmBits, const void *const *pTables);

// Exported constant tables.
AACD_API extern const int32_t Power2Table[4];
// Magnitudes can reach 8191, so they cannot all index these 1025 entries directly.
AACD_API extern const int32_t armACAAC_InvQuantTable[1025];
AACD_API extern const uint8_t armACAAC_PNSConsts[52];
// The entries are untyped, so the compiler cannot catch a changed order; it must match what the
// filterbank reads through pTables.
AACD_API extern const void *const armACAAC_IMDCT_Tables[7];
AACD_API extern const int32_t armACAAC_Q31winSine[2048];
AACD_API extern const int32_t armACAAC_Q31winKBD[2048];
// 1024 words make 512 complex factors, one per point of the long transform's FFT.
AACD_API extern const int32_t armACAAC_preTwiddleLongQ31[1024];
AACD_API extern const int32_t armACAAC_preTwiddleShortQ31[128];
AACD_API extern const int32_t maxMin_Table[16];
// The FFT kernels need this table aligned to 16 bytes and do not check it.
AACD_API extern const int32_t armACAAC_IMDCT_FFTLongQ31[1024];
AACD_API extern const int32_t armACAAC_IMDCT_FFTShortQ31[128];

} // extern "C"

namespace aacd {

// Bounded-reader forms of the syntax decoders: the decoder's own path reads
// through the instance's AACD_BitReader, so its bound applies to every field.
int noiselessDecode(AACD_BitReader &br, int16_t *pScalefactor, int32_t *pQuantSpec, uint8_t *pSfbCb,
                    int8_t *pTnsFiltCoef, OMXAACChanInfo *pChanInfo, int32_t commonWin, int32_t audioObjectType,
                    AACD_LtpInfo *pLtpInfo, int32_t *pNoisePresent, int32_t *pIntensityPresent);
// pLtpInfo points to pointers because a shared ics_info can carry LTP data for both channels.
int decodeChanPairElt(AACD_BitReader &br, OMXAACIcsInfo *pIcsInfo, OMXAACChanPairElt *pChanPairElt,
                      int32_t audioObjectType, AACD_LtpInfo **pLtpInfo);

} // namespace aacd

#endif
