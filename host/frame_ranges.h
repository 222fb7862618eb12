// SPDX-License-Identifier: BSD-2-Clause
// A set of frame numbers kept as sorted, disjoint, inclusive ranges, so that
// its size depends on the number of ranges named, not on the frames in them.
#ifndef AACD_HOST_FRAME_RANGES_H
#define AACD_HOST_FRAME_RANGES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace host {

struct FrameRange {
    uint32_t first = 0;
    uint32_t last = 0;  // inclusive
    bool operator==(const FrameRange &o) const { return first == o.first && last == o.last; }
};

class FrameRanges {
public:
    FrameRanges() = default;
    // Single frames, in any order.
    FrameRanges(std::initializer_list<uint32_t> frames);
    FrameRanges(const std::vector<uint32_t> &frames);

    // Adds [first, last]; overlapping and adjacent ranges are merged.
    void add(uint32_t first, uint32_t last);
    void add(const FrameRanges &other);
    bool contains(uint32_t frame) const;
    bool empty() const { return ranges_.empty(); }
    // Number of frames in the set.
    uint64_t count() const;
    const std::vector<FrameRange> &ranges() const { return ranges_; }

private:
    std::vector<FrameRange> ranges_;
};

} // namespace host

#endif
