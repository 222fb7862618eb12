// SPDX-License-Identifier: BSD-2-Clause
#include "gst/output_format.h"

#include "host/output/wav.h"

namespace aacdgst {

namespace {

constexpr int kMaxChannels = 6;

// GStreamer position of each decoder channel index: C, L, R, Ls, Rs, LFE.
// Sorted by WAV speaker order these come out in GStreamer's own order
// (front left, front right, front centre, LFE, rear left, rear right).
constexpr GstAudioChannelPosition kPositionOfIndex[kMaxChannels] = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,  GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
    GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,   GST_AUDIO_CHANNEL_POSITION_LFE1,
};

// Limits of a signed 24-bit sample, -2^23 to 2^23 - 1.
constexpr int32_t kMax24 = 8388607, kMin24 = -8388608;
constexpr uint32_t k24To32Scale = 256;  // 24 significant bits at the top of 32

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// frameSamples is not set here and keeps its default of 1024.
OutputFormat outputFormatOf(int sampleRate, int pcmBits, uint32_t presentMask) {
    OutputFormat f;
    f.sampleRate = sampleRate;
    f.pcmBits = pcmBits;
    f.presentMask = presentMask;
    // The ascending walk matches the order in which the decoder interleaves its channels: mask
    // 0x06 (stereo) gives {1, 2}. Bits above index 5 are ignored.
    for (int i = 0; i < kMaxChannels; ++i)
        if (presentMask & (1u << i)) f.channelIndices.push_back(i);
    // order holds slots in channelIndices, not channel indices. For stereo, indices 1 and 2 sit in
    // slots 0 and 1.
    f.order = host::wavOrderFromDecoder(f.channelIndices);
    return f;
}

void describe(const OutputFormat &format, GstAudioInfo &info) {
    GstAudioChannelPosition positions[kMaxChannels];
    const int channels = format.channels();
    // A lone channel is labelled mono whatever its index; through the table, index 0 would come
    // out as front centre.
    if (channels == 1) {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
    } else {
        // Two lookups: order[k] gives the decoder slot, channelIndices turns the slot into a
        // channel index, and that selects the position. packSamples reads through the same order,
        // so labels and samples stay in step.
        for (int k = 0; k < channels; ++k)
            positions[k] = kPositionOfIndex[format.channelIndices[static_cast<size_t>(format.order[static_cast<size_t>(k)])]];
    }
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, format.pcmBits == 16 ? GST_AUDIO_FORMAT_S16LE : GST_AUDIO_FORMAT_S32LE,
                              format.sampleRate, channels, positions);
}

void packSamples(const OutputFormat &format, const int32_t *samples, size_t sampleFrames, std::vector<uint8_t> &out) {
    if (format.pcmBits == 16) {
        host::packPcm(samples, sampleFrames, format.channels(), format.order, 16, out);
        return;
    }
    const size_t channels = static_cast<size_t>(format.channels());
    // Sized to exactly this call's samples, replacing what was there: 1024 frames of 6 channels
    // take 24576 bytes.
    out.resize(sampleFrames * channels * 4);
    uint8_t *p = out.data();
    for (size_t s = 0; s < sampleFrames; ++s) {
        const int32_t *in = samples + s * channels;
        for (size_t k = 0; k < channels; ++k) {
            // Clamping comes first because the multiplication would push any bits above 24 out of
            // the word. The product is unsigned so that negative samples wrap in a defined way: -1
            // becomes 0xFFFFFF00, stored as 00 FF FF FF, which reads back as -256.
            const uint32_t u = static_cast<uint32_t>(clamp(in[format.order[k]], kMin24, kMax24)) * k24To32Scale;
            *p++ = static_cast<uint8_t>(u);
            *p++ = static_cast<uint8_t>(u >> 8);
            *p++ = static_cast<uint8_t>(u >> 16);
            *p++ = static_cast<uint8_t>(u >> 24);
        }
    }
}

} // namespace aacdgst
