// The scale factor decoder as it was before the bit cache and the direct
// tables: one 32-bit window (bitsPeek32) and one tree walk per code word.
// Kept as the reference the cached decoder is compared against.
#include "scale_factors_reference.h"

#include "syntax/huffman.h"

namespace scale_factor_reference {

namespace {
inline int16_t add16(int16_t v, int32_t d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)));
}
} // namespace

int decodeScaleFactorData(int16_t *pScalefactor, int32_t numWinGrp, int32_t globalGain, const uint8_t *pSfbCb,
                          int32_t maxSfb, AACD_BitReader &br) {
    if (maxSfb <= 0) return OMX_Sts_NoErr;
    if (numWinGrp < 1 || numWinGrp > 8 || maxSfb * numWinGrp > 128) return OMX_Sts_BandOutOfRange;
    const uint16_t *table = armACAAC_CodeBook[0];
    AACD_BitReader r = br;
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
                ne = add16(static_cast<int16_t>(globalGain), static_cast<int32_t>(aacd::bitsRead(r, 9)) - 346);
            } else {
                ne = add16(ne, static_cast<int32_t>(aacd::huffDecode(r, table)) - 60);
            }
            v = ne;
        } else if (cb == 14 || cb == 15) {
            is = add16(is, static_cast<int32_t>(aacd::huffDecode(r, table)) - 60);
            v = is;
        } else {
            sf = add16(sf, static_cast<int32_t>(aacd::huffDecode(r, table)) - 60);
            v = sf;
        }
        pScalefactor[i] = v;
    }
    br.pos = r.pos;
    return OMX_Sts_NoErr;
}

} // namespace scale_factor_reference
