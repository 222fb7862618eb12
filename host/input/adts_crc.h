// SPDX-License-Identifier: BSD-2-Clause
// CRC checking of ADTS frames that carry CRC words (protection_absent = 0):
// the CRC-16 itself, and the one place that says which bytes each CRC word
// covers.
#ifndef AACD_HOST_ADTS_CRC_H
#define AACD_HOST_ADTS_CRC_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/input/adts.h"

namespace host {

// The register's value before the first bit.
constexpr uint16_t kCrc16Preset = 0xFFFF;

// The CRC-16 of MPEG audio: generator x^16 + x^15 + x^2 + 1, register preset
// to all ones, bits shifted in most significant first, no final inversion.
// `crc` is the register after the bytes before these, so that a region made
// of several pieces is one call per piece.
uint16_t crc16(const uint8_t *bytes, size_t n, uint16_t crc = kCrc16Preset);

// The most raw_data_blocks an ADTS frame holds (a 2-bit count plus one).
constexpr size_t kMaxAdtsBlocks = 4;

// What the CRC words of one frame say.
struct AdtsCrcVerdict {
    // The header (and, with several blocks, the position table) checks. A
    // one-block frame has one word for header and block together.
    bool headerOk = false;
    // blockOk[i]: block i of the frame may be decoded: its bytes check, and
    // so does the header that locates it.
    std::array<bool, kMaxAdtsBlocks> blockOk{};
};

// Checks the CRC words of frame `f` (its header.protectionAbsent must be 0),
// whose bytes [0, frameLength) are readable at `frame`.
AdtsCrcVerdict checkAdtsCrc(const uint8_t *frame, const AdtsFrame &f);

// True if the CRC word(s) of the header at `frame` confirm it without
// reading past `size` bytes: with one block the whole frame checks, with
// several the header and its position table do. False for a frame without
// CRC words.
bool adtsCrcConfirms(const uint8_t *frame, size_t size, const AdtsHeader &h);

} // namespace host

#endif
