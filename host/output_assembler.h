// Places the decoder's output frames into the stream's sample timeline and
// hands them to the sink (or collects them in the result).
#ifndef AACD_HOST_OUTPUT_ASSEMBLER_H
#define AACD_HOST_OUTPUT_ASSEMBLER_H

#include <cstdint>
#include <vector>

#include "host/decode_session.h"

namespace host {

// The first frame that carries channels fixes the layout; frames before it
// become silence of that layout. A later frame with other channels is
// mapped by channel index: channels of the layout that it lacks are silent,
// channels it has beyond the layout are left out.
class OutputAssembler {
public:
    OutputAssembler(DecodeResult &result, const FrameSink &sink) : result_(result), sink_(sink) {}

    // One decoded frame of `numChannels` interleaved channels whose decoder
    // channel indices are the set bits of `presentMask`.
    bool frame(const int32_t *samples, int numChannels, uint32_t presentMask);
    // One frame of silence in the current layout.
    bool silence();

    uint32_t pendingSilent() const { return pendingSilent_; }

private:
    bool emit(const int32_t *samples);

    DecodeResult &result_;
    const FrameSink &sink_;
    bool haveLayout_ = false;
    uint32_t layoutMask_ = 0;
    uint32_t pendingSilent_ = 0;
    std::vector<int32_t> remap_;
};

} // namespace host

#endif
