// SPDX-License-Identifier: BSD-2-Clause
// HE-AAC in the host: how SBR and parametric stereo are found (implicit,
// hierarchical and backward-compatible signalling; implicit PS in the SBR
// data of the first frames), the output format and
// length at twice the core's rate, --core-only, lost frames, the element
// layouts SBR takes, and LC streams left exactly as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/decode_session.h"
#include "host/input/byte_source.h"
#include "host/sbr_stage.h"
#include "host/stream_info.h"
#include "host/vector_file.h"

namespace {

struct HeStream {
    const char *file;
    int outputRate;
    int channels;          // output channels
    uint32_t frames;
    bool ps;
};

// Rates, channels and frame counts as the files' README and ffmpeg give them
// (ffmpeg writes frames x 2048 samples per channel).
const HeStream kStreams[] = {
    {"he-aac/he1_mono44_24.aac", 44100, 1, 323, false},
    {"he-aac/he1_st32_20.aac", 32000, 2, 188, false},
    {"he-aac/he1_st44_48.aac", 44100, 2, 324, false},
    {"he-aac/he1_st44_48.m4a", 44100, 2, 324, false},
    {"he-aac/he1_st44_48_hier.m4a", 44100, 2, 324, false},
    {"he-aac/he1_st44_48_bc.m4a", 44100, 2, 324, false},
    {"he-aac/he1_mono48_32.m4a", 48000, 1, 352, false},
    {"he-aac/he2_st44_32_hier.m4a", 44100, 2, 323, true},
    {"he-aac/he2_st44_32_bc.m4a", 44100, 2, 323, true},
    // Parametric stereo found in the frames' SBR data (implicit signalling).
    {"he-aac/he2_st44_32.aac", 44100, 2, 323, true},
    {"he-aac/he2_st32_16.aac", 32000, 2, 235, true},
    {"he-aac/he2_st48_24.m4a", 48000, 2, 352, true},
};

TEST(HeAac, DecodedAtTwiceTheCoreRateFromTheFirstFrame) {
    for (const HeStream &s : kStreams) {
        const host::DecodeResult r = host::decodeStream(readVectorFile(s.file), host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << s.file << ": " << r.error;
        EXPECT_TRUE(r.sbr) << s.file;
        EXPECT_TRUE(r.sbrFound) << s.file;
        EXPECT_EQ(r.ps, s.ps) << s.file;
        EXPECT_EQ(r.sampleRate, s.outputRate) << s.file;
        EXPECT_EQ(r.coreSampleRate * 2, s.outputRate) << s.file;
        EXPECT_EQ(r.channels, s.channels) << s.file;
        EXPECT_EQ(r.frames, s.frames) << s.file;
        EXPECT_EQ(r.badFrames, 0u) << s.file;
        EXPECT_EQ(r.pcm.size(), static_cast<size_t>(s.frames) * SBRD_FRAME_SAMPLES * s.channels) << s.file;
        ASSERT_EQ(r.segments.size(), 1u) << s.file;
        EXPECT_EQ(r.segments[0].frameSamples, static_cast<uint32_t>(SBRD_FRAME_SAMPLES)) << s.file;
        if (s.ps) {
            EXPECT_EQ(r.channelIndices, (std::vector<int>{host::kLeftIndex, host::kRightIndex})) << s.file;
        }
        for (const std::string &w : r.warnings) EXPECT_EQ(w.find("SBR"), std::string::npos) << s.file << ": " << w;
    }
}

TEST(HeAac, CoreOnlyDecodesTheCoreAtItsRateWithoutLookingForSbr) {
    host::DecodeOptions o;
    o.coreOnly = true;
    const host::DecodeResult r = host::decodeStream(readVectorFile("he-aac/he1_st44_48.aac"), o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.sbr);
    EXPECT_FALSE(r.sbrFound);
    EXPECT_EQ(r.sampleRate, 22050);
    EXPECT_EQ(r.pcm.size(), 324u * 1024 * 2);
}

// The LC streams give the same samples whether or not SBR is looked for:
// the core in SBR mode only looks, it never replaces the LC decode.
TEST(HeAac, LcStreamsKeepEveryOutputBit) {
    for (const char *file : {"b_music_stereo_44k.aac", "a_speech_mono_8k.aac", "b_surround_6ch_22k.aac",
                             "m4a_music_stereo_44k.m4a", "b_pce_stereo_16k.aac"}) {
        for (int bits : {16, 24}) {
            host::DecodeOptions plain, core;
            plain.bits = core.bits = bits;
            core.coreOnly = true;
            const std::vector<uint8_t> in = readVectorFile(file);
            const host::DecodeResult a = host::decodeStream(in, plain);
            const host::DecodeResult b = host::decodeStream(in, core);
            ASSERT_TRUE(a.ok) << file << ": " << a.error;
            EXPECT_FALSE(a.sbrFound) << file;
            EXPECT_FALSE(a.sbr) << file;
            EXPECT_EQ(a.sampleRate, b.sampleRate) << file;
            EXPECT_EQ(a.frames, b.frames) << file;
            EXPECT_TRUE(a.pcm == b.pcm) << file << " at " << bits << " bits";
        }
    }
}

// A lost core frame reaches the SBR decoder as a bad frame; the summary
// counts as for the core alone, the output keeps its length. The first
// frames too: SBR is still found.
TEST(HeAac, LostFramesAreCountedAsForTheCoreAndKeepTheLength) {
    host::DecodeOptions o, core;
    o.dropFrames.add(0, 0);
    o.dropFrames.add(10, 12);
    core.dropFrames = o.dropFrames;
    core.coreOnly = true;
    const std::vector<uint8_t> in = readVectorFile("he-aac/he1_st44_48.aac");
    const host::DecodeResult r = host::decodeStream(in, o);
    const host::DecodeResult c = host::decodeStream(in, core);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.sbr);
    EXPECT_EQ(r.concealedFrames, 4u);
    EXPECT_EQ(r.concealedFrames, c.concealedFrames);
    EXPECT_EQ(r.badFrames, c.badFrames);
    EXPECT_EQ(r.silencedFrames, c.silencedFrames);
    EXPECT_EQ(r.pcm.size(), 324u * SBRD_FRAME_SAMPLES * 2);
}

std::string infoOf(const char *file) {
    const std::vector<uint8_t> bytes = readVectorFile(file);
    host::ByteSource src(bytes.data(), bytes.size());
    host::TextOut out;
    std::string error;
    EXPECT_TRUE(host::printStreamInfo(src, out, error)) << file << ": " << error;
    return out.text();
}

TEST(HeAac, InfoNamesHeAacWithCoreAndOutputRates) {
    EXPECT_NE(infoOf("he-aac/he1_st44_48.aac").find("HE-AAC (AAC LC core and SBR)\noutput:        44100 Hz (core 22050 Hz)\n"),
              std::string::npos);
    EXPECT_NE(infoOf("he-aac/he1_mono48_32.m4a").find("output:        48000 Hz (core 24000 Hz)\n"), std::string::npos);
    for (const char *file : {"he-aac/he2_st44_32_bc.m4a", "he-aac/he2_st44_32.aac"}) {
        const std::string v2 = infoOf(file);
        EXPECT_NE(v2.find("HE-AAC v2"), std::string::npos) << v2;
        EXPECT_NE(v2.find("2 channels (core 1)"), std::string::npos) << v2;
    }
    for (const char *lc : {"b_music_stereo_44k.aac", "m4a_music_stereo_44k.m4a"})
        EXPECT_EQ(infoOf(lc).find("HE-AAC"), std::string::npos) << lc;
}

// Core layouts (bit i: decoder channel index i) and what SBR makes of them.
TEST(HeAac, LayoutsOfAtMostTwoSbrElements) {
    struct Case {
        uint32_t mask;
        bool ps;
        bool ok;
        int elements;
        int outChannels;
        int psChannel;
        uint32_t outputMask;
    };
    const Case cases[] = {
        {0x01, false, true, 1, 1, -1, 0x01},   // mono
        {0x01, true, true, 1, 2, 1, 0x06},     // mono with PS: L R
        {0x06, false, true, 1, 2, -1, 0x06},   // stereo
        {0x06, true, true, 1, 2, -1, 0x06},    // PS needs a lone single channel element
        {0x07, false, true, 2, 3, -1, 0x07},   // centre and pair
        {0x07, true, true, 2, 3, -1, 0x07},
        {0x1F, false, false, 0, 0, -1, 0},     // three SBR elements
        {0x3F, false, false, 0, 0, -1, 0},     // 5.1
        {0x21, false, false, 0, 0, -1, 0},     // an LFE
        {0x02, false, false, 0, 0, -1, 0},     // half a pair
        {0x00, false, false, 0, 0, -1, 0},
    };
    for (const Case &c : cases) {
        host::SbrLayout l;
        std::string why;
        const bool ok = host::sbrLayoutOf(c.mask, 22050, 16, c.ps, l, why);
        EXPECT_EQ(ok, c.ok) << std::hex << c.mask;
        if (!ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(l.config.numElements, c.elements) << std::hex << c.mask;
        EXPECT_EQ(l.config.numOutChannels, c.outChannels) << std::hex << c.mask;
        EXPECT_EQ(l.config.psChannel, c.psChannel) << std::hex << c.mask;
        EXPECT_EQ(l.outputMask, c.outputMask) << std::hex << c.mask;
        EXPECT_EQ(l.config.coreSampleRate, 22050);
        EXPECT_EQ(l.config.pcmBits, 16);
        // Every element channel reads a present core channel and writes a
        // slot of its own, in the order of the decoder's channel indices.
        int next = 0;
        for (int e = 0; e < l.config.numElements; ++e)
            for (int k = 0; k < l.config.elementChannels[e]; ++k) {
                EXPECT_NE(c.mask & (1u << l.config.coreChannel[e][k]), 0u);
                EXPECT_EQ(l.config.outChannel[e][k], next++);
            }
    }
}

} // namespace
