// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/bit_functions.h"

#include "bitstream/bit_reader.h"
#include "decoder/instance.h"

using namespace aacd;

// The next 32 stream bits from the five bytes at the position.
static uint32_t fetchWindow(const uint8_t *p, int32_t offset) { return window32(load40(p), unsigned(offset & 7)); }

// The ends are handled apart because shifting a 32-bit word by 32 is undefined. For x = 0xB0000000
// and n = 3 the result is binary 101, or 5.
static uint32_t topBits(uint32_t x, int n) { return n <= 0 ? 0u : (n >= 32 ? x : x >> (32 - n)); }

extern "C" uint32_t armLookAheadBits(const uint8_t **ppBitStream, int32_t *pOffset, int32_t n) {
    return topBits(fetchWindow(*ppBitStream, *pOffset), n);
}

extern "C" uint32_t armGetBits(const uint8_t **ppBitStream, int32_t *pOffset, int32_t n) {
    const uint32_t v = armLookAheadBits(ppBitStream, pOffset, n);
    // From offset 6, reading 5 bits gives 11: one byte on, offset 3.
    const int32_t p = *pOffset + n;
    *ppBitStream += p / 8;
    *pOffset = p % 8;
    return v;
}

extern "C" void armSkipBits(const uint8_t **ppBitStream, int32_t *pOffset, int32_t n) {
    // Summed in 64 bits so that a large n cannot overflow. Offset 1 moved by -3 gives -2: one byte
    // back, offset 6.
    const int64_t p = int64_t(*pOffset) + n;
    // Byte steps floor, so a negative move goes back whole bytes first.
    const int64_t bytes = p >= 0 ? p / 8 : -((-p + 7) / 8);
    *ppBitStream += bytes;
    *pOffset = int32_t(p - bytes * 8);
}

extern "C" void armByteAlign(const uint8_t **ppBitStream, int32_t *pOffset) {
    if (*pOffset > 0) {
        *ppBitStream += 1;
        *pOffset = 0;
    }
}

extern "C" int armUnPackVLC32(const uint8_t **ppBitStream, int32_t *pOffset, const armVLC32Entry *table) {
    const uint32_t x = fetchWindow(*ppBitStream, *pOffset);
    // Returns the index of the first matching entry, not a decoded value. Without a match the
    // position stays where it was.
    for (int i = 0; table[i].codeLen != 0; ++i) {
        if (table[i].codeWord == topBits(x, table[i].codeLen)) {
            armSkipBits(ppBitStream, pOffset, table[i].codeLen);
            return i;
        }
    }
    return -1;
}

extern "C" int armPackBits(uint8_t **ppBitStream, int32_t *pOffset, uint32_t codeWord, int32_t codeLength) {
    int32_t off = *pOffset;
    int32_t len = codeLength;
    // Rejected before anything is written or moved.
    if (off < 0 || off > 7 || len < 1 || len > 32) return -5;
    uint8_t *p = *ppBitStream;
    uint32_t v = codeWord << (32 - len);  // len >= 1, so the shift is 0..31
    // Keeps the bits already written before the offset and clears the rest. At offset 3 the top
    // three bits stay and v >> 27 supplies five new ones.
    uint32_t cur = (uint32_t(*p) & (0xFFu << (8 - off))) | (v >> (24 + off));
    if (len < 8 - off) {
        *p = uint8_t(cur);
        *pOffset = off + len;
        return 0;
    }
    // Ten bits at offset 3 put five in the first byte and five in the next, leaving offset 5. A
    // code that ends on a byte boundary also writes a zero byte after it, so the buffer must have
    // room for that.
    do {
        *p++ = uint8_t(cur);
        len -= 8 - off;
        v = (8 - off) >= 32 ? 0u : v << (8 - off);
        off = 0;
        cur = v >> 24;
    } while (len >= 8);
    *p = uint8_t(cur);
    *ppBitStream = p;
    *pOffset = len;
    return 0;
}

extern "C" int armPackVLC32(uint8_t **ppBitStream, int32_t *pOffset, armVLC32Entry entry) {
    // A table's end entry, with codeLen 0, comes back as -5.
    return armPackBits(ppBitStream, pOffset, entry.codeWord, entry.codeLen);
}

extern "C" int AACD_bs_byte_align(AACD_Instance *inst) { return bitsByteAlign(inst->bits); }

extern "C" int AACD_CheckEOF(void) { return 0; }
