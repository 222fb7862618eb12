// SPDX-License-Identifier: BSD-2-Clause
// scale_factor_data: scale factors, noise energies and intensity positions,
// each a running value coded as differences with the scale factor codebook,
// read through a bit cache and the codebook's direct table.
#include "common/aac_constants.h"
#include "syntax/huffman.h"
#include "syntax/syntax.h"

namespace {
// Running values are signed 16-bit numbers, v + d modulo 2^16: summed as
// unsigned words, of which the stores keep the low 16 bits.
inline uint32_t add(uint32_t v, int32_t d) { return v + static_cast<uint32_t>(d); }
inline int16_t low16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Most bits one scale factor code word takes.
constexpr uint32_t kScaleFactorBits = 19;
// The scale factor codebook's value for a difference of 0 (values 0..120
// stand for -60..60).
constexpr int32_t kDiffZero = 60;
// The first noise energy is a 9-bit field counted from global_gain - 90,
// offset by 256.
constexpr uint32_t kFirstNoiseBits = 9;
constexpr int32_t kFirstNoiseOffset = 256 + 90;

// One scale factor difference (-60..60) from the cache.
inline int32_t decodeDiff(const AACD_BitReader &r, AACD_BitCache &c, const aacd::HuffBook &book) {
    aacd::bitsCacheNeed(r, c, kScaleFactorBits);
    unsigned used;
    const uint32_t v = aacd::huffFast(book, aacd::bitsCachePeek64(c), &used);
    aacd::bitsCacheSkip(c, used);
    return static_cast<int32_t>(v) - kDiffZero;
}

// The first noise energy's difference from global_gain.
inline int32_t readFirstNoise(const AACD_BitReader &r, AACD_BitCache &c) {
    aacd::bitsCacheNeed(r, c, kFirstNoiseBits);
    const uint32_t v = aacd::bitsCachePeek32(c) >> (32 - kFirstNoiseBits);
    aacd::bitsCacheSkip(c, kFirstNoiseBits);
    return static_cast<int32_t>(v) - kFirstNoiseOffset;
}
} // namespace

int armACAAC_DecodeScaleFactorData(int16_t *pScalefactor, int32_t numWinGrp, int32_t globalGain,
                                   const uint8_t *pSfbCb, int32_t maxSfb, AACD_BitReader &br) {
    if (maxSfb <= 0) return OMX_Sts_NoErr;
    // Bands over all groups fit 128 entries; divided, so that no product overflows.
    if (numWinGrp < 1 || numWinGrp > aacd::kShortWindows || maxSfb > 128 / numWinGrp) return OMX_Sts_BandOutOfRange;
    const aacd::HuffBook book = aacd::huffBook(0);
    const AACD_BitReader r = br;
    AACD_BitCache c;
    aacd::bitsCacheStart(r, c);
    uint32_t sf = static_cast<uint32_t>(globalGain);
    uint32_t is = 0;
    uint32_t ne = 0;
    bool noiseSeen = false;
    const int32_t n = numWinGrp * maxSfb;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t cb = pSfbCb[i];
        uint32_t v;
        if (cb == aacd::kZeroCodebook) {
            v = 0;
        } else if (cb == aacd::kNoiseCodebook) {
            if (!noiseSeen) {
                noiseSeen = true;
                ne = add(static_cast<uint32_t>(globalGain), readFirstNoise(r, c));
            } else {
                ne = add(ne, decodeDiff(r, c, book));
            }
            v = ne;
        } else if (aacd::isIntensityCodebook(cb)) {
            is = add(is, decodeDiff(r, c, book));
            v = is;
        } else {
            sf = add(sf, decodeDiff(r, c, book));
            v = sf;
        }
        pScalefactor[i] = low16(v);
    }
    br.pos = aacd::bitsCachePos(c);
    return OMX_Sts_NoErr;
}
