// SPDX-License-Identifier: BSD-2-Clause
// The SBR payloads of the committed HE-AAC streams, captured by the library
// in SBR mode, read by the payload reader: every payload of every frame
// reads cleanly once the first header has come, with the stream's layout
// and plausible header values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sbr/payload_reader.h"
#include "support/decoder_setup.h"
#include "support/stream_decoder.h"

using namespace aacd::sbr;

namespace {

constexpr int32_t kCoreRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

struct StreamCase {
    const char *file;
    int outputRate;
    int elementChannels;  // 1: single channel element, 2: channel pair
    bool ps;              // parametric stereo in the extended data
};

struct StreamSummary {
    int frames = 0, payloads = 0, headers = 0, resets = 0, ok = 0, noHeader = 0, damaged = 0, withPs = 0, coupled = 0;
    int firstOkFrame = -1, lastNoHeaderFrame = -1;
    // Balance values of coupled frames: per amplitude resolution of the
    // envelopes, and of the noise floors, how often each value came.
    std::map<int, int> balance[2], noiseBalance;
    SbrReaderState state;
};

StreamSummary readStream(const StreamCase &c) {
    StreamSummary s;
    resetReader(s.state);
    const std::vector<testsupport::AdtsBlock> blocks =
        testsupport::adtsBlocks(testsupport::readVector(std::string("he-aac/") + c.file));
    testsupport::OpenDecoder dec(24);
    EXPECT_EQ(dec.initStatus, AACD_OK);
    testsupport::SbrLinkBuffers link;
    link.attach(dec.setup);
    dec.setup.checkFrameLength = 1;
    std::vector<int32_t> output(testsupport::kOutputWords);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const testsupport::AdtsBlock &b = blocks[k];
        dec.header.samplingFrequencyIndex = b.samplingFrequencyIndex;
        dec.header.channelConfig = b.channelConfig;
        dec.header.frameLength = static_cast<int32_t>(b.bytes.size());
        std::vector<uint8_t> input(b.bytes.size() + 4, 0);
        std::copy(b.bytes.begin(), b.bytes.end(), input.begin());
        AACD_FrameReport report{};
        EXPECT_EQ(aacd_decode_frame(&dec.setup, &report, output.data(), input.data(), nullptr), AACD_OK) << k;
        EXPECT_EQ(2 * kCoreRates[b.samplingFrequencyIndex], c.outputRate);
        if (k == 0) continue;  // the first call outputs no frame
        ++s.frames;
        const AACD_SbrPayloadBuffer &p = *dec.setup.sbrLink.payloads;
        for (int i = 0; i < p.count; ++i) {
            const AACD_SbrPayload &e = p.entries[i];
            ++s.payloads;
            EXPECT_EQ(e.elementId, c.elementChannels - 1) << c.file;
            SbrFrame frame;
            bool changed = false;
            const PayloadResult r = readSbrPayload(e, c.elementChannels, c.outputRate, s.state, frame, changed);
            // bs_header_flag: the first bit, or the one after the 10 CRC bits.
            s.headers += e.extensionType == 14 ? (e.data[1] >> 1) & 1 : (e.data[0] >> 3) & 1;
            if (r == PayloadResult::kOk) {
                ++s.ok;
                s.resets += changed;
                if (s.firstOkFrame < 0) s.firstOkFrame = s.frames;
                s.withPs += frame.psBits > 0;
                s.coupled += frame.coupling;
                if (frame.coupling) {
                    const SbrGrid &g = frame.ch[0].grid;
                    for (int l = 0; l < g.numEnvelopes; ++l)
                        for (int b = 0; b < s.state.tables.numBands[g.freqRes[l]]; ++b)
                            ++s.balance[g.ampRes][frame.ch[1].envelope[l][b]];
                    for (int l = 0; l < g.numNoiseEnvelopes; ++l)
                        for (int b = 0; b < s.state.tables.numNoise; ++b) ++s.noiseBalance[frame.ch[1].noise[l][b]];
                }
            } else if (r == PayloadResult::kNoHeader) {
                ++s.noHeader;
                s.lastNoHeaderFrame = s.frames;
            } else {
                ++s.damaged;
                ADD_FAILURE() << c.file << ": payload of output frame " << s.frames << " damaged";
            }
        }
    }
    return s;
}

int mostFrequent(const std::map<int, int> &m) {
    int best = -1, count = 0;
    for (const auto &[v, n] : m)
        if (n > count) best = v, count = n;
    return best;
}

} // namespace

TEST(SbrPayloadStreams, EveryPayloadReads) {
    const StreamCase cases[] = {
        {"he1_mono44_24.aac", 44100, 1, false}, {"he1_mono48_32.aac", 48000, 1, false},
        {"he1_st32_20.aac", 32000, 2, false},   {"he1_st44_48.aac", 44100, 2, false},
        {"he1_st44_64.aac", 44100, 2, false},   {"he1_st48_48.aac", 48000, 2, false},
        {"he2_st32_16.aac", 32000, 1, true},    {"he2_st44_32.aac", 44100, 1, true},
        {"he2_st44_40.aac", 44100, 1, true},    {"he2_st48_24.aac", 48000, 1, true},
    };
    for (const StreamCase &c : cases) {
        const StreamSummary s = readStream(c);
        std::printf("%s: %d frames, %d payloads, %d headers, %d ok, %d before the first header, %d with PS, %d coupled; "
                    "k0 %d k2 %d kx %d, %d high bands, %d noise bands, %d limiter bands, %d patches\n",
                    c.file, s.frames, s.payloads, s.headers, s.ok, s.noHeader, s.withPs, s.coupled, s.state.tables.k0,
                    s.state.tables.k2, s.state.tables.kx, s.state.tables.numBands[1], s.state.tables.numNoise,
                    s.state.tables.numLimiter, s.state.tables.numPatches);
        // 12-20 s of audio: hundreds of frames, one payload each.
        EXPECT_GT(s.frames, 150) << c.file;
        EXPECT_EQ(s.resets, 1) << c.file << ": the headers repeat the first one";
        EXPECT_EQ(s.payloads, s.frames) << c.file;
        EXPECT_GT(s.headers, 0) << c.file;
        EXPECT_EQ(s.damaged, 0) << c.file;
        EXPECT_EQ(s.ok + s.noHeader, s.payloads) << c.file;
        EXPECT_LT(s.lastNoHeaderFrame, s.firstOkFrame) << c.file << ": kNoHeader only before the first header";
        if (c.ps) EXPECT_GT(s.withPs, s.ok / 2) << c.file;
        else EXPECT_EQ(s.withPs, 0) << c.file;
        // The SBR range: it starts in the core's band and ends between 9 kHz and the Nyquist rate.
        const SbrFreqTables &t = s.state.tables;
        EXPECT_GE(t.kx * c.outputRate / 128, 3000) << c.file;
        EXPECT_GE(t.k2 * c.outputRate / 128, 9000) << c.file;
        EXPECT_GT(t.numPatches, 0) << c.file;
        // Music is mostly near the centre: in coupled frames the balance values
        // gather at the pan offset of the dequantisation (24 at 1.5 dB, 12 at
        // 3.0 dB, 12 for noise floors), which holds only with the balance's
        // coded steps counted twice.
        if (c.elementChannels == 2) {
            EXPECT_GT(s.coupled, 0) << c.file;
            for (int a = 0; a < 2; ++a) {
                if (!s.balance[a].empty()) {
                    EXPECT_EQ(mostFrequent(s.balance[a]), a ? 12 : 24) << c.file << " " << a;
                }
            }
            EXPECT_EQ(mostFrequent(s.noiseBalance), 12) << c.file;
        }
    }
}

// The stop frequency of he1_st32_20: band 36 of 64 at 32 kHz, an edge of
// 36 * 16000 / 64 = 9000 Hz (the reference decoder's edge).
TEST(SbrPayloadStreams, StopBandOfThe32kStream) {
    const StreamSummary s = readStream({"he1_st32_20.aac", 32000, 2, false});
    EXPECT_EQ(s.state.tables.k2, 36);
    EXPECT_EQ(s.state.tables.k2 * 16000 / 64, 9000);
}
