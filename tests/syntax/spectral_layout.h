// SPDX-License-Identifier: BSD-2-Clause
// Test helper: the section layout the spectral decoder is given, and one
// call of the decoder on it.
#ifndef AACD_TEST_SYNTAX_SPECTRAL_LAYOUT_H
#define AACD_TEST_SYNTAX_SPECTRAL_LAYOUT_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "syntax/syntax.h"

// Marks the lines the decoder has not written.
constexpr int32_t kSentinel = 0x5A5A5A5A;

struct Layout {
    int32_t windowSequence = kOnlyLong;
    int32_t sfi = 3;
    int32_t groups = 1;
    int32_t groupLen[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    int32_t numSec[8] = {};
    std::vector<uint8_t> cb, end;
    // Appends a section of group g with codebook `codebook` ending at band `endBand`.
    void add(int g, int codebook, int endBand) {
        cb.push_back(static_cast<uint8_t>(codebook));
        end.push_back(static_cast<uint8_t>(endBand));
        ++numSec[g];
    }
};

struct Decoded {
    int status;
    uint32_t pos;            // the reader's position afterwards
    uint32_t bits;           // bits consumed from the start bit
    std::vector<int32_t> q;  // 1024 lines + 16 guard values
};

// Decodes the spectral data of `l` from `data` under the bound `limit`,
// from bit `startBit`. The section arrays hold 120 entries, as the decoder's
// callers give them.
inline Decoded decodeSpectral(const Layout &l, const uint8_t *data, uint32_t limit, uint32_t startBit = 0) {
    Decoded d;
    d.q.assign(1024 + 16, kSentinel);
    // Exactly 120 entries on the heap: a read past them is a sanitizer error.
    std::vector<uint8_t> cb(120, 0), end(120, 0);
    std::copy_n(l.cb.begin(), std::min<size_t>(l.cb.size(), 120), cb.begin());
    std::copy_n(l.end.begin(), std::min<size_t>(l.end.size(), 120), end.begin());
    AACD_BitReader br;
    aacd::bitsStart(br, data, limit);
    br.pos = startBit;
    d.status = armACAAC_DecodeSpectralData(d.q.data(), l.windowSequence, l.groups, l.sfi, cb.data(), end.data(),
                                           l.groupLen, l.numSec, br);
    d.pos = br.pos;
    d.bits = br.pos - startBit;
    return d;
}

inline Decoded decodeSpectral(const Layout &l, const std::vector<uint8_t> &bytes, uint32_t startBit = 0) {
    return decodeSpectral(l, bytes.data(), static_cast<uint32_t>(bytes.size()), startBit);
}

#endif
