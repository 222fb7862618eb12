// SPDX-License-Identifier: BSD-2-Clause
// Test helper: builds bitstreams with the library's own bit writer.
#ifndef AACD_TEST_BIT_WRITER_H
#define AACD_TEST_BIT_WRITER_H

#include <cstdint>
#include <vector>

#include "bitstream/bit_functions.h"

class BitWriter {
public:
    BitWriter() : buf_(8192, 0), p_(buf_.data()) {}
    // Appends the n low bits of v (n = 0..32), most significant first.
    BitWriter &put(uint32_t v, int n) {
        if (n > 0) armPackBits(&p_, &off_, v, n);
        bits_ += n;
        return *this;
    }
    BitWriter &align() {
        if (bits_ % 8) put(0, 8 - bits_ % 8);
        return *this;
    }
    size_t bits() const { return bits_; }
    // The bytes written so far plus `slack` zero bytes, for the readers' margin.
    std::vector<uint8_t> bytes(size_t slack = 8) const {
        std::vector<uint8_t> out(buf_.begin(), buf_.begin() + (bits_ + 7) / 8);
        out.resize(out.size() + slack, 0);
        return out;
    }
private:
    std::vector<uint8_t> buf_;
    uint8_t *p_;
    int32_t off_ = 0;
    size_t bits_ = 0;
};

#endif
