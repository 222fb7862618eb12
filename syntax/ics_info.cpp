// SPDX-License-Identifier: BSD-2-Clause
// ics_info and ltp_data.
#include "common/aac_constants.h"
#include "syntax/band_tables.h"
#include "syntax/syntax.h"

namespace {

// One LTP record's worth of fields: ltp_data_present, then ltp_data.
void readLtp(AACD_BitReader &br, int32_t windowSequence, int32_t maxSfb, AACD_LtpInfo *ltp) {
    // Stands in when the caller has no record for the fields. The bits still have to be consumed,
    // or every later field would be read from the wrong position.
    AACD_LtpInfo scratch;
    AACD_LtpInfo *dst = ltp ? ltp : &scratch;
    dst->ltp_data_present = static_cast<int32_t>(aacd::bitsRead(br, 1));
    if (dst->ltp_data_present) armACAAC_DecodeLtpData(br, windowSequence, maxSfb, dst);
}

} // namespace

// Relies on ci.sampling_frequency_index being set beforehand. A pair with a shared header calls
// this directly, since noiselessDecode then skips the ics_info parse that would otherwise fill in
// the layout.
void aacd::setWindowLayout(OMXAACChanInfo &ci, int32_t windowSequence) {
    const int32_t sfi = ci.sampling_frequency_index;
    const bool eightShort = windowSequence == kEightShort;
    ci.window_length = eightShort ? kShortWindowLines : kFrameLines;
    ci.num_windows = eightShort ? kShortWindows : 1;
    // An index outside the tables has no bands: any max_sfb above 0 is then
    // rejected by the caller's band count test.
    ci.num_swb = isSamplingIndex(sfi) ? (eightShort ? numSwbShort[sfi] : numSwbLong[sfi]) : 0;
}

void armACAAC_DecodeLtpData(AACD_BitReader &br, int32_t windowSequence, int32_t maxSfb, AACD_LtpInfo *pLtpInfo) {
    pLtpInfo->ltp_lag = static_cast<int32_t>(aacd::bitsRead(br, 11));
    pLtpInfo->ltp_coef = static_cast<int16_t>(aacd::bitsRead(br, 3));
    // Eight-short windows carry only lag and coefficient here; ltp_long_used keeps its old
    // contents.
    if (windowSequence == kEightShort) return;
    // At most 40 flags are in the stream: max_sfb 45 reads 40 bits, max_sfb 12 reads 12.
    const int32_t bands = maxSfb < 40 ? maxSfb : 40;
    for (int32_t b = 0; b < bands; ++b) pLtpInfo->ltp_long_used[b] = static_cast<int32_t>(aacd::bitsRead(br, 1));
}

int armACAAC_DecodeIcsInfoData(AACD_BitReader &br, int32_t commonWin, int32_t audioObjectType, int32_t predSfbMax,
                               OMXAACChanInfo *pChanInfo, OMXAACIcsInfo *pIcsInfo, AACD_LtpInfo **pLtpInfo) {
    OMXAACIcsInfo &ics = *pIcsInfo;
    ics.ics_reserved_bit = static_cast<int32_t>(aacd::bitsRead(br, 1));
    ics.window_sequence = static_cast<int32_t>(aacd::bitsRead(br, 2));
    ics.window_shape = static_cast<int32_t>(aacd::bitsRead(br, 1));
    const bool eightShort = ics.window_sequence == kEightShort;

    // Done before max_sfb is read, so that the caller can compare it with num_swb on return.
    if (pChanInfo) aacd::setWindowLayout(*pChanInfo, ics.window_sequence);

    if (eightShort) {
        ics.max_sfb = static_cast<int32_t>(aacd::bitsRead(br, 4));
        const uint32_t mask = aacd::bitsRead(br, 7);
        ics.scale_factor_grouping = static_cast<int32_t>(mask);
        int32_t g = 0;
        ics.window_group_length[0] = 1;
        // From the top bit down, a 1 adds the next window to the current group and a 0 opens a new
        // group. Mask 1011001 gives lengths 2, 3, 1, 2: four groups. Window 0 has no bit, so seven
        // bits place eight windows and the lengths sum to 8.
        for (int bit = 6; bit >= 0; --bit) {
            if ((mask >> bit) & 1u) {
                ++ics.window_group_length[g];
            } else {
                ics.window_group_length[++g] = 1;
            }
        }
        ics.num_window_groups = g + 1;
        return OMX_Sts_NoErr;
    }

    ics.max_sfb = static_cast<int32_t>(aacd::bitsRead(br, 6));
    // The 6-bit field can reach 63, so it is bounded before it sets the length of the flag loops
    // below.
    if (ics.max_sfb > aacd::kMaxLongBands) return OMX_Sts_BandOutOfRange;
    ics.num_window_groups = 1;
    ics.window_group_length[0] = 1;
    ics.predictor_data_present = static_cast<int32_t>(aacd::bitsRead(br, 1));
    if (!ics.predictor_data_present) return OMX_Sts_NoErr;

    // For object types other than Main and LTP, the present flag is the last bit consumed.
    if (audioObjectType == aacd::kObjectTypeMain) {
        ics.predictor_reset = static_cast<int32_t>(aacd::bitsRead(br, 1));
        if (ics.predictor_reset) ics.predictor_reset_group_number = static_cast<int32_t>(aacd::bitsRead(br, 5));
        const int32_t bands = ics.max_sfb < predSfbMax ? ics.max_sfb : predSfbMax;
        // Flags beyond the 41 slots of the record are read but not kept.
        for (int32_t b = 0; b < bands; ++b) {
            const uint8_t flag = static_cast<uint8_t>(aacd::bitsRead(br, 1));
            if (b < 41) ics.prediction_used[b] = flag;
        }
    } else if (audioObjectType == aacd::kObjectTypeLtp) {
        readLtp(br, ics.window_sequence, ics.max_sfb, pLtpInfo ? pLtpInfo[0] : nullptr);
        // With a common window the second channel's record follows directly; a null entry is
        // parsed into scratch.
        if (commonWin == 1) readLtp(br, ics.window_sequence, ics.max_sfb, pLtpInfo ? pLtpInfo[1] : nullptr);
    }
    return OMX_Sts_NoErr;
}
