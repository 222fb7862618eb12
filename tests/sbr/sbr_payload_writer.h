// SPDX-License-Identifier: BSD-2-Clause
// Test helper: writes SBR payloads (sbr_extension_data) from field values,
// Huffman codes taken from tools/data/sbr_tables.json, so that the reader's
// results can be checked against what was written.
#ifndef AACD_TEST_SBR_PAYLOAD_WRITER_H
#define AACD_TEST_SBR_PAYLOAD_WRITER_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "aacd.h"
#include "sbr/sbr_json.h"

namespace sbrtest {

class Bits {
public:
    // The n low bits of v, most significant first (n > 32: zeros first).
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back(i < 32 && ((v >> i) & 1u));
    }
    void putString(const std::string &s) {
        for (char c : s) bits_.push_back(c == '1');
    }
    // The code of `value` in the named table of the data.
    void code(const std::string &table, int value) {
        for (const sbrjson::Value &c : sbrjson::table(table)["codes"].items)
            if (static_cast<int>(c["value"].number) == value) return putString(c["bits"].text);
        throw std::runtime_error("no code for " + std::to_string(value) + " in " + table);
    }
    size_t size() const { return bits_.size(); }
    const std::vector<bool> &bits() const { return bits_; }
    void append(const Bits &o) { bits_.insert(bits_.end(), o.bits_.begin(), o.bits_.end()); }

private:
    std::vector<bool> bits_;
};

// The payload as the AAC decoder captures it: the first 4 bits in the low
// half of data[0], then whole bytes; the last byte padded with zeros.
// byteCount can be cut shorter; the bytes past it are set to `beyond`.
inline AACD_SbrPayload payloadOf(const Bits &b, int extensionType = 13, int elementId = 0, int byteCount = -1,
                                 uint8_t beyond = 0) {
    AACD_SbrPayload p;
    std::memset(&p, 0, sizeof p);
    const size_t n = (b.size() + 4 + 7) / 8;
    if (n > sizeof p.data) throw std::runtime_error("payload too long");
    for (size_t i = 0; i < b.size(); ++i)
        if (b.bits()[i]) p.data[(i + 4) / 8] |= static_cast<uint8_t>(0x80u >> ((i + 4) % 8));
    p.elementId = elementId;
    p.extensionType = extensionType;
    p.byteCount = byteCount < 0 ? static_cast<int32_t>(n) : byteCount;
    for (size_t i = static_cast<size_t>(p.byteCount < 0 ? 0 : p.byteCount); i < sizeof p.data; ++i) p.data[i] = beyond;
    return p;
}

// CRC of the SBR payloads, written from its definition (x^10 + x^9 + x^5 + x^4 + x + 1, start 0).
inline uint32_t crc10(const std::vector<bool> &bits) {
    uint32_t crc = 0;
    for (bool b : bits) {
        const bool top = ((crc >> 9) & 1u) != b;
        crc = (crc << 1) & 0x3FFu;
        if (top) crc ^= 0x233u;
    }
    return crc;
}

} // namespace sbrtest

#endif
