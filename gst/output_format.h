// SPDX-License-Identifier: BSD-2-Clause
// Output side of the element: the GStreamer audio format of the decoder's
// channels and the packing of its sample words into it.
#ifndef AACD_GST_OUTPUT_FORMAT_H
#define AACD_GST_OUTPUT_FORMAT_H

#include <gst/audio/audio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aacdgst {

struct OutputFormat {
    int sampleRate = 0;
    int pcmBits = 16;                 // 16: S16LE; 24: S32LE holding 24 significant bits
    uint32_t presentMask = 0;         // decoder channel indices present (bit i: index i)
    std::vector<int> channelIndices;  // the same, ascending (the decoder's output order)
    std::vector<int> order;           // output channel k takes decoder output channel order[k]
    size_t frameSamples = 1024;       // samples per channel of a frame (2048 at the output rate of SBR)

    int channels() const { return static_cast<int>(channelIndices.size()); }
    int bytesPerSample() const { return pcmBits == 16 ? 2 : 4; }
    bool operator==(const OutputFormat &o) const {
        return sampleRate == o.sampleRate && pcmBits == o.pcmBits && presentMask == o.presentMask &&
               frameSamples == o.frameSamples;
    }
};

// The format of a frame with the channels of `presentMask` (1 to 6 bits).
OutputFormat outputFormatOf(int sampleRate, int pcmBits, uint32_t presentMask);

// The GStreamer description: S16LE or S32LE, interleaved, with the positions
// of the channels in GStreamer's order (mono for a single channel).
void describe(const OutputFormat &format, GstAudioInfo &info);

// Packs `sampleFrames` interleaved decoder sample frames into `out`
// (format.channels() * bytesPerSample() bytes per frame), in GStreamer's
// channel order. 24-bit values fill the upper 24 bits of each 32-bit sample.
void packSamples(const OutputFormat &format, const int32_t *samples, size_t sampleFrames, std::vector<uint8_t> &out);

} // namespace aacdgst

#endif
