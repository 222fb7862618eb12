// SPDX-License-Identifier: BSD-2-Clause
// The inputs of each decoding stage, captured from a real stream so that the
// stage benchmarks time the sections, bands, filters and windows the stream
// really has. The stream is decoded through aacd_decode_frame; alongside,
// every raw data block is walked once more through the exported stage
// functions (noiseless decoding, inverse quantisation, M/S, noise
// substitution, intensity stereo, deinterleaving, TNS), in the frame
// driver's order, and each stage's input is kept. The walk counts as a
// capture only if every channel's final spectrum equals, bit for bit, the
// spectrum the decoder itself hands to the synthesis.
#ifndef AACD_BENCH_STAGE_CAPTURE_H
#define AACD_BENCH_STAGE_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/aac_constants.h"
#include "common/omx/ac/api/omxAC_aac.h"

namespace stages {

struct alignas(32) Spectrum {
    int32_t v[aacd::kFrameLines];
};

// One individual_channel_stream as noiseless decoding starts on it.
struct IcsInput {
    size_t block;              // raw data block it belongs to
    uint32_t bitPos;           // position of its global_gain in the block
    int32_t commonWindow;
    OMXAACChanInfo chanInfo;   // as handed over; ics_info_ptr is set on each run
    OMXAACIcsInfo icsInfo;     // the pair's common ics_info, or what the last stream left
};

// One channel of one frame, with the input of every stage after noiseless
// decoding.
struct ChannelFrame {
    Spectrum quantised;        // inverse quantisation's input
    Spectrum tnsInput;         // after the stereo tools, noise substitution and deinterleaving
    Spectrum synthesisInput;   // after TNS: the inverse MDCT's input
    int16_t scalefactors[128];
    uint8_t codebooks[128];
    int32_t maxSfb, numGroups, groupLength[8], windowLength, sfIndex;
    int32_t tnsPresent;
    AACD_TnsRecord tns;
    int32_t windowSequence, windowShape, previousShape;
    int32_t stride, slot;      // output interleaving of the frame call
};

// A channel pair whose frame uses M/S or intensity stereo.
struct PairFrame {
    size_t left, right;        // indices into Capture::channels
    Spectrum dequantisedLeft, dequantisedRight;  // the stereo tools' input
    OMXAACChanPairElt pairElement;
    uint8_t codebooksRight[128];  // before M/S, which flips the intensity codebooks of its bands
    bool ms, intensity;
};

struct Capture {
    std::string error;         // empty when the capture matches the decoder
    int channels = 0;          // channels of every block (those of the configuration, 1..6)
    int sampleRate = 0;
    size_t frames = 0;         // raw data blocks
    std::vector<std::vector<uint8_t>> blocks;  // each followed by 8 zero bytes
    std::vector<int32_t> blockLengths;
    int channelConfig = 0, sfIndex = 0;
    std::vector<IcsInput> ics;
    std::vector<ChannelFrame> channelFrames;
    std::vector<PairFrame> pairs;
};

// Decodes the ADTS stream at `path` and captures the stages' inputs of its
// first `maxFrames` blocks.
Capture captureStream(const std::string &path, size_t maxFrames);

} // namespace stages

#endif
