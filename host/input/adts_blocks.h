// SPDX-License-Identifier: BSD-2-Clause
// The decoder calls of an ADTS frame's raw_data_blocks: the header record
// each one needs and the bytes it is handed, for aacdec's loop and the
// GStreamer element alike.
#ifndef AACD_HOST_ADTS_BLOCKS_H
#define AACD_HOST_ADTS_BLOCKS_H

#include <cstddef>

#include "aacd.h"
#include "host/input/adts.h"

namespace host {

// True if the decoder takes frames with this header: AAC LC at a sampling
// index it has tables for.
bool adtsHeaderDecodable(const AdtsHeader &h);

// The decoder's header record for a block of `bytes` bytes of a frame with header `h`.
AACD_StreamHeader adtsStreamHeader(const AdtsHeader &h, size_t bytes);

// Byte offsets [begin, end) in the stream.
struct ByteSpan {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
};

// Walks the blocks of one frame in order. A delimited block is its own
// bytes; a block that is not delimited (several blocks without a position
// table) starts where the decoder stopped reading the one before and is
// handed the rest of the frame.
class AdtsBlockWalk {
public:
    explicit AdtsBlockWalk(const AdtsFrame &f)
        : next_(f.blocks.empty() ? f.offset + static_cast<size_t>(f.header.frameLength) : f.blocks.front().offset) {}

    // The bytes to hand the decoder for `b`, the frame's next block.
    ByteSpan span(const AdtsBlock &b) const;
    // After the call on `b` with the bytes `s`: the decoder consumed `used`
    // bytes (0 when unknown, e.g. the block was flagged lost).
    void decoded(const AdtsBlock &b, const ByteSpan &s, size_t used);
    // False once a block that is not delimited could not be found: the
    // blocks after it cannot be located either.
    bool located() const { return located_; }

private:
    size_t next_;
    bool located_ = true;
};

} // namespace host

#endif
