// SPDX-License-Identifier: BSD-2-Clause
// A bounds-checked MSB-first bit reader for header parsing in the host tool.
// Reading past the end never touches memory outside the buffer: it sets the
// overrun flag and yields zero bits.
#ifndef AACD_HOST_BIT_SOURCE_H
#define AACD_HOST_BIT_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace host {

class BitSource {
public:
    BitSource(const uint8_t *data, size_t size, size_t startByte = 0)
        : data_(data), size_(size), pos_(startByte * 8) {}

    // Reads n bits (0..32), first bit in the most significant position.
    uint32_t get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const size_t byte = pos_ >> 3;
            uint32_t bit = 0;
            if (byte < size_) {
                bit = (data_[byte] >> (7 - (pos_ & 7))) & 1u;
            } else {
                overrun_ = true;
            }
            v = (v << 1) | bit;
            ++pos_;
        }
        return v;
    }
    void skip(size_t n) {
        pos_ += n;
        if ((pos_ + 7) / 8 > size_) overrun_ = true;
    }
    // Advances to the next byte boundary, counted from the start of the buffer.
    void align() { pos_ = (pos_ + 7) & ~static_cast<size_t>(7); }
    size_t bitPos() const { return pos_; }
    size_t bytePos() const { return pos_ >> 3; }
    bool overrun() const { return overrun_ || (pos_ + 7) / 8 > size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_;
    bool overrun_ = false;
};

} // namespace host

#endif
