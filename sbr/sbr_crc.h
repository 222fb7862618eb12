// SPDX-License-Identifier: BSD-2-Clause
// The 10-bit CRC of SBR payloads of the checked kind (x^10 + x^9 + x^5 + x^4 +
// x + 1, register starting at 0, bits most significant first).
#ifndef AACD_SBR_CRC_H
#define AACD_SBR_CRC_H

#include <cstdint>

namespace aacd::sbr {

constexpr int kSbrCrcBits = 10;

// The CRC of bits [fromBit, endBit) of data (bit 0 = data[0]'s most
// significant bit); reads only the bytes those bits lie in.
uint32_t sbrCrc(const uint8_t *data, uint32_t fromBit, uint32_t endBit);

} // namespace aacd::sbr

#endif
