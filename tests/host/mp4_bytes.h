// SPDX-License-Identifier: BSD-2-Clause
// Test helper: big-endian fields and box lookup for editing MP4 files in
// place.
#ifndef AACD_TEST_HOST_MP4_BYTES_H
#define AACD_TEST_HOST_MP4_BYTES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline void append32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}

// Offset of the size field of the first box of `type` (found by its name).
inline size_t boxAt(const std::vector<uint8_t> &b, const char *type) {
    for (size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
    ADD_FAILURE() << "no " << type << " box";
    return 0;
}

#endif
