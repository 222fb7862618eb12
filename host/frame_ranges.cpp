// SPDX-License-Identifier: BSD-2-Clause
#include "host/frame_ranges.h"

#include <algorithm>

namespace host {

// Keeps a set of frame numbers as sorted ranges that neither overlap nor touch. Each constructor
// goes through add(), which maintains that order, and contains() depends on it for its binary
// search.
FrameRanges::FrameRanges(std::initializer_list<uint32_t> frames) {
    for (uint32_t f : frames) add(f, f);
}

FrameRanges::FrameRanges(const std::vector<uint32_t> &frames) {
    for (uint32_t f : frames) add(f, f);
}

void FrameRanges::add(uint32_t first, uint32_t last) {
    if (first > last) std::swap(first, last);
    // The ranges that overlap or touch [first, last] form one run; they are
    // replaced by their union. 64-bit bounds so that last + 1 cannot wrap.
    auto touches = [](const FrameRange &r, uint64_t a, uint64_t b) {
        return static_cast<uint64_t>(r.last) + 1 >= a && r.first <= b + 1;
    };
    // Finds the first range that reaches or touches `first`; those before it end too early to
    // merge. With 0-3 and 10-12 stored, add(4, 9) starts at 0-3, takes in 10-12 as well and leaves
    // 0-12.
    auto begin = std::lower_bound(ranges_.begin(), ranges_.end(), first, [](const FrameRange &r, uint32_t f) {
        return static_cast<uint64_t>(r.last) + 1 < f;
    });
    auto end = begin;
    FrameRange merged{first, last};
    while (end != ranges_.end() && touches(*end, first, last)) {
        merged.first = std::min(merged.first, end->first);
        merged.last = std::max(merged.last, end->last);
        ++end;
    }
    // Inserting where the run was erased keeps the vector sorted.
    const auto at = ranges_.erase(begin, end);
    ranges_.insert(at, merged);
}

void FrameRanges::add(const FrameRanges &other) {
    for (const FrameRange &r : other.ranges_) add(r.first, r.last);
}

bool FrameRanges::contains(uint32_t frame) const {
    // Only the first range ending at or after `frame` can hold it, so one check of its start
    // decides.
    const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), frame,
                                     [](const FrameRange &r, uint32_t f) { return r.last < f; });
    return it != ranges_.end() && it->first <= frame;
}

uint64_t FrameRanges::count() const {
    uint64_t n = 0;
    for (const FrameRange &r : ranges_) n += static_cast<uint64_t>(r.last) - r.first + 1;
    return n;
}

} // namespace host
