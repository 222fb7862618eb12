// SPDX-License-Identifier: BSD-2-Clause
// A bounded reader of ISO base media (MP4, M4A, MOV) boxes: every size and
// offset is checked against the file and the enclosing box.
#ifndef AACD_HOST_MP4_BOX_H
#define AACD_HOST_MP4_BOX_H

#include <cstdint>
#include <string>

#include "host/input/byte_source.h"

namespace host {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
std::string fourccText(uint32_t type);

struct Mp4Box {
    uint32_t type = 0;
    uint64_t start = 0;    // first byte of the header
    uint64_t payload = 0;  // first byte after the header
    uint64_t end = 0;      // one past the last byte
    uint64_t payloadBytes() const { return end - payload; }
};

// Reads big-endian fields at absolute offsets, each inside [.., limit).
class Mp4Fields {
public:
    Mp4Fields(ByteSource &src, uint64_t limit) : src_(src), limit_(limit) {}
    bool u8(uint64_t pos, uint32_t &v) { return get(pos, 1, v); }
    bool u16(uint64_t pos, uint32_t &v) { return get(pos, 2, v); }
    bool u24(uint64_t pos, uint32_t &v) { return get(pos, 3, v); }
    bool u32(uint64_t pos, uint32_t &v) { return get(pos, 4, v); }
    bool u64(uint64_t pos, uint64_t &v);

private:
    bool get(uint64_t pos, size_t n, uint32_t &v);
    ByteSource &src_;
    uint64_t limit_;
};

// Walks the boxes inside [begin, end) of a parent.
class Mp4BoxWalker {
public:
    Mp4BoxWalker(ByteSource &src, uint64_t begin, uint64_t end) : src_(src), pos_(begin), end_(end) {}
    // The next box; false at the end of the parent or on a malformed box
    // (then error() is set: a box that does not fit its parent).
    bool next(Mp4Box &box);
    // The first box of `type` after the current position.
    bool find(uint32_t type, Mp4Box &box);
    const std::string &error() const { return error_; }

private:
    ByteSource &src_;
    uint64_t pos_;
    uint64_t end_;
    std::string error_;
};

// True if the data starts with a box that ISO base media files start with.
bool looksLikeMp4(const uint8_t *data, size_t size);

} // namespace host

#endif
