// SPDX-License-Identifier: BSD-2-Clause
// Noiseless decoding of one individual_channel_stream.
#include "common/aac_constants.h"
#include "syntax/band_tables.h"
#include "syntax/syntax.h"

namespace aacd {

// The fields are read strictly in stream order, and each stage uses results of the earlier ones.
// On a nonzero return the outputs may be partly written and the reader stays where decoding
// stopped. With a nonzero commonWin, the caller must already have filled ics_info and the window
// layout in pChanInfo.
int noiselessDecode(AACD_BitReader &br, int16_t *pScalefactor, int32_t *pQuantSpec, uint8_t *pSfbCb,
                    int8_t *pTnsFiltCoef, OMXAACChanInfo *pChanInfo, int32_t commonWin, int32_t audioObjectType,
                    AACD_LtpInfo *pLtpInfo, int32_t *pNoisePresent, int32_t *pIntensityPresent) {
    // pLtpInfo is left out of the test because readLtp accepts a null record.
    if (!pScalefactor || !pQuantSpec || !pSfbCb || !pTnsFiltCoef || !pChanInfo || !pChanInfo->ics_info_ptr ||
        !pNoisePresent || !pIntensityPresent)
        return OMX_Sts_BadArgErr;
    OMXAACChanInfo &ci = *pChanInfo;
    const int32_t sfi = ci.sampling_frequency_index;
    // Must precede every use of sfi as an index into the band tables.
    if (!isSamplingIndex(sfi)) return OMX_Sts_BandOutOfRange;

    ci.global_gain = static_cast<int32_t>(bitsRead(br, 8));
    if (commonWin == 0) {
        AACD_LtpInfo *ltp[2] = {pLtpInfo, nullptr};
        const int st = armACAAC_DecodeIcsInfoData(br, 0, audioObjectType, ci.pred_sfb_max, &ci, ci.ics_info_ptr, ltp);
        if (st != OMX_Sts_NoErr) return st;
    }
    const OMXAACIcsInfo &ics = *ci.ics_info_ptr;
    const bool eightShort = ics.window_sequence == kEightShort;
    const int32_t maxSfb = ics.max_sfb;
    if (maxSfb > ci.num_swb) return OMX_Sts_BandOutOfRange;
    // ics_info handed over by the caller (pair header) is checked against the
    // band tables as well, so that no later stage can index past them.
    const int32_t tableBands = eightShort ? numSwbShort[sfi] : numSwbLong[sfi];
    if (maxSfb < 0 || maxSfb > tableBands) return OMX_Sts_BandOutOfRange;
    const int32_t groups = ics.num_window_groups;
    // A long window has exactly one group; eight-short has 1 to 8, one for each window at most.
    if (eightShort ? (groups < 1 || groups > 8) : groups != 1) return OMX_Sts_BandOutOfRange;

    // Fills pSfbCb, which the scale factor decoder needs to tell noise, intensity and ordinary
    // bands apart. The noise and intensity flags are only ever raised to 1 here, so the caller
    // clears them first, as decodeChannel does.
    int st = armACAAC_DecodeSectionData(pSfbCb, ci.sect_cb, ci.sect_end, ci.num_sec, ics.window_sequence, groups,
                                        maxSfb, br, pNoisePresent, pIntensityPresent);
    if (st != OMX_Sts_NoErr) return st;
    st = armACAAC_DecodeScaleFactorData(pScalefactor, groups, ci.global_gain, pSfbCb, maxSfb, br);
    if (st != OMX_Sts_NoErr) return st;

    int32_t numPulse = 0, pulseStartSfb = 0, pulseOffset[4] = {}, pulseAmp[4] = {};
    ci.pulse_data_present = static_cast<int32_t>(bitsRead(br, 1));
    if (ci.pulse_data_present) {
        // Pulse positions count from long-window band offsets, so they have no meaning for eight
        // short windows.
        if (eightShort) return OMX_Sts_InvalidCombination;
        // Pulses come before the spectrum in the stream, so they are held in locals until there
        // are lines to add them to.
        st = armACAAC_DecodePulseData(swbOffsetLong[sfi], &numPulse, &pulseStartSfb, pulseOffset, br, pulseAmp,
                                      numSwbLong[sfi]);
        if (st != OMX_Sts_NoErr) return st;
    }

    ci.tns_data_present = static_cast<int32_t>(bitsRead(br, 1));
    if (ci.tns_data_present)
        armACAAC_DecodeTNSData(audioObjectType, sfi, ics.window_sequence, pTnsFiltCoef, br, ci.num_windows,
                               ci.n_filt, ci.coef_res, ci.length, ci.order, ci.direction);

    ci.gain_control_data_present = static_cast<int32_t>(bitsRead(br, 1));
    // The payload after this flag is not parsed, so the reader could not reach the spectral data
    // behind it.
    if (ci.gain_control_data_present) return OMX_Sts_GainControlPresent;

    // With max_sfb 0 there are no sections and the spectral decoder writes no lines, so the buffer
    // would keep its old contents without this clearing.
    if (ci.num_sec[0] == 0) {
        for (int32_t i = 0; i < kFrameLines; i += 4) {
            pQuantSpec[i] = 0;
            pQuantSpec[i + 1] = 0;
            pQuantSpec[i + 2] = 0;
            pQuantSpec[i + 3] = 0;
        }
    }
    st = armACAAC_DecodeSpectralData(pQuantSpec, ics.window_sequence, groups, sfi, ci.sect_cb, ci.sect_end,
                                     ics.window_group_length, ci.num_sec, br);
    if (st != OMX_Sts_NoErr) return st;

    // Runs only once the spectrum is complete, because decoding stores lines and would overwrite
    // the pulses.
    if (ci.pulse_data_present)
        armACAAC_ApplyPulses(pQuantSpec, swbOffsetLong[sfi], numPulse, pulseStartSfb, pulseOffset, pulseAmp);
    return OMX_Sts_NoErr;
}

} // namespace aacd

// Wraps noiselessDecode for callers that hold a byte pointer and a bit offset of 0 to 7 instead of
// a reader.
extern "C" int omxACAAC_NoiselessDecode(const uint8_t **ppBitStream, int32_t *pOffset, int16_t *pScalefactor,
                                        int32_t *pQuantSpec, uint8_t *pSfbCb, int8_t *pTnsFiltCoef,
                                        OMXAACChanInfo *pChanInfo, int32_t commonWin, int32_t audioObjectType,
                                        AACD_LtpInfo *pLtpInfo, int32_t *pNoisePresent, int32_t *pIntensityPresent) {
    if (!ppBitStream || !*ppBitStream || !pOffset || *pOffset < 0 || *pOffset > 7) return OMX_Sts_BadArgErr;
    AACD_BitReader br = aacd::bitsFromPair(*ppBitStream, *pOffset);
    const int st = aacd::noiselessDecode(br, pScalefactor, pQuantSpec, pSfbCb, pTnsFiltCoef, pChanInfo, commonWin,
                                         audioObjectType, pLtpInfo, pNoisePresent, pIntensityPresent);
    // The position is written back on failure too, so the caller sees how far decoding got.
    aacd::bitsToPair(br, ppBitStream, pOffset);
    return st;
}
