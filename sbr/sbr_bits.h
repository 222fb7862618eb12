// SPDX-License-Identifier: BSD-2-Clause
// Reading an SBR payload: a bounded bit reader over the captured bytes and
// the Huffman walk of the SBR and parametric stereo code tables.
//
// The payload's bits run from bit 4 of data[0] to the end of
// data[byteCount - 1]. Bytes at or beyond byteCount read as zero (the
// reader's bound), so a payload that ends inside a field is read without
// touching anything past it; the position then lies beyond the end, which the
// caller checks and treats as damage.
#ifndef AACD_SBR_BITS_H
#define AACD_SBR_BITS_H

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "sbr/sbr_tables.h"

namespace aacd::sbr {

// Walks table t over next32, the next 32 stream bits (first bit in the most
// significant bit); returns the symbol and sets length to the code's bits.
// Every bit pattern decodes: the code tables are complete.
inline int huffDecode(const HuffTable &t, uint32_t next32, uint32_t &length) {
    uint32_t e = t.entries[next32 >> (32 - t.rootBits)];
    uint32_t used = t.rootBits;  // at most 8 + 7 + 7 bits: the shift stays below 32
    while (!(e & kHuffLeaf)) {
        const uint32_t bits = e >> 12;
        e = t.entries[(e & 0xFFFu) + ((next32 << used) >> (32 - bits))];
        used += bits;
    }
    length = (e >> 8) & 0x1Fu;
    return static_cast<int>(e & 0x7Fu) - static_cast<int>(e & 0x80u);  // the low byte as a signed value
}

// Reads one code word of table t.
inline int bitsReadHuff(AACD_BitReader &br, const HuffTable &t) {
    uint32_t length;
    const int v = huffDecode(t, bitsPeek32(br), length);
    br.pos += length;
    return v;
}

} // namespace aacd::sbr

#endif
