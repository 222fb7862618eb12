// The bit position of the decoder: every field of a raw data block is read
// through one AACD_BitReader, most significant bit first.
//
// The position is kept as a bit count from the first byte of the block, with
// a bound: bytes at or beyond `limit` read as zero and are never touched, so
// a damaged block cannot make the decoder read outside the caller's buffer.
// With `limit` = kUnbounded the reader trusts the caller's four-byte margin
// and fetches exactly the five bytes at the current byte, like the exported
// bit functions.
#ifndef AACD_BIT_READER_H
#define AACD_BIT_READER_H

#include <cstdint>

#include "aacd.h"

struct AACD_BitReader {
    const uint8_t *base;  // first byte of the data
    uint32_t pos;         // bits consumed since base
    uint32_t limit;       // bytes readable from base
};

namespace aacd {

constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

inline void bitsStart(AACD_BitReader &br, const uint8_t *data, uint32_t limit) {
    br.base = data;
    br.pos = 0;
    br.limit = limit;
}

// Next 32 stream bits at the position, first bit in the most significant bit.
inline uint32_t bitsPeek32(const AACD_BitReader &br) {
    const uint32_t i = br.pos >> 3;
    const unsigned off = br.pos & 7u;
    uint32_t b[5];
    if (br.limit >= 5 && i <= br.limit - 5) {
        const uint8_t *p = br.base + i;
        for (int k = 0; k < 5; ++k) b[k] = p[k];
    } else {
        for (uint32_t k = 0; k < 5; ++k) b[k] = (i + k < br.limit && i + k >= i) ? br.base[i + k] : 0u;
    }
    const uint32_t w = (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    return off ? (w << off) | (b[4] >> (8 - off)) : w;
}

// The next n bits (0..32), right-aligned; position advanced by n.
inline uint32_t bitsRead(AACD_BitReader &br, int n) {
    if (n == 0) return 0;
    const uint32_t v = bitsPeek32(br) >> (32 - n);
    br.pos += static_cast<uint32_t>(n);
    return v;
}

// The next n bits (0..32) without moving.
inline uint32_t bitsLook(const AACD_BitReader &br, int n) {
    return n == 0 ? 0 : bitsPeek32(br) >> (32 - n);
}

inline void bitsSkip(AACD_BitReader &br, uint32_t n) { br.pos += n; }
inline void bitsBack(AACD_BitReader &br, uint32_t n) { br.pos = n > br.pos ? 0 : br.pos - n; }

// Bits skipped to reach the next byte boundary (0..7).
inline int bitsByteAlign(AACD_BitReader &br) {
    const int k = static_cast<int>((8u - (br.pos & 7u)) & 7u);
    br.pos += static_cast<uint32_t>(k);
    return k;
}

// Reader over an outside caller's (pointer, offset) pair: no bound.
inline AACD_BitReader bitsFromPair(const uint8_t *p, int32_t offset) {
    AACD_BitReader br;
    br.base = p;
    br.pos = static_cast<uint32_t>(offset & 7);
    br.limit = kUnbounded;
    return br;
}

// Writes the position of an unbounded reader back to a (pointer, offset) pair.
inline void bitsToPair(const AACD_BitReader &br, const uint8_t **pp, int32_t *offset) {
    *pp = br.base + (br.pos >> 3);
    *offset = static_cast<int32_t>(br.pos & 7u);
}

} // namespace aacd

#endif
