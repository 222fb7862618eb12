// SPDX-License-Identifier: BSD-2-Clause
// section_data: the codebook of every band, as runs of bands per group.
#include "common/aac_constants.h"
#include "syntax/syntax.h"

namespace {
// Bits of a section's codebook field.
constexpr uint32_t kCodebookBits = 4;
} // namespace

int armACAAC_DecodeSectionData(uint8_t *pSfbCb, uint8_t *pSectCb, uint8_t *pSectEnd, int32_t *pNumSec,
                               int32_t windowSequence, int32_t numWinGrp, int32_t maxSfb, AACD_BitReader &br,
                               int32_t *pNoisePresent, int32_t *pIntensityPresent) {
    const bool eightShort = windowSequence == kEightShort;
    const int32_t groups = eightShort ? numWinGrp : 1;
    if (groups < 1 || groups > aacd::kShortWindows) return OMX_Sts_SyntaxErr;
    if (maxSfb <= 0) {
        for (int32_t g = 0; g < groups; ++g) pNumSec[g] = 0;
        return OMX_Sts_NoErr;
    }
    // The band codebook array holds 128 entries and sect_end counts bands in
    // 8 bits; valid streams stay far below (15 x 8 short, 51 long).
    if (maxSfb > 63 || maxSfb * groups > 128) return OMX_Sts_SyntaxErr;

    const uint32_t lenBits = eightShort ? 3 : 5;
    const uint32_t escape = eightShort ? 7u : 31u;
    // The fields through a bit cache: the codebook and the first length
    // field of a section from one peek.
    const AACD_BitReader r = br;
    AACD_BitCache c;
    aacd::bitsCacheStart(r, c);
    int32_t total = 0;  // sections over all groups, at most 120
    for (int32_t g = 0; g < groups; ++g) {
        uint8_t *bandCb = pSfbCb + g * maxSfb;
        int32_t k = 0;
        int32_t sections = 0;
        while (k < maxSfb) {
            aacd::bitsCacheNeed(r, c, kCodebookBits + lenBits);
            const uint32_t head = aacd::bitsCachePeek32(c);
            aacd::bitsCacheSkip(c, kCodebookBits + lenBits);
            const uint32_t cb = head >> (32 - kCodebookBits);
            if (cb == aacd::kNoiseCodebook) *pNoisePresent = 1;
            if (aacd::isIntensityCodebook(cb)) *pIntensityPresent = 1;
            uint32_t incr = (head << kCodebookBits) >> (32 - lenBits);
            int32_t length = static_cast<int32_t>(incr);
            // Once the length reaches 60 the section is invalid whatever
            // follows, so a run of escape values cannot keep the loop going.
            while (incr == escape && length < 60) {
                aacd::bitsCacheNeed(r, c, lenBits);
                incr = aacd::bitsCachePeek32(c) >> (32 - lenBits);
                aacd::bitsCacheSkip(c, lenBits);
                length += static_cast<int32_t>(incr);
            }
            if (length >= 60) {
                br.pos = aacd::bitsCachePos(c);
                return OMX_Sts_SyntaxErr;
            }
            if (sections >= maxSfb || k + length > maxSfb || total >= 120) {
                br.pos = aacd::bitsCachePos(c);
                return OMX_Sts_SyntaxErr;
            }
            for (int32_t b = k; b < k + length; ++b) bandCb[b] = static_cast<uint8_t>(cb);
            k += length;
            pSectEnd[total] = static_cast<uint8_t>(k);
            pSectCb[total] = static_cast<uint8_t>(cb);
            ++total;
            ++sections;
        }
        pNumSec[g] = sections;
    }
    br.pos = aacd::bitsCachePos(c);
    return OMX_Sts_NoErr;
}
