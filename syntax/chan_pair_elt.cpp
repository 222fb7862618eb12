// SPDX-License-Identifier: BSD-2-Clause
// The common part of a channel_pair_element: common_window, the shared
// ics_info and the M/S mask.
#include "common/aac_constants.h"
#include "syntax/syntax.h"

namespace aacd {

namespace {
// Object types whose pair header this reads: LC, and LTP with its ltp_data.
bool pairObjectType(int32_t aot) { return aot == kObjectTypeLc || aot == kObjectTypeLtp; }
} // namespace

int decodeChanPairElt(AACD_BitReader &br, OMXAACIcsInfo *pIcsInfo, OMXAACChanPairElt *pChanPairElt,
                      int32_t audioObjectType, AACD_LtpInfo **pLtpInfo) {
    if (!pairObjectType(audioObjectType)) return OMX_Sts_InvalidCombination;
    if (!pIcsInfo || !pChanPairElt) return OMX_Sts_BadArgErr;
    bitsSkip(br, 4);  // element_instance_tag, read by the caller
    pChanPairElt->common_window = static_cast<int32_t>(bitsRead(br, 1));
    if (!pChanPairElt->common_window) return OMX_Sts_NoErr;

    const int st = armACAAC_DecodeIcsInfoData(br, 1, audioObjectType, 0, nullptr, pIcsInfo, pLtpInfo);
    if (st != OMX_Sts_NoErr) return st;

    pChanPairElt->ms_mask_present = static_cast<int32_t>(bitsRead(br, 2));
    if (pChanPairElt->ms_mask_present == 1) {
        // ics_info bounds these: at most 8 groups, max_sfb <= 51 (long) or 15.
        const int32_t groups = pIcsInfo->num_window_groups;
        const int32_t maxSfb = pIcsInfo->max_sfb;
        for (int32_t g = 0; g < groups; ++g)
            for (int32_t b = 0; b < maxSfb; ++b) pChanPairElt->ms_used[g][b] = static_cast<uint8_t>(bitsRead(br, 1));
    }
    return OMX_Sts_NoErr;
}

} // namespace aacd

extern "C" int omxACAAC_DecodeChanPairElt(const uint8_t **ppBitStream, int32_t *pOffset, OMXAACIcsInfo *pIcsInfo,
                                          OMXAACChanPairElt *pChanPairElt, int32_t audioObjectType,
                                          AACD_LtpInfo **pLtpInfo) {
    if (!ppBitStream || !*ppBitStream || !pOffset) return OMX_Sts_BadArgErr;
    if (!aacd::pairObjectType(audioObjectType)) return OMX_Sts_InvalidCombination;
    if (*pOffset < 0 || *pOffset > 7) return OMX_Sts_InvalidCombination;
    AACD_BitReader br = aacd::bitsFromPair(*ppBitStream, *pOffset);
    const int st = aacd::decodeChanPairElt(br, pIcsInfo, pChanPairElt, audioObjectType, pLtpInfo);
    aacd::bitsToPair(br, ppBitStream, pOffset);
    return st;
}
