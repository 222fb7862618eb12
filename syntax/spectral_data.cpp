// spectral_data: the quantised values of every section. The bits come from
// a 64-bit cache that is fetched again only when it holds fewer bits than
// the next code word with its signs may take; the walk runs on the cache's
// first 32 bits (a direct-table lookup, the tree only for long code words),
// sign bits are peeled off the same word, and the cache shifts once per code
// word.
#include "common/omx/sp/api/arm_fixed.h"
#include "syntax/band_tables.h"
#include "syntax/huffman.h"
#include "syntax/syntax.h"

namespace {

// n (a multiple of 4) zero lines, four per step.
inline void zeroLines(int32_t *q, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) {
        q[i] = 0;
        q[i + 1] = 0;
        q[i + 2] = 0;
        q[i + 3] = 0;
    }
}

// Applies the next sign bit of s to a non-zero magnitude m (1 = negative):
// the bit is consumed only when m is non-zero.
inline int32_t takeSign(int32_t m, uint32_t &s, unsigned &used) {
    const uint32_t present = m != 0;
    const int32_t neg = static_cast<int32_t>((s >> 31) & present);
    s <<= present;
    used += present;
    return (m ^ -neg) + neg;
}

// Most bits one code word takes with its sign bits, per codebook family (the
// largest code length plus number of non-zero values over the code words of
// the family's books), and an escape sequence (9 ones, or N <= 8 ones, a zero
// and N + 4 bits).
constexpr uint32_t kQuadSignedBits = 11;     // codebook 1
constexpr uint32_t kQuadUnsignedBits = 19;   // codebook 3
constexpr uint32_t kPairSignedBits = 13;     // codebook 5
constexpr uint32_t kPairUnsignedBits = 17;   // codebook 9
constexpr uint32_t kPairEscapeBits = 14;     // codebook 11
constexpr uint32_t kEscapeBits = 21;

// Escape value after a magnitude of 16: N ones, a zero, then an (N+4)-bit
// word; magnitude 2^(N+4) + word. A prefix of more than 8 ones is invalid:
// its first 9 ones are consumed and the magnitude is 8192, which inverse
// quantisation rejects.
inline int32_t escape(const AACD_BitReader &r, AACD_BitCache &c) {
    aacd::bitsCacheNeed(r, c, kEscapeBits);
    const uint32_t w = aacd::bitsCachePeek32(c);
    const int n = aacd::clz32(~w);
    if (n > 8) {
        aacd::bitsCacheSkip(c, 9);
        return 8192;
    }
    const uint32_t word = (w << (n + 1)) >> (28 - n);
    aacd::bitsCacheSkip(c, static_cast<uint32_t>(2 * n + 5));
    return static_cast<int32_t>((1u << (n + 4)) + word);
}

// Each section decoder works on a local copy of the cache, so that it stays
// in registers while the lines are stored.

// Codebooks 1, 2: four signed 3-bit fields (value bits 11..9, 8..6, 5..3, 2..0).
void quadSigned(const AACD_BitReader &r, AACD_BitCache &cache, const aacd::HuffBook t, int32_t *q, int32_t lines) {
    AACD_BitCache c = cache;
    for (int32_t i = 0; i < lines; i += 4) {
        aacd::bitsCacheNeed(r, c, kQuadSignedBits);
        unsigned used;
        const uint32_t v = aacd::huffFast(t, aacd::bitsCachePeek32(c), &used);
        aacd::bitsCacheSkip(c, used);
        q[i] = static_cast<int32_t>(v << 20) >> 29;
        q[i + 1] = static_cast<int32_t>(v << 23) >> 29;
        q[i + 2] = static_cast<int32_t>(v << 26) >> 29;
        q[i + 3] = static_cast<int32_t>(v << 29) >> 29;
    }
    cache = c;
}

// Codebooks 3, 4: four unsigned 3-bit magnitudes, then their sign bits.
void quadUnsigned(const AACD_BitReader &r, AACD_BitCache &cache, const aacd::HuffBook t, int32_t *q, int32_t lines) {
    AACD_BitCache c = cache;
    for (int32_t i = 0; i < lines; i += 4) {
        aacd::bitsCacheNeed(r, c, kQuadUnsignedBits);
        unsigned used;
        const uint32_t x = aacd::bitsCachePeek32(c);
        const uint32_t v = aacd::huffFast(t, x, &used);
        uint32_t s = x << used;  // code words are at most 16 bits
        q[i] = takeSign(static_cast<int32_t>((v >> 9) & 7u), s, used);
        q[i + 1] = takeSign(static_cast<int32_t>((v >> 6) & 7u), s, used);
        q[i + 2] = takeSign(static_cast<int32_t>((v >> 3) & 7u), s, used);
        q[i + 3] = takeSign(static_cast<int32_t>(v & 7u), s, used);
        aacd::bitsCacheSkip(c, used);
    }
    cache = c;
}

// Codebooks 5, 6: two signed 6-bit fields (value bits 11..6, 5..0).
void pairSigned(const AACD_BitReader &r, AACD_BitCache &cache, const aacd::HuffBook t, int32_t *q, int32_t lines) {
    AACD_BitCache c = cache;
    for (int32_t i = 0; i < lines; i += 2) {
        aacd::bitsCacheNeed(r, c, kPairSignedBits);
        unsigned used;
        const uint32_t v = aacd::huffFast(t, aacd::bitsCachePeek32(c), &used);
        aacd::bitsCacheSkip(c, used);
        q[i] = static_cast<int32_t>(v << 20) >> 26;
        q[i + 1] = static_cast<int32_t>(v << 26) >> 26;
    }
    cache = c;
}

// Codebooks 7..10: two unsigned 6-bit magnitudes, then their sign bits.
void pairUnsigned(const AACD_BitReader &r, AACD_BitCache &cache, const aacd::HuffBook t, int32_t *q, int32_t lines) {
    AACD_BitCache c = cache;
    for (int32_t i = 0; i < lines; i += 2) {
        aacd::bitsCacheNeed(r, c, kPairUnsignedBits);
        unsigned used;
        const uint32_t x = aacd::bitsCachePeek32(c);
        const uint32_t v = aacd::huffFast(t, x, &used);
        uint32_t s = x << used;
        q[i] = takeSign(static_cast<int32_t>((v >> 6) & 63u), s, used);
        q[i + 1] = takeSign(static_cast<int32_t>(v & 63u), s, used);
        aacd::bitsCacheSkip(c, used);
    }
    cache = c;
}

// Codebook 11: as 7..10, then escapes for magnitudes of 16 (y first); the
// signs read before the escapes apply to the escaped magnitudes.
void pairEscape(const AACD_BitReader &r, AACD_BitCache &cache, const aacd::HuffBook t, int32_t *q, int32_t lines) {
    AACD_BitCache c = cache;
    for (int32_t i = 0; i < lines; i += 2) {
        aacd::bitsCacheNeed(r, c, kPairEscapeBits);
        unsigned used;
        const uint32_t x = aacd::bitsCachePeek32(c);
        const uint32_t v = aacd::huffFast(t, x, &used);
        int32_t y = static_cast<int32_t>((v >> 6) & 63u);
        int32_t z = static_cast<int32_t>(v & 63u);
        uint32_t s = x << used;  // code words are at most 12 bits
        const uint32_t yHas = y != 0, zHas = z != 0;
        const uint32_t ySign = (s >> 31) & yHas;
        s <<= yHas;
        const uint32_t zSign = (s >> 31) & zHas;
        used += yHas + zHas;
        aacd::bitsCacheSkip(c, used);
        if (y == 16) [[unlikely]]
            y = escape(r, c);
        if (z == 16) [[unlikely]]
            z = escape(r, c);
        q[i] = ySign ? -y : y;  // |y|, |z| <= 8192
        q[i + 1] = zSign ? -z : z;
    }
    cache = c;
}

} // namespace

int armACAAC_DecodeSpectralData(int32_t *pQuantSpec, int32_t windowSequence, int32_t numWinGrp,
                                int32_t samplingFrequencyIndex, const uint8_t *pSectCb, const uint8_t *pSectEnd,
                                const int32_t *pWinGrpLen, const int32_t *pNumSec, AACD_BitReader &br) {
    if (samplingFrequencyIndex < 0 || samplingFrequencyIndex > 11) return OMX_Sts_SyntaxErr;
    const bool eightShort = windowSequence == kEightShort;
    const int32_t groups = eightShort ? numWinGrp : 1;
    if (groups < 1 || groups > 8) return OMX_Sts_SyntaxErr;
    if (!eightShort && pNumSec[0] == 0) return OMX_Sts_NoErr;
    const uint16_t *offset = eightShort ? swbOffsetShort[samplingFrequencyIndex] : swbOffsetLong[samplingFrequencyIndex];
    const int32_t bands = eightShort ? numSwbShort[samplingFrequencyIndex] : numSwbLong[samplingFrequencyIndex];

    const AACD_BitReader r = br;
    AACD_BitCache c;
    aacd::bitsCacheStart(r, c);
    int status = OMX_Sts_NoErr;
    int32_t line = 0;  // lines written so far
    int32_t s = 0;     // section index over all groups
    for (int32_t g = 0; g < groups && status == OMX_Sts_NoErr; ++g) {
        const int32_t windows = eightShort ? pWinGrpLen[g] : 1;
        if (windows < 1 || windows > 8) {
            status = OMX_Sts_SyntaxErr;
            break;
        }
        int32_t start = 0;
        for (int32_t k = 0; k < pNumSec[g]; ++k) {
            if (s >= 120 || pSectEnd[s] > bands) {
                status = OMX_Sts_SyntaxErr;
                break;
            }
            const int32_t end = pSectEnd[s];
            const uint8_t cb = pSectCb[s];
            ++s;
            const int32_t lines = (offset[end] - offset[start]) * windows;
            start = end;
            if (lines <= 0) {
                // Short windows reject an empty section; a long-window
                // section of length 0 is skipped.
                if (eightShort) {
                    status = OMX_Sts_SyntaxErr;
                    break;
                }
                continue;
            }
            if (lines > 1024 - line) {
                status = OMX_Sts_SyntaxErr;
                break;
            }
            int32_t *q = pQuantSpec + line;
            switch (cb) {
            case 1: case 2: quadSigned(r, c, aacd::huffBook(cb), q, lines); break;
            case 3: case 4: quadUnsigned(r, c, aacd::huffBook(cb), q, lines); break;
            case 5: case 6: pairSigned(r, c, aacd::huffBook(cb), q, lines); break;
            case 7: case 8: case 9: case 10: pairUnsigned(r, c, aacd::huffBook(cb), q, lines); break;
            case 11: pairEscape(r, c, aacd::huffBook(cb), q, lines); break;
            default: zeroLines(q, lines); break;  // 0, 12, 13, 14, 15
            }
            line += lines;
        }
    }
    if (status == OMX_Sts_NoErr && !eightShort) zeroLines(pQuantSpec + line, 1024 - line);
    br.pos = c.pos;
    return status;
}
