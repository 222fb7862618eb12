// SPDX-License-Identifier: BSD-2-Clause
// Test helper: hand-made ADTS frames.
#ifndef AACD_TEST_HOST_ADTS_BUILDER_H
#define AACD_TEST_HOST_ADTS_BUILDER_H

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

// The defaults give an 11-byte frame: 7 bytes of header and one 4-byte block. Keep one to four
// blocks, since their count less one goes into 2 bits.
struct AdtsSpec {
    int id = 1;
    int profile = 1;
    int sfi = 4;
    int channelConfig = 2;
    bool crc = false;
    int bufferFullness = 0x7FF;
    std::vector<std::vector<uint8_t>> blocks{{0x21, 0x10, 0x05, 0x00}};
};

// Header, position table and CRC words (zeros) around the given blocks.
inline std::vector<uint8_t> makeAdtsFrame(const AdtsSpec &s) {
    const size_t n = s.blocks.size();
    size_t payload = 0;
    for (const auto &b : s.blocks) payload += b.size();
    const bool multi = n > 1;
    // With CRC, three blocks take 7 + 2 * 2 + 2 = 13 bytes before the first block.
    const size_t prefix = 7 + (s.crc ? 2 * (n - 1) + 2 : 0);
    const size_t total = prefix + payload + ((s.crc && multi) ? 2 * n : 0);
    BitWriter w;
    // The last bit is inverted: 1 means that no CRC follows.
    w.put(0xFFF, 12).put(static_cast<uint32_t>(s.id), 1).put(0, 2).put(s.crc ? 0 : 1, 1);
    w.put(static_cast<uint32_t>(s.profile), 2).put(static_cast<uint32_t>(s.sfi), 4).put(0, 1);
    w.put(static_cast<uint32_t>(s.channelConfig), 3).put(0, 4);
    w.put(static_cast<uint32_t>(total), 13).put(static_cast<uint32_t>(s.bufferFullness), 11);
    w.put(static_cast<uint32_t>(n - 1), 2);
    if (s.crc) {
        size_t pos = 0;
        for (size_t i = 1; i < n; ++i) {
            // A position counts the CRC after each earlier block, so a 4-byte first block puts the
            // second at 6.
            pos += s.blocks[i - 1].size() + 2;
            w.put(static_cast<uint32_t>(pos), 16);
        }
        w.put(0xBEEF, 16);
    }
    std::vector<uint8_t> out = w.bytes(0);
    for (const auto &b : s.blocks) {
        out.insert(out.end(), b.begin(), b.end());
        // Only multi-block frames carry a CRC after each block; total already counts these bytes.
        if (s.crc && multi) {
            out.push_back(0xC0);
            out.push_back(0xC1);
        }
    }
    return out;
}

inline void append(std::vector<uint8_t> &a, const std::vector<uint8_t> &b) { a.insert(a.end(), b.begin(), b.end()); }

#endif
