// SPDX-License-Identifier: BSD-2-Clause
// Bit by bit: a payload holds at most 2140 bits and is checked once.
#include "sbr/sbr_crc.h"

namespace aacd::sbr {

namespace {
constexpr uint32_t kSbrCrcPoly = 0x233;  // x^9 + x^5 + x^4 + x + 1; x^10 is the register's carry
constexpr uint32_t kSbrCrcMask = (1u << kSbrCrcBits) - 1;
} // namespace

uint32_t sbrCrc(const uint8_t *data, uint32_t fromBit, uint32_t endBit) {
    uint32_t crc = 0;
    for (uint32_t i = fromBit; i < endBit; ++i) {
        const uint32_t bit = (data[i >> 3] >> (7 - (i & 7))) & 1u;
        const uint32_t carry = ((crc >> (kSbrCrcBits - 1)) & 1u) ^ bit;
        crc = (crc << 1) & kSbrCrcMask;
        if (carry) crc ^= kSbrCrcPoly;
    }
    return crc;
}

} // namespace aacd::sbr
