// scale_factor_data: scale factors, noise energies and intensity positions,
// each a running value coded as differences with the scale factor codebook,
// read through a bit cache and the codebook's direct table.
#include "syntax/huffman.h"
#include "syntax/syntax.h"

namespace {
// Running values are kept as signed 16-bit numbers: v + d modulo 2^16.
inline int16_t add16(int16_t v, int32_t d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)));
}

// Most bits one scale factor code word takes.
constexpr uint32_t kScaleFactorBits = 19;

// One scale factor code word from the cache.
inline uint32_t decodeDiff(const AACD_BitReader &r, AACD_BitCache &c, const aacd::HuffBook &book) {
    aacd::bitsCacheNeed(r, c, kScaleFactorBits);
    unsigned used;
    const uint32_t v = aacd::huffFast(book, aacd::bitsCachePeek32(c), &used);
    aacd::bitsCacheSkip(c, used);
    return v;
}

// The 9-bit first noise energy from the cache.
inline uint32_t readBits9(const AACD_BitReader &r, AACD_BitCache &c) {
    aacd::bitsCacheNeed(r, c, 9);
    const uint32_t v = aacd::bitsCachePeek32(c) >> 23;
    aacd::bitsCacheSkip(c, 9);
    return v;
}
} // namespace

int armACAAC_DecodeScaleFactorData(int16_t *pScalefactor, int32_t numWinGrp, int32_t globalGain,
                                   const uint8_t *pSfbCb, int32_t maxSfb, AACD_BitReader &br) {
    if (maxSfb <= 0) return OMX_Sts_NoErr;
    if (numWinGrp < 1 || numWinGrp > 8 || maxSfb * numWinGrp > 128) return OMX_Sts_BandOutOfRange;
    const aacd::HuffBook book = aacd::huffBook(0);
    const AACD_BitReader r = br;
    AACD_BitCache c;
    aacd::bitsCacheStart(r, c);
    int16_t sf = static_cast<int16_t>(globalGain);
    int16_t is = 0;
    int16_t ne = 0;
    bool noiseSeen = false;
    const int32_t n = numWinGrp * maxSfb;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t cb = pSfbCb[i];
        int16_t v;
        if (cb == 0) {
            v = 0;
        } else if (cb == 13) {
            if (!noiseSeen) {
                noiseSeen = true;
                ne = add16(static_cast<int16_t>(globalGain), static_cast<int32_t>(readBits9(r, c)) - 346);
            } else {
                ne = add16(ne, static_cast<int32_t>(decodeDiff(r, c, book)) - 60);
            }
            v = ne;
        } else if (cb == 14 || cb == 15) {
            is = add16(is, static_cast<int32_t>(decodeDiff(r, c, book)) - 60);
            v = is;
        } else {
            sf = add16(sf, static_cast<int32_t>(decodeDiff(r, c, book)) - 60);
            v = sf;
        }
        pScalefactor[i] = v;
    }
    br.pos = aacd::bitsCachePos(c);
    return OMX_Sts_NoErr;
}
