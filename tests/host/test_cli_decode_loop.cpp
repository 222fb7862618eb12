// SPDX-License-Identifier: BSD-2-Clause
// The decoding loop of aacdec, driven against a scripted stand-in for the
// library: one-frame delay and flush, lost and abandoned calls, format
// changes, blocks located through consumed bits (ADIF, multi-block ADTS).
#include <gtest/gtest.h>

#include <map>

#include "host/decode_session.h"
#include "support/bit_writer.h"
#include "tests/host/adts_builder.h"

namespace {

// Runs host::decodeStream against three fake library functions that share one Fake record through
// the context pointer. fakeInit registers each setup, and the first one registered counts as the
// main decoder. fakeDecode logs each call and outputs the marker of the block before, so N blocks
// take N + 1 calls and the samples themselves show which input block an output frame came from.
// Tests script statuses, channel masks and rates by call number before decoding, then compare the
// result with the log.
struct Call {
    AACD_Setup *setup;
    bool lost;
    int32_t frameLength;
    int32_t numProgramConfigs;
    int32_t channelConfig;
    uint8_t first;
};

// The stand-in outputs, in call n, 16 * (marker of call n-1) + channel index
// for every sample; a block's marker is its first byte, a lost frame's is
// 1000 + call number. Consumed bits: 8 * input[lengthAt] if lengthAt >= 0,
// else the whole frameLength.
struct Fake {
    // In order of the fakeInit calls; the first is the main decoder, and the scripts below are
    // keyed by its call numbers, from 0. Calls on other setups are logged but don't advance that
    // number.
    std::vector<AACD_Setup *> setups;
    std::vector<Call> calls;
    // Applies to the one call named, whereas an entry in maskAt or rateAt changes the value from
    // that call on.
    std::map<size_t, int> statusAt;
    std::map<size_t, uint32_t> maskAt;
    std::map<size_t, int32_t> rateAt;
    // Bit i stands for channel index i, so 0x6 means channels 1 and 2.
    uint32_t mask = 0x6;  // L R
    int32_t rate = 44100;
    int lengthAt = -1;
    int32_t present[6] = {};
    int32_t reserved[6] = {};
    // Marker waiting to be output, kept per setup so that calls on another setup don't disturb the
    // main decoder's delay; a setup without an entry starts at 0.
    std::map<AACD_Setup *, int32_t> held;

    std::vector<Call> mainCalls() const {
        std::vector<Call> v;
        for (const Call &c : calls)
            if (c.setup == setups.front()) v.push_back(c);
        return v;
    }
};

int fakeQuery(void *, AACD_Setup *s) {
    s->numMemRows = 8;
    for (int r = 0; r < 8; ++r) s->memTable[r].size = r < 5 ? 64 + r : 0;
    return 0;
}

int fakeInit(void *context, AACD_Setup *s) {
    Fake &g = *static_cast<Fake *>(context);
    if (s->pcmBits != 16 && s->pcmBits != 24) return AACD_ERR_PCM_BITS;
    for (int r = 0; r < 5; ++r)
        if (s->memTable[r].base == nullptr) return AACD_ERR_NULL_SETUP;
    // Hands out pointers into the shared record, so the presence flags fakeDecode writes later are
    // seen through the setup. The record must keep its address, which an assignment such as `g =
    // Fake{}` does.
    for (int i = 0; i < 6; ++i) {
        s->channelEntries[i][0] = &g.present[i];
        s->channelEntries[i][1] = &g.reserved[i];
        s->channelEntries[i][2] = &g.reserved[i];
    }
    g.setups.push_back(s);
    return 0;
}

int fakeDecode(void *context, AACD_Setup *s, AACD_FrameReport *r, int32_t *out, const uint8_t *in, void *) {
    Fake &g = *static_cast<Fake *>(context);
    if (s == nullptr || r == nullptr || out == nullptr || in == nullptr) return AACD_ERR_NULL_ARGUMENT;
    const bool isMain = s == g.setups.front();
    // Taken before this call is logged, which makes it the zero-based number of the call if it is
    // on the main setup.
    const size_t n = g.mainCalls().size();
    const bool lost = s->frameLost == 1;
    // The flag covers one call: the caller has to set it again for the next lost frame and for the
    // flush.
    s->frameLost = 0;
    g.calls.push_back({s, lost, s->header->frameLength, s->header->numProgramConfigs, s->header->channelConfig,
                       lost ? uint8_t{0} : in[0]});
    r->numChannels = 0;
    r->consumedBits = 0;
    int status = 0;
    if (isMain) {
        if (g.maskAt.count(n)) g.mask = g.maskAt[n];
        if (g.rateAt.count(n)) g.rate = g.rateAt[n];
        if (g.statusAt.count(n)) status = g.statusAt[n];
    }
    // These statuses abandon the call before samples are written or `held` changes, so the older
    // marker comes out of the next call instead. Other error statuses fall through and output as
    // usual.
    if (status >= 44 && status <= 46) return status;
    int channels = 0;
    for (int i = 0; i < 6; ++i) {
        g.present[i] = (g.mask >> i) & 1;
        channels += g.present[i];
    }
    int k = 0;
    for (int i = 0; i < 6; ++i) {
        if (!g.present[i]) continue;
        // Interleaved over the present channels alone: k is the position, i the channel index in
        // the value. With mask 0x6 and marker 11 each sample pair is 177, 178.
        for (int p = 0; p < 1024; ++p) out[p * channels + k] = 16 * g.held[s] + i;
        ++k;
    }
    // Stored after the output loop, which is what delays each block by one call. A lost call 1
    // leaves 1001.
    g.held[s] = lost ? 1000 + static_cast<int32_t>(n) : in[0];
    r->numChannels = channels;
    r->sampleRate = g.rate;
    if (!lost) r->consumedBits = 8 * (g.lengthAt >= 0 ? in[g.lengthAt] : s->header->frameLength);
    return status;
}

int sfiOf(int rate) {
    const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < 12; ++i)
        if (rates[i] == rate) return i;
    return -1;
}

// Each test gets a new fixture and thus an empty record. A test that decodes again and relies on
// the script or the call numbers must first assign `g = Fake{}`, since otherwise setups.front()
// stays the earlier run's setup.
class DecodeLoop : public ::testing::Test {
protected:
    // The stand-in's script and record, reset by each test.
    Fake g;
    const host::DecoderApi kFake = {fakeQuery, fakeInit, fakeDecode, &g};

    // ADTS stream of one-block frames whose blocks start with the markers;
    // frame i has sampling index sfi[i] (4, 44.1 kHz, where not given).
    static std::vector<uint8_t> adts(const std::vector<uint8_t> &markers, size_t blockBytes = 6,
                                     const std::vector<int> &sfi = {}) {
        std::vector<uint8_t> s;
        for (size_t i = 0; i < markers.size(); ++i) {
            const uint8_t m = markers[i];
            AdtsSpec frame;
            if (i < sfi.size()) frame.sfi = sfi[i];
            // Filler behind the marker; blockBytes must be at least 1 for block[0]. With the
            // default 6 a frame takes 7 + 6 = 13 bytes, the source of the offsets 26 and 39 in the
            // tests.
            std::vector<uint8_t> block(blockBytes, 0x55);
            block[0] = m;
            frame.blocks = {block};
            append(s, makeAdtsFrame(frame));
        }
        return s;
    }

    // The marker of output frame f, channel k (checks all samples agree).
    static int32_t marker(const host::DecodeResult &r, size_t f, size_t k) {
        // The offset assumes r.channels for all frames before f, so this fits results with a
        // single channel count. A return of -1 means that samples within the frame differ.
        const size_t ch = static_cast<size_t>(r.channels);
        const int32_t v = r.pcm[(f * 1024) * ch + k];
        for (size_t p = 0; p < 1024; ++p)
            if (r.pcm[(f * 1024 + p) * ch + k] != v) return -1;
        return v;
    }
};

} // namespace

TEST_F(DecodeLoop, OutputIsAlignedWithTheStreamAndFlushed) {
    const std::vector<uint8_t> s = adts({11, 22, 33});
    std::vector<int32_t> sunk;
    host::DecodeOptions o;
    const host::DecodeResult r = host::decodeStream(s, o, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, 3u);
    EXPECT_EQ(r.badFrames, 0u);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.channelIndices, (std::vector<int>{1, 2}));
    // Four calls give three frames: the first call has no block to output yet, and the flush
    // brings out block 33.
    ASSERT_EQ(r.pcm.size(), 3u * 1024 * 2);
    const int32_t markers[] = {11, 22, 33};
    for (size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(marker(r, f, 0), 16 * markers[f] + 1) << f;
        EXPECT_EQ(marker(r, f, 1), 16 * markers[f] + 2) << f;
    }
    const std::vector<Call> calls = g.mainCalls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(calls[i].lost);
        EXPECT_EQ(calls[i].first, markers[i]);
        EXPECT_EQ(calls[i].frameLength, 6);
        EXPECT_EQ(calls[i].numProgramConfigs, 0);
        EXPECT_EQ(calls[i].channelConfig, 2);
    }
    EXPECT_TRUE(calls[3].lost);  // the flush

    g = Fake{};
    o.sink = [&](const int32_t *pcm, size_t frames, const host::DecodeResult &res) {
        sunk.insert(sunk.end(), pcm, pcm + frames * static_cast<size_t>(res.channels));
        return true;
    };
    const host::DecodeResult viaSink = host::decodeStream(s, o, kFake);
    EXPECT_TRUE(viaSink.ok);
    EXPECT_TRUE(viaSink.pcm.empty());
    EXPECT_EQ(sunk, r.pcm);
}

TEST_F(DecodeLoop, DroppedFramesAreFlaggedLost) {
    host::DecodeOptions o;
    o.dropFrames = {1, 3};
    const host::DecodeResult r = host::decodeStream(adts({11, 22, 33, 44}), o, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.concealedFrames, 2u);
    EXPECT_EQ(r.badFrames, 0u);
    const std::vector<Call> calls = g.mainCalls();
    ASSERT_EQ(calls.size(), 5u);
    // The last entry is the flush, which concealedFrames doesn't count.
    const bool lost[] = {false, true, false, true, true};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(calls[i].lost, lost[i]) << i;
    EXPECT_EQ(marker(r, 1, 0), 16 * 1001 + 1);
    EXPECT_EQ(marker(r, 2, 0), 16 * 33 + 1);
    EXPECT_EQ(marker(r, 3, 0), 16 * 1003 + 1);
}

TEST_F(DecodeLoop, BadAndAbandonedCallsKeepAlignment) {
    // Call 1 reports an error but still outputs 11 and takes in 22. Call 2 is abandoned, so frame
    // 1 has no samples and becomes silence, and the flush then outputs 22 as frame 2. Both count
    // as bad, the second alone as silenced.
    g.statusAt = {{1, AACD_ERR_CHANNEL_ELEMENT}, {2, AACD_ERR_MS_STEREO}};
    const host::DecodeResult r = host::decodeStream(adts({11, 22, 33}), host::DecodeOptions{}, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, 3u);
    EXPECT_EQ(r.badFrames, 2u);
    EXPECT_EQ(r.silencedFrames, 1u);
    ASSERT_EQ(r.pcm.size(), 3u * 1024 * 2);
    EXPECT_EQ(marker(r, 0, 0), 16 * 11 + 1);
    EXPECT_EQ(marker(r, 1, 0), 0);  // call 2 wrote nothing: silence
    EXPECT_EQ(marker(r, 1, 1), 0);
    EXPECT_EQ(marker(r, 2, 1), 16 * 22 + 2);  // the stand-in still holds block 22
}

TEST_F(DecodeLoop, FormatChanges) {
    // Output frame f comes from call f + 1 (the stand-in's report describes
    // the frame it outputs). Frames start every 13 bytes (7-byte header, 6-byte block).
    struct Case {
        const char *name;
        std::map<size_t, uint32_t> maskAt;
        std::map<size_t, int32_t> rateAt;
        bool split;
        bool ok;
        std::vector<uint32_t> segmentFrames;  // frames written per segment
        uint32_t silenced;
        const char *error;
    };
    // A new format counts as a change when the next frame keeps it; a lone odd frame is silenced
    // and the segment goes on. In the split row frames 0-1 are stereo, 2-3 mono and 4 has six
    // channels: {2, 2, 1}. An odd last frame has no successor to contradict it and is taken as a
    // change. Offsets are 13 bytes per frame: 2 * 13 = 26, 3 * 13 = 39.
    const std::vector<Case> cases = {
        {"channels change, no split", {{3, 0x3F}}, {}, false, false, {2}, 0,
         "the format changes at byte 26 (frame 2) from 44100 Hz, 2 channels (L R) to 44100 Hz, 6 channels "
         "(C L R Ls Rs LFE)"},
        {"rate changes, no split", {}, {{3, 22050}}, false, false, {2}, 0,
         "at byte 26 (frame 2) from 44100 Hz, 2 channels (L R) to 22050 Hz, 2 channels (L R)"},
        {"same rate and count, other channels", {{3, 0x3}}, {}, false, false, {2}, 0, "(C L)"},
        {"split at each change", {{3, 0x1}, {5, 0x3F}}, {{5, 48000}}, true, true, {2, 2, 1}, 0, ""},
        {"a single odd frame is damage", {{2, 0x1}, {3, 0x6}}, {}, false, true, {5}, 1, ""},
        {"a single odd rate is damage", {}, {{2, 8000}, {3, 44100}}, false, true, {5}, 1, ""},
        {"a change in the last frame", {{5, 0x1}}, {}, true, true, {4, 1}, 0, ""},
        {"an odd first frame is damage", {{1, 0x1}, {2, 0x6}}, {}, false, true, {5}, 1, ""},
        {"an odd first rate is damage", {}, {{1, 8000}, {2, 44100}}, false, true, {5}, 1, ""},
        // Frame 2 matches neither frame 1 nor frame 3: silence; the change is at frame 3.
        {"an odd frame at a change", {{3, 0x1}, {4, 0x6}}, {{4, 22050}}, true, true, {3, 2}, 1, ""},
        {"an odd frame before a change, no split", {{3, 0x1}, {4, 0x6}}, {{4, 22050}}, false, false, {3}, 1,
         "at byte 39 (frame 3) from 44100 Hz, 2 channels (L R) to 22050 Hz"},
    };
    for (const Case &c : cases) {
        g = Fake{};
        g.maskAt = c.maskAt;
        g.rateAt = c.rateAt;
        host::DecodeOptions o;
        o.split = c.split;
        std::vector<size_t> sunkPerSegment;
        o.sink = [&](const int32_t *, size_t frames, const host::DecodeResult &res) {
            EXPECT_EQ(frames, 1024u);
            sunkPerSegment.resize(res.segments.size());
            ++sunkPerSegment.back();
            return true;
        };
        // The headers carry the rates too: frame f has the rate of call f + 1's report.
        std::vector<int> sfi;
        // Stays at the last rate seen, as rateAt does: an entry at call 3 sets the index from
        // frame 2 on.
        int index = 4;
        for (size_t f = 0; f < 5; ++f) {
            if (c.rateAt.count(f + 1)) index = sfiOf(c.rateAt.at(f + 1));
            sfi.push_back(index);
        }
        const host::DecodeResult r = host::decodeStream(adts({11, 22, 33, 44, 55}, 6, sfi), o, kFake);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        std::vector<uint32_t> frames;
        for (const host::OutputSegment &seg : r.segments) frames.push_back(seg.frames);
        EXPECT_EQ(frames, c.segmentFrames) << c.name;
        EXPECT_EQ(sunkPerSegment, std::vector<size_t>(c.segmentFrames.begin(), c.segmentFrames.end())) << c.name;
        EXPECT_EQ(r.silencedFrames, c.silenced) << c.name;
        EXPECT_EQ(r.formatGlitches, c.silenced) << c.name;
    }
}

TEST_F(DecodeLoop, TheRateOfAFrameIsTheRateOfItsHeader) {
    // Frames 0-1 at 44.1 kHz, 2-3 at 48 kHz; the report of the call that
    // outputs frame 1 already gives the rate of the frame it decoded (48 kHz).
    g.rateAt = {{2, 48000}};
    host::DecodeOptions o;
    o.split = true;
    const host::DecodeResult r = host::decodeStream(adts({11, 22, 33, 44}, 6, {4, 4, 3, 3}), o, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.segments.size(), 2u);
    // The report for frame 1 says 48000, which would end the first segment after one frame; the
    // header index 4 of frame 1 gives the count of two.
    EXPECT_EQ(r.segments[0].frames, 2u);
    EXPECT_EQ(r.segments[0].sampleRate, 44100);
    EXPECT_EQ(r.segments[1].frames, 2u);
    EXPECT_EQ(r.segments[1].sampleRate, 48000);
    EXPECT_EQ(r.silencedFrames, 0u);
}

TEST_F(DecodeLoop, SplitSegmentsCarryTheirFormatAndSamples) {
    g.maskAt = {{3, 0x3F}};
    g.rateAt = {{3, 48000}};
    host::DecodeOptions o;
    o.split = true;
    const host::DecodeResult r = host::decodeStream(adts({11, 22, 33, 44}, 6, {4, 4, 3, 3}), o, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[0].sampleRate, 44100);
    EXPECT_EQ(r.segments[0].channelIndices, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.segments[0].inputOffset, 0u);
    EXPECT_EQ(r.segments[1].sampleRate, 48000);
    EXPECT_EQ(r.segments[1].channelIndices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(r.segments[1].inputOffset, 26u);
    EXPECT_EQ(r.sampleRate, 48000);
    EXPECT_EQ(r.channels, 6);
    // Two stereo frames, then two of six channels: 16 * marker + index.
    ASSERT_EQ(r.pcm.size(), 2u * 1024 * 2 + 2u * 1024 * 6);
    EXPECT_EQ(r.pcm[0], 16 * 11 + 1);
    EXPECT_EQ(r.pcm[1024 * 2 + 1], 16 * 22 + 2);
    // The second segment starts after 2 frames of 1024 stereo pairs, at sample 4096; the step
    // between frames is 6 * 1024 from there.
    const size_t six = 2 * 1024 * 2;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r.pcm[six + static_cast<size_t>(k)], 16 * 33 + k) << k;
    EXPECT_EQ(r.pcm[six + 1024 * 6 + 5], 16 * 44 + 5);
}

TEST_F(DecodeLoop, DownmixComesBeforeTheFormatComparison) {
    // 5.1, then stereo from call 3: both are stereo after the downmix.
    g.mask = 0x3F;
    g.maskAt = {{3, 0x6}};
    host::DecodeOptions o;
    o.downmix = true;
    const host::DecodeResult r = host::decodeStream(adts({11, 22, 33, 44}), o, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    // Compared before the downmix, the move from 0x3F to 0x6 at frame 2 would stop the decoding,
    // as split is off.
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.channelIndices, (std::vector<int>{1, 2}));
    ASSERT_EQ(r.pcm.size(), 4u * 1024 * 2);
    // Frame 0 of marker 11: C 176, L 177, R 178, Ls 179, Rs 180, LFE 181:
    // L' = 177 + 0.7071 * (176 + 179) = 428.02, R' = 178 + 0.7071 * (176 + 180) = 429.73.
    EXPECT_EQ(marker(r, 0, 0), 428);
    EXPECT_EQ(marker(r, 0, 1), 430);
    EXPECT_EQ(marker(r, 2, 0), 16 * 33 + 1);  // stereo passes through
    EXPECT_EQ(marker(r, 2, 1), 16 * 33 + 2);
}

TEST_F(DecodeLoop, DownmixTakesTheMatrixMixdownOfAnInBandProgramConfig) {
    // Channel configuration 0; the block opens with a program_config_element:
    // C, L R, Ls Rs, LFE, matrix_mixdown_idx 3 (A = 0: surrounds left out).
    BitWriter w;
    // Element id 5, tag 0, profile 1, index 4, then the counts: two front, no side, one back, one
    // LFE. The first eight bits are 1010 0000, which makes the marker 0xA0 = 160 and the samples
    // 16 * 160 + channel index.
    w.put(5, 3).put(0, 4).put(1, 2).put(4, 4).put(2, 4).put(0, 4).put(1, 4).put(1, 2).put(0, 3).put(0, 4);
    w.put(0, 1).put(0, 1).put(1, 1).put(3, 2).put(0, 1);
    w.put(0, 1).put(0, 4).put(1, 1).put(0, 4).put(1, 1).put(1, 4).put(0, 4).align().put(0, 8);
    AdtsSpec frame;
    frame.channelConfig = 0;
    frame.blocks = {w.bytes(0)};
    std::vector<uint8_t> s = makeAdtsFrame(frame);
    append(s, makeAdtsFrame(frame));
    g.mask = 0x3F;
    host::DecodeOptions o;
    o.downmix = true;
    const host::DecodeResult r = host::decodeStream(s, o, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.matrixMixdown.present, 1);
    EXPECT_EQ(r.matrixMixdown.elementNumber, 3);
    // Marker 0xA0 (the block's first byte): C 2560, L 2561, R 2562, Ls 2563, Rs 2564.
    // A = 0: g = 1 / (1 + 1/sqrt(2)) = 0.58579; L' = 0.58579 * 2561 + 0.41421 * 2560 = 2560.59,
    // R' = 0.58579 * 2562 + 0.41421 * 2560 = 2561.17 (the default gains would give 6184 and 6187).
    EXPECT_EQ(marker(r, 0, 0), 2561);
    EXPECT_EQ(marker(r, 0, 1), 2561);
}

TEST_F(DecodeLoop, FramesBeforeTheFirstChannelsBecomeSilence) {
    g.mask = 0;
    // Call 1 reports no channels, so the layout isn't known until call 2 brings mono. Frame 0 is
    // then filled in with one channel of zeros, which keeps the output at three frames.
    g.maskAt = {{2, 0x1}};
    const host::DecodeResult r = host::decodeStream(adts({11, 22, 33}), host::DecodeOptions{}, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.channelIndices, std::vector<int>{0});
    ASSERT_EQ(r.pcm.size(), 3u * 1024);
    EXPECT_EQ(marker(r, 0, 0), 0);
    EXPECT_EQ(r.silencedFrames, 1u);
    EXPECT_EQ(marker(r, 1, 0), 16 * 22);
    EXPECT_EQ(marker(r, 2, 0), 16 * 33);
}

TEST_F(DecodeLoop, AdifBlocksAreLocatedByConsumedBits) {
    BitWriter w;
    // The magic, three zero flags, bitstream type 1 (variable rate, so no buffer fullness field
    // follows), a 23-bit rate and a count field of 0, which means one program config.
    w.put('A', 8).put('D', 8).put('I', 8).put('F', 8).put(0, 3).put(1, 1).put(64000, 23).put(0, 4);
    // One config: LC, index 4, one front pair.
    w.put(0, 4).put(1, 2).put(4, 4).put(1, 4).put(0, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4);
    w.put(0, 3).put(1, 1).put(0, 4).align().put(0, 8).align();
    std::vector<uint8_t> s = w.bytes(0);
    const size_t header = s.size();
    // Three blocks of 5, 3 and 4 bytes whose second byte is their own length, which lengthAt = 1
    // turns into consumed bits.
    append(s, {0x41, 5, 0, 0, 0, 0x42, 3, 0, 0x43, 4, 0, 0});
    g.lengthAt = 1;
    for (bool drop : {false, true}) {
        g = Fake{};
        g.lengthAt = 1;
        host::DecodeOptions o;
        if (drop) o.dropFrames = {1};
        const host::DecodeResult r = host::decodeStream(s, o, kFake);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.adif);
        EXPECT_EQ(r.frames, 3u);
        const std::vector<Call> calls = g.mainCalls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].first, 0x41);
        EXPECT_EQ(calls[1].lost, drop);
        if (!drop) {
            EXPECT_EQ(calls[1].first, 0x42);
        }
        // With the middle block dropped its main call consumes nothing, yet the third must still
        // be found, so its start has to be worked out apart from that call.
        EXPECT_EQ(calls[2].first, 0x43);
        // An ADIF block carries no length: the decoder is given all bytes left, 12, then 12 - 5 =
        // 7, then 7 - 3 = 4.
        EXPECT_EQ(calls[0].frameLength, 12);
        EXPECT_EQ(calls[1].frameLength, 7);
        EXPECT_EQ(calls[2].frameLength, 4);
        EXPECT_EQ(calls[0].numProgramConfigs, 1);
        EXPECT_EQ(header + 12, s.size());
    }
}

TEST_F(DecodeLoop, AdtsMultiBlockFrameWithoutCrc) {
    AdtsSpec frame;
    // Blocks of 2, 3 and 2 bytes. Without CRC the header gives no block positions, so each start
    // follows from the bits consumed before it, and frameLength is what is left of the frame: 7,
    // 5, 2.
    frame.blocks = {{0x51, 2}, {0x52, 3, 0}, {0x53, 2}};
    std::vector<uint8_t> s = makeAdtsFrame(frame);
    append(s, makeAdtsFrame(frame));
    g.lengthAt = 1;
    const host::DecodeResult r = host::decodeStream(s, host::DecodeOptions{}, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, 6u);
    const std::vector<Call> calls = g.mainCalls();
    ASSERT_EQ(calls.size(), 7u);
    const uint8_t first[] = {0x51, 0x52, 0x53};
    const int32_t left[] = {7, 5, 2};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].first, first[i % 3]) << i;
        EXPECT_EQ(calls[i].frameLength, left[i % 3]) << i;
    }
}

TEST_F(DecodeLoop, RandomLossIsReproducible) {
    const std::vector<uint8_t> s = adts(std::vector<uint8_t>(40, 9));
    auto pattern = [&](double rate, uint32_t seed) {
        g = Fake{};
        host::DecodeOptions o;
        o.lossRate = rate;
        o.seed = seed;
        const host::DecodeResult r = host::decodeStream(s, o, kFake);
        EXPECT_TRUE(r.ok);
        std::vector<bool> lost;
        for (const Call &c : g.mainCalls()) lost.push_back(c.lost);
        lost.pop_back();  // the flush
        EXPECT_EQ(static_cast<size_t>(std::count(lost.begin(), lost.end(), true)), r.concealedFrames);
        return lost;
    };
    const std::vector<bool> a = pattern(0.3, 7);
    EXPECT_EQ(a, pattern(0.3, 7));
    EXPECT_NE(a, pattern(0.3, 8));
    const size_t n = static_cast<size_t>(std::count(a.begin(), a.end(), true));
    EXPECT_GT(n, 2u);
    EXPECT_LT(n, 30u);
    // The ends of the range are exact: rate 0 loses nothing and rate 1 loses every frame.
    EXPECT_EQ(pattern(0.0, 7), std::vector<bool>(40, false));
    EXPECT_EQ(pattern(1.0, 7), std::vector<bool>(40, true));
}

TEST_F(DecodeLoop, StreamProblems) {
    // Truncated last frame: the complete frames are decoded, then the error.
    std::vector<uint8_t> s = adts({11, 22, 33});
    // Frame 2 starts at byte 26 and keeps 10 of its 13 bytes.
    s.erase(s.end() - 3, s.end());
    host::DecodeResult r = host::decodeStream(s, host::DecodeOptions{}, kFake);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("truncated ADTS frame at byte 26"), std::string::npos) << r.error;
    EXPECT_EQ(r.pcm.size(), 2u * 1024 * 2);

    // A frame header turned non-LC in the middle: that frame is concealed.
    g = Fake{};
    s = adts({11, 22, 33});
    s[13 + 2] &= 0x3F;  // profile 0 in frame 1
    r = host::decodeStream(s, host::DecodeOptions{}, kFake);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.badFrames, 1u);
    EXPECT_EQ(r.damagedHeaders, 1u);
    // The frame is passed on as lost rather than skipped, which keeps the output as long as the
    // input.
    EXPECT_TRUE(g.mainCalls()[1].lost);

    g = Fake{};
    host::DecodeOptions o;
    o.bits = 20;
    r = host::decodeStream(adts({1}), o, kFake);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("20"), std::string::npos);
    EXPECT_TRUE(g.calls.empty());

    r = host::decodeStream(std::vector<uint8_t>(64, 0), host::DecodeOptions{}, kFake);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("sync"), std::string::npos);
}
