// SPDX-License-Identifier: BSD-2-Clause
// Huffman tables of the scale factor codebook (table 0) and the spectral
// codebooks 1..11, and the walk that decodes one code word from them.
//
// A table is a tree of 16-bit entries: entries 0..31 are the root, indexed by
// the next 5 bits; a node (bit 0 clear) holds twice the index of a 4-entry
// sub-table indexed by the next 2 bits; a leaf (bit 0 set) holds the value in
// bits 1..12 and, in bits 13..15, how many of the bits looked at belong to the
// next code word and are given back.
//
// Beside each tree lies a direct table of 2^K entries indexed by the next K
// bits (K from armACAAC_CodeBookFastBits): an entry with a non-zero length
// field (bits 0..3) holds the code word's value (bits 4..15) and the bits it
// takes: its length, plus, for the unsigned spectral codebooks (3, 4, 7..11),
// the sign bit that follows it for each non-zero value. Where those sign bits
// lie within the K index bits as well (length field <= K), the value has
// them applied: two's-complement fields as in the signed codebooks (see
// huffSignsApplied). An entry with length
// 0 (every code word it begins is longer than K) holds in bits 4..15 the
// index of the tree's 4-entry sub-table that the walk reaches after R bits
// (R = K for odd K, K - 1 for even K), where the walk goes on. Both give
// exactly the value and the length of the tree walk (with the sign bits).
#ifndef AACD_SYNTAX_HUFFMAN_H
#define AACD_SYNTAX_HUFFMAN_H

#include <cstdint>

#include "bitstream/bit_reader.h"

extern const uint16_t *const armACAAC_CodeBook[12];
extern const uint16_t armACAAC_CodeBookSize[12];
extern const uint16_t *const armACAAC_CodeBookFast[12];
extern const uint8_t armACAAC_CodeBookFastBits[12];

namespace aacd {

// Walks one code word on the 32-bit window x (next stream bit in bit 31).
// Returns the leaf entry; *used receives the length of the code word.
// Every table is a complete prefix code, so every window ends in a leaf after
// at most 8 lookups (19 bits, the longest code word), well inside x.
inline uint32_t huffWalk(const uint16_t *table, uint32_t x, unsigned *used) {
    uint32_t e = table[x >> 27];
    unsigned n = 5;
    while (!(e & 1u)) {
        e = table[(e >> 1) + ((x << n) >> 30)];
        n += 2;
    }
    *used = n - (e >> 13);
    return e;
}

// Value (bits 1..12) of a leaf entry.
inline uint32_t huffValue(uint32_t leaf) { return (leaf >> 1) & 0xFFFu; }

// Fields of a value that have a sign bit of their own after the code word:
// none (scale factors and the signed codebooks 1, 2, 5, 6), four 3-bit
// magnitudes (3, 4) or two 6-bit magnitudes (7..11).
enum SignFields : unsigned { kNoSignBits = 0, kQuadSignBits = 4, kPairSignBits = 2 };

constexpr SignFields signFieldsOf(int cb) {
    return cb == 3 || cb == 4 ? kQuadSignBits : cb >= 7 && cb <= 11 ? kPairSignBits : kNoSignBits;
}

// Sign bits after a code word of value v: one per non-zero magnitude.
inline unsigned huffSignBits(uint32_t v, SignFields fields) {
    if (fields == kQuadSignBits)
        return static_cast<unsigned>(__builtin_popcount((v | v >> 1 | v >> 2) & 01111u));
    if (fields == kPairSignBits) return ((v >> 6) != 0) + ((v & 63u) != 0);
    return 0;
}

// A codebook as the fast decoders use it: direct table, tree, the shift that
// leaves the K index bits of a 64-bit window, the R bits the tree resumes
// after and the sign bits the book's code words are followed by.
struct HuffBook {
    const uint16_t *fast;
    const uint16_t *tree;
    unsigned shift;   // 64 - K
    unsigned resume;  // R
    SignFields signs;
};

inline HuffBook huffBook(int cb) {
    const unsigned k = armACAAC_CodeBookFastBits[cb];
    return HuffBook{armACAAC_CodeBookFast[cb], armACAAC_CodeBook[cb], 64u - k, (k - 1u) | 1u, signFieldsOf(cb)};
}

// The rest of a walk that the direct table handed back to the tree: sub-table
// `node` after `n` bits of x.
inline uint32_t huffResume(const uint16_t *tree, uint32_t node, unsigned n, uint32_t x, unsigned *used) {
    uint32_t e = tree[node + ((x << n) >> 30)];
    n += 2;
    while (!(e & 1u)) {
        e = tree[(e >> 1) + ((x << n) >> 30)];
        n += 2;
    }
    *used = n - (e >> 13);
    return huffValue(e);
}

// Decodes one code word on the 64-bit window w (next stream bit in bit 63,
// as in a bit cache; the index comes straight off the window, which keeps
// the decode chain one step shorter) through the direct table. Returns the
// value (12 bits, as huffValue of the tree walk's leaf); *used receives the
// length of the code word plus its sign bits (those lie inside the window's
// first 32 bits: no code word with its signs is longer than 19 bits); for an
// unsigned book, with its signs applied where huffSignsApplied says so.
inline uint32_t huffFast(const HuffBook &b, uint64_t w, unsigned *used) {
    const uint32_t f = b.fast[bitsCacheTop(w, b.shift)];
    const uint32_t len = f & 15u;
    if (len != 0) [[likely]] {
        *used = len;
        return f >> 4;
    }
    const uint32_t v = huffResume(b.tree, f >> 4, b.resume, static_cast<uint32_t>(w >> 32), used);
    *used += huffSignBits(v, b.signs);
    return v;
}

// Whether a value huffFast gave with `used` bits has its signs applied (the
// direct table's entries whose sign bits lie within its index bits); asked
// of the unsigned books only.
inline bool huffSignsApplied(const HuffBook &b, unsigned used) { return used + b.shift <= 64u; }

// Decodes one code word at the reader's position and advances past it.
inline uint32_t huffDecode(AACD_BitReader &br, const uint16_t *table) {
    unsigned used;
    const uint32_t e = huffWalk(table, bitsPeek32(br), &used);
    br.pos += used;
    return huffValue(e);
}

} // namespace aacd

#endif
