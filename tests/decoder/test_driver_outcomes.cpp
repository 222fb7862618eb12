// SPDX-License-Identifier: BSD-2-Clause
// The frame driver's answers to refusals that well-formed streams cannot
// cause (every argument of the channel tools and the filterbank is bounded by
// the syntax decoders): each refusal is provoked directly, and the exported
// driver entry is checked against the one the setup calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/instance.h"
#include "decoder_fixture.h"

namespace {

std::vector<uint8_t> mono() {
    BitWriter w;
    blocks::silentSce(w);
    blocks::end(w);
    return w.bytes();
}

AACD_Instance *instanceOf(TestDecoder &d) { return static_cast<AACD_Instance *>(d.setup.instance); }

// Results of a silent long-window channel: every tool has nothing to do.
void setQuietResults(AACD_Instance *inst, int c) {
    AACD_ChannelResults &r = inst->results;
    r.windowLength[c] = 1024;
    r.numGroups[c] = 1;
    std::memset(r.groupLength[c], 0, sizeof r.groupLength[c]);
    r.groupLength[c][0] = 1;
    r.maxSfb[c] = 0;
    r.tnsPresent[c] = 0;
    r.noisePresent[c] = 0;
    r.intensityPresent[c] = 0;
}

TEST(ChannelTools, EachRefusalHasItsOutcome) {
    // 44.1 kHz: 49 long and 14 short bands.
    struct Case {
        const char *name;
        void (*provoke)(AACD_Instance *inst);
        aacd::ToolsVerdict verdict;
        int status;  // checked with kAbandon
    };
    const Case cases[] = {
        {"nothing to refuse", [](AACD_Instance *) {}, aacd::ToolsVerdict::kGoOn, AACD_OK},
        {"M/S over more bands than the rate has",
         [](AACD_Instance *inst) {
             inst->positionMsMode[inst->channelMap->entries[1].position] = 1;
             inst->chanPairElt.ms_mask_present = 2;
             inst->results.maxSfb[1] = 50;
         },
         aacd::ToolsVerdict::kAbandon, AACD_ERR_MS_STEREO},
        {"intensity stereo beyond the last long band",
         [](AACD_Instance *inst) {
             inst->results.intensityPresent[2] = 1;
             inst->results.maxSfb[2] = 52;
         },
         aacd::ToolsVerdict::kAbandon, AACD_ERR_IS_STEREO},
        {"short windows over more bands than the rate has",
         [](AACD_Instance *inst) {
             inst->results.windowLength[1] = 128;
             inst->results.groupLength[1][0] = 8;
             inst->results.maxSfb[1] = 15;
         },
         aacd::ToolsVerdict::kAbandon, AACD_ERR_DEINTERLEAVE},
        {"TNS with four filters in a long window",
         [](AACD_Instance *inst) {
             inst->results.tnsPresent[1] = 1;
             AACD_TnsRecord *t = inst->tnsRecordPtr[1];
             t->n_filt[0] = 4;
             t->coef_res[0] = 4;
         },
         aacd::ToolsVerdict::kFrameBad, AACD_OK},
    };
    for (const Case &c : cases) {
        TestDecoder d;
        d.header.channelConfig = 2;
        BitWriter w;
        blocks::silentCpe(w);
        blocks::end(w);
        ASSERT_EQ(d.decode(w), 0);
        AACD_Instance *inst = instanceOf(d);
        ASSERT_TRUE(inst->channelMap->entries[1].firstOfPair);
        ASSERT_EQ(inst->channelMap->entries[1].partner, 2);
        setQuietResults(inst, 1);
        setQuietResults(inst, 2);
        c.provoke(inst);
        const aacd::ToolsResult r = aacd::runChannelTools(inst, 1, 2);
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
        if (c.verdict == aacd::ToolsVerdict::kAbandon) {
            EXPECT_EQ(r.status, c.status) << c.name;
        }
    }
}

int refusingFilterbank(int32_t *, int32_t *, int32_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                       const void *const *) {
    return -1;
}

TEST(FrameDriver, FilterbankRefusalIsASynthesisError) {
    TestDecoder d;
    AACD_Instance *inst = instanceOf(d);
    aacd::KernelTable refusing = *inst->kernels;
    refusing.mdctInv = refusingFilterbank;
    inst->kernels = &refusing;
    EXPECT_EQ(d.decode(mono()), AACD_ERR_SYNTHESIS);
    // The block was decoded and counted; the report has its layout.
    EXPECT_EQ(d.report.frameCount, 1u);
    EXPECT_EQ(d.report.numChannels, 1);
    EXPECT_EQ(d.report.samplesPerChannel, 1024);
}

TEST(FrameDriver, SbrModeNeedsTheWholeLink) {
    // The link's decoder must be this instance and its four buffers given.
    for (int missing = 0; missing < 5; ++missing) {
        TestDecoder d;
        AACD_SbrPayloadBuffer bufs[3]{};
        std::vector<int32_t> time(6 * 2048);
        AACD_SbrLink link = {d.setup.instance, &bufs[0], time.data(), &bufs[1], &bufs[2]};
        switch (missing) {
        case 0: link.decoder = &bufs[0]; break;
        case 1: link.payloads = nullptr; break;
        case 2: link.timeSignal = nullptr; break;
        case 3: link.newPayloads = nullptr; break;
        case 4: link.heldPayloads = nullptr; break;
        }
        d.setup.sbrLink = link;
        d.setup.sbrMode = 1;
        EXPECT_EQ(d.decode(mono()), AACD_ERR_NULL_ARGUMENT) << "link field " << missing;
        EXPECT_EQ(*d.setup.frameCounter, 0u) << "link field " << missing;
    }
}

TEST(FrameDriver, ExportedDriverWritesWhereItIsTold) {
    // Decoder a goes through aacd_decode_frame; decoder b is called through
    // AACD_decoder_frame with its own places for the report values.
    TestDecoder a, b;
    a.header.headerValue = b.header.headerValue = 1234;
    const std::vector<uint8_t> block = mono();
    for (int call = 0; call < 2; ++call) {
        const int statusA = a.decode(block);
        AACD_FrameReport report;
        std::memset(&report, 0x77, sizeof report);
        int32_t headerValue = -1, numChannels = -1, samples = -1, consumed = -1;
        const int statusB = AACD_decoder_frame(b.output.data(), &report, &headerValue, &numChannels, &samples,
                                               &consumed, instanceOf(b), &b.setup.sbrLink, block.data(), nullptr,
                                               &b.header, 0);
        EXPECT_EQ(statusB, statusA);
        EXPECT_EQ(headerValue, a.report.headerValue);
        EXPECT_EQ(headerValue, 1234);
        EXPECT_EQ(numChannels, a.report.numChannels);
        EXPECT_EQ(samples, a.report.samplesPerChannel);
        EXPECT_EQ(consumed, a.report.consumedBits);
        EXPECT_EQ(report.sampleRate, a.report.sampleRate);
        EXPECT_EQ(report.sampleRate, 44100);
        // The report's own fields are not the places it was told.
        EXPECT_EQ(report.numChannels, 0x77777777);
        EXPECT_EQ(report.headerValue, 0x77777777);
        EXPECT_EQ(report.consumedBits, 0x77777777);
        EXPECT_EQ(a.output, b.output);
    }
}

} // namespace
