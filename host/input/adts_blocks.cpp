// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/adts_blocks.h"

#include <algorithm>

#include "common/aac_constants.h"

namespace host {

// Turns an ADTS header into the decoder's record and tracks where each block starts: span() picks
// the bytes to decode, then decoded() moves the start for the block after it.
bool adtsHeaderDecodable(const AdtsHeader &h) {
    return h.profile == kProfileLc && aacd::isSamplingIndex(h.samplingFrequencyIndex);
}

AACD_StreamHeader adtsStreamHeader(const AdtsHeader &h, size_t bytes) {
    AACD_StreamHeader s{};
    s.numProgramConfigs = 0;
    s.channelConfig = h.channelConfig;
    s.samplingFrequencyIndex = h.samplingFrequencyIndex;
    s.frameLength = static_cast<int32_t>(bytes);
    return s;
}

ByteSpan AdtsBlockWalk::span(const AdtsBlock &b) const {
    if (b.delimited) return {b.offset, b.offset + b.length};
    // The max keeps the span from ending before it begins: if next_ already lies past the block's
    // end, the span is empty.
    return {next_, std::max(next_, b.offset + b.length)};
}

void AdtsBlockWalk::decoded(const AdtsBlock &b, const ByteSpan &s, size_t used) {
    if (b.delimited) return;
    if (used == 0) located_ = false;
    next_ = std::min(s.begin + used, s.end);
}

} // namespace host
