// Huffman tables of the scale factor codebook (table 0) and the spectral
// codebooks 1..11, and the walk that decodes one code word from them.
//
// A table is a tree of 16-bit entries: entries 0..31 are the root, indexed by
// the next 5 bits; a node (bit 0 clear) holds twice the index of a 4-entry
// sub-table indexed by the next 2 bits; a leaf (bit 0 set) holds the value in
// bits 1..12 and, in bits 13..15, how many of the bits looked at belong to the
// next code word and are given back.
#ifndef AACD_SYNTAX_HUFFMAN_H
#define AACD_SYNTAX_HUFFMAN_H

#include <cstdint>

#include "bitstream/bit_reader.h"

extern const uint16_t *const armACAAC_CodeBook[12];
extern const uint16_t armACAAC_CodeBookSize[12];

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

// Decodes one code word at the reader's position and advances past it.
inline uint32_t huffDecode(AACD_BitReader &br, const uint16_t *table) {
    unsigned used;
    const uint32_t e = huffWalk(table, bitsPeek32(br), &used);
    br.pos += used;
    return huffValue(e);
}

} // namespace aacd

#endif
