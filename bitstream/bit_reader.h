// SPDX-License-Identifier: BSD-2-Clause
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
#include <cstring>

#include "aacd.h"

struct AACD_BitReader {
    const uint8_t *base;  // first byte of the data
    uint32_t pos;         // bits consumed since base
    uint32_t limit;       // bytes readable from base
};

// A bit cache for long runs of code words: the stream bits from position
// `end - count` on, first bit in bit 63, of which the first `count` are valid
// (the others zero). It is filled only by bitsCacheFetch, which a decoder
// calls at a position where it needs more bits than the cache holds; the
// bytes it reads are those bitsPeek32 would read at that position, or, when
// the bound allows, the eight bytes from the current one, never one at or
// beyond `limit` (those read as zero).
struct AACD_BitCache {
    uint64_t bits;
    uint32_t count;
    uint32_t end;  // position of the bit after the last valid one
};

namespace aacd {

constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

inline void bitsStart(AACD_BitReader &br, const uint8_t *data, uint32_t limit) {
    br.base = data;
    br.pos = 0;
    br.limit = limit;
}

// The five bytes at p as the top 40 bits of a word, p[0] first: the window
// from which every 32-bit peek at a bit offset 0..7 of p[0] is cut.
inline uint64_t load40(const uint8_t *p) {
    return (static_cast<uint64_t>(p[0]) << 56) | (static_cast<uint64_t>(p[1]) << 48) |
           (static_cast<uint64_t>(p[2]) << 40) | (static_cast<uint64_t>(p[3]) << 32) |
           (static_cast<uint64_t>(p[4]) << 24);
}

// The eight bytes at p as a word, p[0] in the top byte: one load and a byte
// swap (GCC does not merge the byte loads of the shifting form on ARM).
inline uint64_t load64(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
#else
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w = (w << 8) | p[k];
    return w;
#endif
}

// The 32 bits at bit offset off (0..7) of a 40-bit window.
inline uint32_t window32(uint64_t w40, unsigned off) { return static_cast<uint32_t>((w40 << off) >> 32); }

// The five bytes from byte i of the reader's data, those at or beyond the
// bound read as zero. The byte address is formed only below the bound: a
// position past the data (a damaged block) or a null base for empty data has
// none.
inline uint64_t bitsLoad40(const AACD_BitReader &br, uint32_t i) {
    if (br.limit >= 5 && i <= br.limit - 5) return load40(br.base + i);
    uint8_t b[5];
    for (uint32_t k = 0; k < 5; ++k) b[k] = (i + k < br.limit && i + k >= i) ? br.base[i + k] : 0u;
    return load40(b);
}

// Next 32 stream bits at the position, first bit in the most significant bit.
inline uint32_t bitsPeek32(const AACD_BitReader &br) {
    return window32(bitsLoad40(br, br.pos >> 3), br.pos & 7u);
}

// Fills the cache at position pos of the reader's data: 64 - (pos & 7)
// valid bits where eight bytes lie below the bound, 40 - (pos & 7) otherwise.
inline void bitsCacheFetch(const AACD_BitReader &br, AACD_BitCache &c, uint32_t pos) {
    const uint32_t i = pos >> 3;
    const unsigned off = pos & 7u;
    const bool eight = br.limit != kUnbounded && br.limit >= 8 && i <= br.limit - 8;
    const uint64_t w = eight ? load64(br.base + i) : bitsLoad40(br, i);
    c.bits = w << off;
    c.count = (eight ? 64u : 40u) - off;
    c.end = pos + c.count;
}

// Starts an empty cache at the reader's position: nothing is read until bits
// are needed.
inline void bitsCacheStart(const AACD_BitReader &br, AACD_BitCache &c) {
    c.bits = 0;
    c.count = 0;
    c.end = br.pos;
}

// The position of the cache's next bit.
inline uint32_t bitsCachePos(const AACD_BitCache &c) { return c.end - c.count; }

// Makes at least n (<= 33) bits valid, fetching again only when needed.
inline void bitsCacheNeed(const AACD_BitReader &br, AACD_BitCache &c, uint32_t n) {
    if (c.count < n) bitsCacheFetch(br, c, bitsCachePos(c));
}

// The cached bits, first bit in the most significant bit.
inline uint64_t bitsCachePeek64(const AACD_BitCache &c) { return c.bits; }

// Next 32 cached bits, first bit in the most significant bit.
inline uint32_t bitsCachePeek32(const AACD_BitCache &c) { return static_cast<uint32_t>(c.bits >> 32); }

// Consumes n bits, n <= count and n <= 31.
inline void bitsCacheSkip(AACD_BitCache &c, uint32_t n) {
#if UINTPTR_MAX <= 0xFFFFFFFFu && !defined(__wasm__)
    // 32-bit registers: the halves shifted on their own, with the carry
    // between them (the compilers' 64-bit shift also covers n >= 32).
    // wasm32 has 64-bit integers of its own: the plain shift there.
    const uint32_t hi = static_cast<uint32_t>(c.bits >> 32), lo = static_cast<uint32_t>(c.bits);
    c.bits = static_cast<uint64_t>((hi << n) | (lo >> 1 >> (31 - n))) << 32 | (lo << n);
#else
    c.bits <<= n;
#endif
    c.count -= n;
}

// The first 64 - shift bits of a cache word, shift 32..63.
inline uint32_t bitsCacheTop(uint64_t w, unsigned shift) {
#if UINTPTR_MAX <= 0xFFFFFFFFu && !defined(__wasm__)
    return static_cast<uint32_t>(w >> 32) >> (shift - 32);
#else
    return static_cast<uint32_t>(w >> shift);
#endif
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
