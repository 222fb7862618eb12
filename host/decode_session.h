// aacdec's decoding loop as a library for the tool and the tests: parses an
// ADTS or ADIF stream, drives the decoder one raw_data_block per call and
// collects sample-aligned PCM.
#ifndef AACD_HOST_DECODE_SESSION_H
#define AACD_HOST_DECODE_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct DecodeOptions {
    int bits = 16;                      // 16 or 24
    std::vector<uint32_t> dropFrames;   // frame numbers (0-based) to flag as lost
    double lossRate = 0.0;              // probability of flagging a frame lost
    uint32_t seed = 1;                  // seed of the loss generator
};

struct DecodeResult {
    bool ok = false;
    std::string error;                  // one line naming the problem and the byte offset
    int sampleRate = 0;
    int channels = 0;
    uint32_t frames = 0;                // raw_data_blocks decoded
    uint32_t badFrames = 0;             // frames the library reported as damaged
    uint32_t concealedFrames = 0;       // frames flagged lost by the options
    std::vector<int32_t> pcm;           // interleaved, library channel order (C, L, R, Ls, Rs, LFE; absent ones left out), frames*1024 per channel
};

// Decodes a whole stream held in memory.
DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options);

} // namespace host

#endif
