// SPDX-License-Identifier: BSD-2-Clause
// Places the decoder's output frames into the stream's sample timeline and
// hands them to the sink (or collects them in the result), one output format
// (sampling rate and channels) at a time.
#ifndef AACD_HOST_OUTPUT_ASSEMBLER_H
#define AACD_HOST_OUTPUT_ASSEMBLER_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/decode_session.h"

namespace host {

// What one frame call reported about the frame it output.
struct FrameFormat {
    int sampleRate = 0;
    int numChannels = 0;         // interleaved channels in the output buffer
    uint32_t presentMask = 0;    // bit i: decoder channel index i present
    size_t frameSamples = 1024;  // samples per channel (2048 at the output rate of SBR)
};

// Channel names of a format, e.g. "44100 Hz, 2 channels (L R)".
std::string describeFormat(int sampleRate, const std::vector<int> &channelIndices);

// A format counts from the first of two frames that carry it: a single
// frame whose format matches neither neighbour is damage, written as
// silence. The first format fixes the output; frames without channels
// before it become silence of that format. A WAV file holds one format, so
// a change of sampling rate or channels ends the output with an error, or,
// with DecodeOptions::split, starts a new segment. With
// DecodeOptions::downmix, formats are compared after the downmix.
class OutputAssembler {
public:
    OutputAssembler(DecodeResult &result, const DecodeOptions &options) : result_(result), options_(options) {}

    // One decoded frame; `inputOffset` is where it starts in the input.
    bool frame(const int32_t *samples, const FrameFormat &format, uint64_t inputOffset);
    // A frame the decoder could not produce: silence of the current format.
    // `damage` false: a frame dropped on request, not counted as silenced.
    bool silence(uint64_t inputOffset, bool damage = true);
    // The format the stream's header gives, for silence when no frame ever
    // shows one (every frame dropped on request).
    void headerFormat(const FrameFormat &format);
    // End of stream: a frame still held back is output.
    bool finish();

private:
    struct Format {
        int sampleRate = 0;
        size_t frameSamples = 1024;
        std::vector<int> channelIndices;
        bool operator==(const Format &o) const {
            return sampleRate == o.sampleRate && frameSamples == o.frameSamples && channelIndices == o.channelIndices;
        }
    };
    struct HeldFrame {
        bool valid = false;
        Format format;
        uint64_t inputOffset = 0;
        std::vector<int32_t> samples;
    };

    Format formatOf(const FrameFormat &f) const;
    bool take(const int32_t *samples, const Format &format, uint64_t inputOffset);
    bool takeBeforeFormat(const int32_t *samples, const Format &format, uint64_t inputOffset);
    // Starts the output with the first held frame (after pending silence).
    bool startWithFirst();
    // Outputs the held frame, its format taken as the output's from now on.
    bool release();
    bool resolveHeld();
    void hold(HeldFrame &slot, const int32_t *samples, const Format &format, uint64_t inputOffset);
    void addPendingSilence(uint64_t inputOffset, bool damage);
    bool changeTo(const Format &format, uint64_t inputOffset);
    void startSegment(const Format &format, uint64_t inputOffset);
    bool emitSilence(uint64_t inputOffset, bool damage = true);
    bool emit(const int32_t *samples, uint64_t inputOffset);

    DecodeResult &result_;
    const DecodeOptions &options_;
    bool haveFormat_ = false;
    Format current_;
    HeldFrame first_;  // before any format: the first frame with channels
    HeldFrame held_;   // a frame of another format than the one before it
    Format headerFormat_;  // no channels: none known
    uint32_t pendingSilent_ = 0;   // before any format; the damaged ones are counted already
    uint64_t pendingOffset_ = 0;
    std::vector<int32_t> silence_;
    std::vector<int32_t> mixed_;
};

} // namespace host

#endif
