// SPDX-License-Identifier: BSD-2-Clause
// Perceptual noise substitution: NOISE_HCB bands are filled with the output
// of a linear congruential generator, scaled to the band's noise energy.
#include "common/aac_constants.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/band_layout.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

namespace aacd {

namespace {

// Fills the noise bands of each window with generator output, then rescales them to the level
// given by their scale factor. The entry point checks the band layout, walks groups, windows and
// bands, and calls pnsDraw and then pnsScale on the same lines. The generator state runs from band
// to band through *pNoiseSeed, so the visiting order decides the output. Noise bands marked in
// pMsUsed take the same seed in both channels of a pair through pNoiseSeedTable, which the first
// channel's call must have filled.
inline uint32_t load32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t hi32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// 2^(k/4) in unsigned Q1.31, gathered from the byte-transposed table.
inline uint32_t pow2Quarter(const uint8_t *pPNSConsts, int k) {
    // k must be 0 to 3. It selects the value, and the gather offsets then find its four bytes,
    // lowest byte first.
    const uint8_t *values = pPNSConsts + 32 + k;
    const uint8_t *gather = pPNSConsts + 48;
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j)
        v |= static_cast<uint32_t>(values[gather[j]]) << (8 * j);
    return v;
}

} // namespace

uint32_t rsqrteEstimate(uint32_t e) {
    // Below 2^30 (0.25 in Q0.32) the reciprocal root exceeds 2, which Q1.31 cannot hold, so the
    // result saturates.
    if (e < (1u << 30))
        return 0xFFFFFFFFu;
    // e >= 2^31: q = e >> 24 (entries 128..255); otherwise q = e >> 23 (entries 0..127).
    const uint32_t index = e >= (1u << 31) ? (e >> 24) : (e >> 23) - 128;
    return static_cast<uint32_t>(armACAAC_RsqrteEstimate[index]) << 23;
}

// One Newton step, y = y0 * (3 - e * y0^2) / 2. t, u and w are in Q2.30, and the last shift
// returns the halved product to Q1.31. An exact estimate gives u = 2^30 and w = 2^31, which leaves
// y0 unchanged up to its lowest bit.
uint32_t rsqrtNewton(uint32_t e) {
    const uint32_t y0 = rsqrteEstimate(e);
    const uint32_t t = mulHighU32(y0, y0);
    const uint32_t u = mulHighU32(e, t);
    const uint32_t w = 3u * (1u << 30) - u;
    return mulHighU32(y0, w) << 1;
}

uint32_t pnsDraw(int32_t *p, int n, uint32_t x, const uint8_t *pPNSConsts) {
    uint32_t mul[4], inc[4];
    for (int j = 0; j < 4; ++j) {
        mul[j] = load32(pPNSConsts + 4 * j);
        inc[j] = load32(pPNSConsts + 16 + 4 * j);
    }
    // x(n + j + 1) = a^(j+1) * x(n) + c * (1 + a + .. + a^j): four draws from one seed.
    for (int k = 0; k < n; k += 4) {
        for (int j = 0; j < 4; ++j)
            p[k + j] = static_cast<int32_t>(mul[j] * x + inc[j]);
        // The last value drawn is the whole generator state, so it has to be taken before pnsScale
        // overwrites the band.
        x = static_cast<uint32_t>(p[k + 3]);
    }
    return x;
}

void pnsScale(int32_t *p, int n, int32_t sf, const uint8_t *pPNSConsts) {
    uint64_t energy = 0;
    for (int k = 0; k < n; ++k) {
        // The shift keeps each square within 2^56, so even 255 lines, the most a uint8_t width
        // allows, sum to less than 2^64.
        const int32_t r = p[k] >> 3;
        energy = wrapMac64(energy, r, r);
    }
    const int z = clz32(hi32(energy));
    const uint32_t e = hi32(energy << z);
    const uint32_t y = rsqrtNewton(e);

    // Normalising multiplied the energy by 2^z and so divided its reciprocal root by 2^(z/2); 2 *
    // z quarter steps make up for that. With sf = -11 and z = 4, s is -3, which splits into q = -1
    // and s & 3 = 1, the factor 2^(-1 + 1/4).
    const int32_t s = sf + 2 * z;
    const uint64_t prod = static_cast<uint64_t>(pow2Quarter(pPNSConsts, s & 3)) * y;
    const int32_t q = s >> 2;
    uint64_t scaled;
    // C++ leaves shifts by 64 or more undefined, so those cases yield 0 explicitly.
    if (q >= 29)
        scaled = q - 29 >= 64 ? 0 : prod << (q - 29);
    else
        scaled = 29 - q >= 64 ? 0 : prod >> (29 - q);
    const int32_t g = static_cast<int32_t>(hi32(scaled));

    for (int k = 0; k < n; ++k)
        p[k] = armQ31MulFloor(p[k], g);
}

} // namespace aacd

extern "C" int omxACAAC_DecodeMsPNS_S32_I(int32_t *pSrcDstSpec, const uint8_t *pSfbCb, const int16_t *pScalefactor,
                                          int32_t maxSfb, int32_t numWinGrp, const int32_t *pWinGrpLen,
                                          int32_t samplingRateIndex, int32_t winLen, uint32_t *pNoiseSeed,
                                          int32_t pairChannel, const uint8_t (*pMsUsed)[60],
                                          uint32_t (*pNoiseSeedTable)[60], const uint8_t *pPNSConsts,
                                          const uint8_t *const *pSwbWidthShort,
                                          const uint8_t *const *pSwbWidthLong) {
    // Arguments that would lead outside the spectrum or the tables: nothing to do.
    const uint8_t *width = aacd::checkedBandWidths(samplingRateIndex, winLen, maxSfb, numWinGrp, pWinGrpLen,
                                                   pSwbWidthShort, pSwbWidthLong, numSwbShort, numSwbLong);
    if (!width)
        return OMX_Sts_NoErr;

    int32_t bandLines = 0;  // lines of bands 0..maxSfb-1 in one window
    for (int32_t b = 0; b < maxSfb; ++b)
        bandLines += width[b];
    int32_t groupStart = 0;
    int band = 0;
    for (int32_t g = 0; g < numWinGrp; ++g) {
        const int32_t len = pWinGrpLen[g];
        for (int32_t w = 0; w < len; ++w) {
            int32_t offset = 0;  // sum of the widths of the bands before b
            for (int32_t b = 0; b < maxSfb; ++b) {
                const int n = width[b];
                const int idx = band + b;
                if (pSfbCb[idx] == aacd::kNoiseCodebook) {
                    // Within a group, a band's lines for all windows lie together. With len = 2
                    // and two bands of width 4, band 1 of window 1 starts at 4 * 2 + 1 * 4 = 12.
                    int32_t *dst = pSrcDstSpec + groupStart + offset * len + w * n;
                    const bool used = pMsUsed[g][b] != 0;
                    if (pairChannel == 1 && used) {
                        // The second channel replays the stored seed and leaves *pNoiseSeed as it
                        // is, so its own independent bands continue the running sequence.
                        aacd::pnsDraw(dst, n, pNoiseSeedTable[g][b], pPNSConsts);
                    } else {
                        if (used)
                            pNoiseSeedTable[g][b] = *pNoiseSeed;
                        *pNoiseSeed = aacd::pnsDraw(dst, n, *pNoiseSeed, pPNSConsts);
                    }
                    aacd::pnsScale(dst, n, pScalefactor[idx], pPNSConsts);
                }
                offset += n;
            }
        }
        groupStart += len * bandLines;
        band += maxSfb;
    }
    return OMX_Sts_NoErr;
}
