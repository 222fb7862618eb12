// SPDX-License-Identifier: BSD-2-Clause
// Exported bit functions at a (byte pointer, bit offset) position, most
// significant bit first. They trust the caller's four readable bytes beyond
// the last requested bit and never detect the end of the data.
#ifndef AACD_BIT_FUNCTIONS_H
#define AACD_BIT_FUNCTIONS_H

#include <cstdint>

#include "aacd.h"

struct AACD_Instance;

struct armVLC32Entry {
    uint8_t codeLen;    // 1..32; 0 ends a table
    uint32_t codeWord;  // right-aligned
};

extern "C" {
AACD_API uint32_t armGetBits(const uint8_t **ppBitStream, int32_t *pOffset, int32_t n);
AACD_API uint32_t armLookAheadBits(const uint8_t **ppBitStream, int32_t *pOffset, int32_t n);
AACD_API void armSkipBits(const uint8_t **ppBitStream, int32_t *pOffset, int32_t n);
AACD_API void armByteAlign(const uint8_t **ppBitStream, int32_t *pOffset);
AACD_API int armUnPackVLC32(const uint8_t **ppBitStream, int32_t *pOffset, const armVLC32Entry *table);
AACD_API int armPackBits(uint8_t **ppBitStream, int32_t *pOffset, uint32_t codeWord, int32_t codeLength);
AACD_API int armPackVLC32(uint8_t **ppBitStream, int32_t *pOffset, armVLC32Entry entry);
// On the instance's reader: bits skipped to the next byte boundary (0..7).
AACD_API int AACD_bs_byte_align(AACD_Instance *inst);
// End-of-data hook of the frame driver: always 0.
AACD_API int AACD_CheckEOF(void);
}

#endif
