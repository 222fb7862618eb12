// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/mp4_box.h"

namespace host {

namespace {

// Reads MP4 box headers and big-endian fields without leaving the enclosing range. Mp4BoxWalker
// steps from box to box through Mp4Fields, whose limit is the end of the parent, and moves on only
// after a box has proved to fit. Callers descend by starting another walker on a box's payload
// range.
constexpr uint64_t kBoxHeaderBytes = 8;
constexpr uint64_t kLargeSizeBytes = 8;
constexpr uint32_t kSizeIsLarge = 1;
constexpr uint32_t kSizeToEnd = 0;

} // namespace

std::string fourccText(uint32_t type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xFF);
        // Bytes of 0x80 and above become '?' whether char is signed or not: they fail the first
        // comparison as negative values, the second as large ones.
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// n must not exceed the four bytes of b. On failure v keeps its value, which lets callers preset a
// default.
bool Mp4Fields::get(uint64_t pos, size_t n, uint32_t &v) {
    uint8_t b[4];
    // Written as a subtraction because pos + n could wrap for an offset taken from a damaged file.
    if (pos > limit_ || n > limit_ - pos || !src_.read(pos, b, n)) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b[i];
    return true;
}

bool Mp4Fields::u64(uint64_t pos, uint64_t &v) {
    uint32_t hi = 0, lo = 0;
    if (!u32(pos, hi) || !u32(pos + 4, lo)) return false;
    v = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
}

bool Mp4BoxWalker::next(Mp4Box &box) {
    // An error is final for this walker. Fewer than 8 bytes left count as the end of the parent,
    // not as damage; begin must not lie past end, or the difference wraps.
    if (!error_.empty() || end_ - pos_ < kBoxHeaderBytes) return false;
    Mp4Fields f(src_, end_);
    uint32_t size32 = 0;
    box = Mp4Box{};
    box.start = pos_;
    if (!f.u32(pos_, size32) || !f.u32(pos_ + 4, box.type)) {
        error_ = "cannot read the box header at byte " + std::to_string(pos_);
        return false;
    }
    uint64_t size = size32;
    box.payload = pos_ + kBoxHeaderBytes;
    if (size32 == kSizeIsLarge) {
        if (!f.u64(box.payload, size)) {
            error_ = "box '" + fourccText(box.type) + "' at byte " + std::to_string(pos_) + " is cut in its size field";
            return false;
        }
        box.payload += kLargeSizeBytes;
    } else if (size32 == kSizeToEnd) {
        size = end_ - pos_;
    }
    // The lower bound is the header itself, 8 or 16 bytes, so each accepted box moves pos_ forward
    // and a walk must end. The upper bound keeps the sum below from overflowing.
    if (size < box.payload - pos_ || size > end_ - pos_) {
        error_ = "box '" + fourccText(box.type) + "' at byte " + std::to_string(pos_) + " claims " +
                 std::to_string(size) + " bytes; its container has " + std::to_string(end_ - pos_) + " from there";
        return false;
    }
    box.end = pos_ + size;
    pos_ = box.end;
    return true;
}

// Boxes passed over are consumed, so a second call finds the next match. After false, error()
// tells a malformed box from a missing one.
bool Mp4BoxWalker::find(uint32_t type, Mp4Box &box) {
    while (next(box))
        if (box.type == type) return true;
    return false;
}

bool looksLikeMp4(const uint8_t *data, size_t size) {
    if (size < kBoxHeaderBytes) return false;
    const uint32_t type = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                          static_cast<uint32_t>(data[6]) << 8 | data[7];
    for (uint32_t t : {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("wide"), fourcc("free"), fourcc("skip")})
        if (type == t) return true;
    return false;
}

} // namespace host
