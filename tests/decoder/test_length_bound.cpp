// SPDX-License-Identifier: BSD-2-Clause
// The frame-length check's bound: with the check on, nothing at or beyond
// input + frameLength + 4 is read. Each block is placed so that its 4-byte
// margin ends where an unmapped page begins, and cut short so that its
// elements claim more than frameLength: real blocks of every committed
// stream, and elements whose counts reach far ahead (a data stream element
// of 510 bytes, a fill element of 269, a program configuration with a
// 255-byte comment), in normal and in SBR mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "support/stream_decoder.h"

namespace {

constexpr size_t kMargin = 4;
constexpr size_t kBlocksPerStream = 6;

// Decodes the first `length` bytes of `block` placed at the end of the
// guarded page (the margin holds 0xFF bytes).
int decodeAtPageEnd(TestDecoder &d, GuardedPage &g, const std::vector<uint8_t> &block, size_t length) {
    uint8_t *input = g.base + g.page - length - kMargin;
    std::memcpy(input, block.data(), length);
    std::memset(input + length, 0xFF, kMargin);
    d.header.frameLength = int32_t(length);
    return aacd_decode_frame(&d.setup, &d.report, d.output.data(), input, nullptr);
}

bool frameStatus(int s) {
    return s == AACD_OK || s == AACD_ERR_CHANNEL_ELEMENT || s == AACD_ERR_COUPLING_ELEMENT ||
           s == AACD_ERR_FRAME_LENGTH || s == AACD_ERR_CONFIG ||
           s == AACD_ERR_MS_STEREO || s == AACD_ERR_IS_STEREO || s == AACD_ERR_DEINTERLEAVE;
}

TEST(LengthBound, CutRealBlocksStayInsideTheBound) {
    GuardedPage g;
    const char *streams[] = {"a_speech_mono_8k",   "a_music_stereo_44k", "a_surround_3ch_32k", "b_surround_6ch_22k",
                             "b_pce_stereo_16k",   "b_clicks_stereo_24k", "c_noise_stereo_32k"};
    for (const char *name : streams) {
        const std::vector<testsupport::AdtsBlock> blocks =
            testsupport::adtsBlocks(testsupport::readVector(std::string(name) + ".aac"));
        ASSERT_GE(blocks.size(), kBlocksPerStream) << name;
        for (bool sbr : {false, true}) {
            TestDecoder d;
            d.setup.checkFrameLength = 1;
            testsupport::SbrLinkBuffers buffers;
            if (sbr) buffers.attach(d.setup);
            for (size_t k = 0; k < kBlocksPerStream; ++k) {
                const std::vector<uint8_t> &b = blocks[k].bytes;
                ASSERT_LE(b.size() + kMargin, g.page);
                d.header.samplingFrequencyIndex = blocks[k].samplingFrequencyIndex;
                d.header.channelConfig = blocks[k].channelConfig;
                for (size_t length : {b.size(), b.size() - 1, b.size() / 2, size_t(3), size_t(0)}) {
                    SCOPED_TRACE(std::string(name) + " block " + std::to_string(k) + " cut to " +
                                 std::to_string(length) + (sbr ? " (SBR mode)" : ""));
                    const int status = decodeAtPageEnd(d, g, b, length);
                    EXPECT_TRUE(frameStatus(status)) << status;
                    // A cut block is concealed, and the caller is told so.
                    if (length < b.size()) {
                        EXPECT_NE(status, AACD_OK);
                    }
                    EXPECT_LE(d.report.consumedBits, int32_t(8 * length));
                }
                // The whole block decodes as before the cuts.
                EXPECT_EQ(decodeAtPageEnd(d, g, b, b.size()), AACD_OK);
                EXPECT_EQ(d.report.consumedBits, int32_t(8 * b.size()));
            }
        }
    }
}

// Elements whose counts point far past a block of a few bytes.
std::vector<std::vector<uint8_t>> farReachingBlocks() {
    std::vector<std::vector<uint8_t>> out;
    BitWriter dse;  // data_stream_element: tag 0, aligned, count 255 + 255
    dse.put(4, 3).put(0, 4).put(1, 1).put(255, 8).put(255, 8);
    out.push_back(dse.bytes(0));
    BitWriter fil;  // fill element: count 15 + 255 escape, extension type 0
    fil.put(6, 3).put(15, 4).put(255, 8).put(0, 4);
    out.push_back(fil.bytes(0));
    BitWriter sbrFill;  // fill element with an SBR payload of 200 bytes after a single channel element
    blocks::silentSce(sbrFill);
    sbrFill.put(6, 3).put(15, 4).put(200 - 14, 8).put(13, 4);
    out.push_back(sbrFill.bytes(0));
    BitWriter pce;  // program configuration: one front SCE, a 255-byte comment
    pce.put(5, 3).put(0, 4).put(1, 2).put(4, 4);
    pce.put(1, 4).put(0, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4).put(0, 3);
    pce.put(0, 1).put(0, 4);
    pce.align();
    pce.put(255, 8);
    out.push_back(pce.bytes(0));
    return out;
}

TEST(LengthBound, FarReachingCountsStayInsideTheBound) {
    GuardedPage g;
    for (bool sbr : {false, true}) {
        TestDecoder d;
        d.setup.checkFrameLength = 1;
        testsupport::SbrLinkBuffers buffers;
        if (sbr) buffers.attach(d.setup);
        for (const std::vector<uint8_t> &b : farReachingBlocks()) {
            for (size_t length = 0; length <= b.size(); ++length) {
                SCOPED_TRACE("block of " + std::to_string(b.size()) + " bytes cut to " + std::to_string(length));
                const int status = decodeAtPageEnd(d, g, b, length);
                EXPECT_TRUE(frameStatus(status)) << status;
                EXPECT_LE(d.report.consumedBits, int32_t(8 * length));
            }
        }
    }
}

} // namespace
