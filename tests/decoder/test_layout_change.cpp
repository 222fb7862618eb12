// SPDX-License-Identifier: BSD-2-Clause
// Channel layout changes between frames: committed streams of different
// layouts and rates joined block by block. Every output frame must keep the
// layout and the sampling rate it was decoded with (one call late) and equal
// the same frame decoded from its own stream. At a join a channel that goes on from the previous part
// carries that part's overlap, so only the channels the previous part did
// not have must match in the first frame of a part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stream_decoder.h"

namespace {

using testsupport::AdtsBlock;
using testsupport::CallOutput;

constexpr size_t kFirstBlock = 8;   // past the encoder's start-up frames
constexpr size_t kPartBlocks = 5;

std::vector<AdtsBlock> part(const std::string &stream) {
    const std::vector<AdtsBlock> all = testsupport::adtsBlocks(testsupport::readVector(stream + ".aac"));
    EXPECT_GE(all.size(), kFirstBlock + kPartBlocks) << stream;
    if (all.size() < kFirstBlock + kPartBlocks) return {};
    return std::vector<AdtsBlock>(all.begin() + kFirstBlock, all.begin() + kFirstBlock + kPartBlocks);
}

// Samples of the channels in `mask` (the output holds the channels of
// `present` in ascending index order).
std::vector<int32_t> channelsOf(const CallOutput &c, uint32_t mask) {
    std::vector<int32_t> out;
    int slot = 0;
    for (int i = 0; i < 6; ++i) {
        if (!(c.presentMask & (1u << i))) continue;
        if (mask & (1u << i))
            for (int s = 0; s < 1024; ++s) out.push_back(c.samples[size_t(s * c.numChannels + slot)]);
        ++slot;
    }
    return out;
}

void checkJoined(const std::vector<std::string> &streams, int pcmBits) {
    std::vector<std::vector<AdtsBlock>> parts;
    std::vector<std::vector<CallOutput>> alone;
    std::vector<AdtsBlock> joined;
    for (const std::string &s : streams) {
        parts.push_back(part(s));
        testsupport::FrameDecoder d(pcmBits);
        alone.push_back(d.decodeAll(parts.back()));
        joined.insert(joined.end(), parts.back().begin(), parts.back().end());
    }
    testsupport::FrameDecoder d(pcmBits);
    const std::vector<CallOutput> out = d.decodeAll(joined);
    ASSERT_EQ(out.size(), joined.size());

    size_t frame = 0;
    uint32_t previousMask = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        for (size_t k = 0; k < parts[p].size(); ++k, ++frame) {
            SCOPED_TRACE(streams[p] + " frame " + std::to_string(k) + " at " + std::to_string(pcmBits) + " bits");
            const CallOutput &got = out[frame], &ref = alone[p][k];
            ASSERT_EQ(got.status, AACD_OK);
            ASSERT_EQ(got.numChannels, ref.numChannels);
            ASSERT_EQ(got.presentMask, ref.presentMask);
            EXPECT_EQ(got.sampleRate, ref.sampleRate);
            const bool join = p > 0 && k == 0;
            const uint32_t compared = join ? ref.presentMask & ~previousMask : ref.presentMask;
            EXPECT_EQ(channelsOf(got, compared), channelsOf(ref, compared));
            bool sound = false;
            for (int32_t v : ref.samples) sound = sound || v != 0;
            EXPECT_TRUE(sound);  // a frame of silence would prove little
        }
        previousMask = alone[p].back().presentMask;
    }
}

TEST(LayoutChange, EveryFrameKeepsTheLayoutItWasDecodedWith) {
    // Stereo, mono, 5.1 and back, through three channels: each layout is
    // left for a smaller and for a larger one.
    const std::vector<std::string> streams = {"a_music_stereo_22k", "a_speech_mono_8k",   "b_surround_6ch_22k",
                                              "a_surround_3ch_32k", "b_surround_6ch_22k", "a_music_mono_96k",
                                              "b_music_stereo_44k", "a_surround_3ch_32k", "a_music_stereo_22k"};
    for (int bits : {16, 24}) checkJoined(streams, bits);
}

} // namespace
