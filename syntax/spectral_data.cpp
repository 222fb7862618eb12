// SPDX-License-Identifier: BSD-2-Clause
// spectral_data: the quantised values of every section. The bits come from
// a 64-bit cache that is fetched again only when it holds fewer bits than
// the next code word with its signs may take; the direct table is indexed
// straight off the cache word (the tree only for long code words) and gives
// the bits of the code word with its sign bits, so the cache shifts once per
// code word while the signs are peeled off its first 32 bits.
#include "common/aac_constants.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "syntax/band_tables.h"
#include "syntax/huffman.h"
#include "syntax/syntax.h"

namespace {

// n (a multiple of 4) zero lines, sixteen per step while they last.
inline void zeroLines(int32_t *q, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (int32_t k = 0; k < 16; ++k) q[i + k] = 0;
    for (; i < n; i += 4)
        for (int32_t k = 0; k < 4; ++k) q[i + k] = 0;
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

// A value kept in a general register: GCC would pair the two values of a
// pair code word in vector lanes, which takes more instructions than it saves.
inline int32_t inRegister(int32_t v) {
    asm("" : "+r"(v));
    return v;
}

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

// Fewest bits a cache fetch makes valid (40 less a bit offset of up to 7,
// where the bound leaves fewer than eight bytes).
constexpr uint32_t kFetchLeastBits = 33;

// One code word of a codebook family and its values, into q: code words of
// `Fields` values (four 3-bit or two 6-bit fields of the 12-bit value, first
// value in the top field), either two's-complement values (Signed) or
// magnitudes with a sign bit after the code word for each non-zero one (1 =
// negative; the direct table applies the signs where they lie within its
// index bits), and for codebook 11 (Escape) escape sequences after the signs
// for magnitudes of 16, first value first. MaxBits: the most bits a code word
// with its signs takes; the cache holds them already unless Fetch.
template <int Fields, bool Signed, bool Escape, uint32_t MaxBits, bool Fetch>
[[gnu::always_inline]] inline void decodeWord(const AACD_BitReader &r, AACD_BitCache &c, const aacd::HuffBook &book,
                                              int32_t *q) {
    constexpr unsigned kWidth = 12 / Fields;
    constexpr uint32_t kMask = (1u << kWidth) - 1u;
    if (Fetch) aacd::bitsCacheNeed(r, c, MaxBits);
    const uint64_t x = aacd::bitsCachePeek64(c);
    unsigned used;  // the code word and its sign bits
    const uint32_t v = aacd::huffFast(book, x, &used);
    aacd::bitsCacheSkip(c, used);
    if (Signed || aacd::huffSignsApplied(book, used)) [[likely]] {
        // Two's-complement fields: the signed books, and the unsigned
        // ones where the direct table resolved the sign bits.
        int32_t m[Fields];
        for (int k = 0; k < Fields; ++k) m[k] = static_cast<int32_t>(v << (20 + kWidth * k)) >> (32 - kWidth);
        if constexpr (Fields == 2) m[1] = inRegister(m[1]);
        if constexpr (Escape) {
            for (int k = 0; k < Fields; ++k)
                if (m[k] == 16 || m[k] == -16) [[unlikely]]
                    m[k] = m[k] < 0 ? -escape(r, c) : escape(r, c);
        }
        for (int k = 0; k < Fields; ++k) q[k] = m[k];
    } else {
        // The sign bits end the bits used: the last value's is the lowest.
        uint32_t signs = static_cast<uint32_t>(x >> 32) >> (32 - used);
        int32_t m[Fields];
        int32_t neg[Fields];
        for (int k = Fields - 1; k >= 0; --k) {
            m[k] = static_cast<int32_t>((v >> (12 - kWidth * (k + 1))) & kMask);
            const uint32_t has = m[k] != 0;
            neg[k] = static_cast<int32_t>(signs & has);
            signs >>= has;
        }
        if constexpr (Escape) {
            for (int k = 0; k < Fields; ++k)
                if (m[k] == 16) [[unlikely]]
                    m[k] = escape(r, c);
        }
        for (int k = 0; k < Fields; ++k) q[k] = (m[k] ^ -neg[k]) + neg[k];  // |m| <= 8192
    }
}

// The lines of one section of a codebook family (see decodeWord). Books of
// which two code words fit the bits a fetch makes valid (and no escapes
// follow) take them in twos, one look at the cache for both. The cache is
// worked on in a local copy, so that it stays in registers while the lines
// are stored; each instance is a function of its own, so that the others'
// registers do not push it out to the stack.
template <int Fields, bool Signed, bool Escape, uint32_t MaxBits>
[[gnu::noinline]] void decodeSection(const AACD_BitReader &r, AACD_BitCache &cache, const aacd::HuffBook book, int32_t *q,
                   int32_t lines) {
    AACD_BitCache c = cache;
    int32_t i = 0;
    if constexpr (!Escape && 2 * MaxBits <= kFetchLeastBits) {
        if ((lines / Fields) % 2 != 0) {
            decodeWord<Fields, Signed, Escape, MaxBits, true>(r, c, book, q);
            i = Fields;
        }
        for (; i < lines; i += 2 * Fields) {
            aacd::bitsCacheNeed(r, c, 2 * MaxBits);
            decodeWord<Fields, Signed, Escape, MaxBits, false>(r, c, book, q + i);
            decodeWord<Fields, Signed, Escape, MaxBits, false>(r, c, book, q + i + Fields);
        }
    } else {
        for (; i < lines; i += Fields) decodeWord<Fields, Signed, Escape, MaxBits, true>(r, c, book, q + i);
    }
    cache = c;
}

// The lines of a section of spectral codebook cb (1..11).
void decodeSpectralSection(const AACD_BitReader &r, AACD_BitCache &c, uint32_t cb, int32_t *q, int32_t lines) {
    const aacd::HuffBook book = aacd::huffBook(static_cast<int>(cb));
    switch (cb) {
    case 1: case 2: decodeSection<4, true, false, kQuadSignedBits>(r, c, book, q, lines); break;
    case 3: case 4: decodeSection<4, false, false, kQuadUnsignedBits>(r, c, book, q, lines); break;
    case 5: case 6: decodeSection<2, true, false, kPairSignedBits>(r, c, book, q, lines); break;
    case 11: decodeSection<2, false, true, kPairEscapeBits>(r, c, book, q, lines); break;
    default: decodeSection<2, false, false, kPairUnsignedBits>(r, c, book, q, lines); break;  // 7..10
    }
}

} // namespace

int armACAAC_DecodeSpectralData(int32_t *pQuantSpec, int32_t windowSequence, int32_t numWinGrp,
                                int32_t samplingFrequencyIndex, const uint8_t *pSectCb, const uint8_t *pSectEnd,
                                const int32_t *pWinGrpLen, const int32_t *pNumSec, AACD_BitReader &br) {
    if (!aacd::isSamplingIndex(samplingFrequencyIndex)) return OMX_Sts_SyntaxErr;
    const bool eightShort = windowSequence == kEightShort;
    const int32_t groups = eightShort ? numWinGrp : 1;
    if (groups < 1 || groups > aacd::kShortWindows) return OMX_Sts_SyntaxErr;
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
        if (windows < 1 || windows > aacd::kShortWindows) {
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
            if (lines > aacd::kFrameLines - line) {
                status = OMX_Sts_SyntaxErr;
                break;
            }
            int32_t *q = pQuantSpec + line;
            if (aacd::isSpectralCodebook(cb))
                decodeSpectralSection(r, c, cb, q, lines);
            else
                zeroLines(q, lines);  // zero, reserved, noise and intensity bands carry no lines
            line += lines;
        }
    }
    if (status == OMX_Sts_NoErr && !eightShort) zeroLines(pQuantSpec + line, aacd::kFrameLines - line);
    br.pos = aacd::bitsCachePos(c);
    return status;
}
