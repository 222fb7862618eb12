// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder_fixture.h"

namespace {

// Drives whole frame calls with blocks assembled bit by bit and checks the status, the report and
// which samples were written. A test builds its block with BitWriter, passes it to a TestDecoder
// and reads back the decoder's report, output and setup. State carries over from call to call: the
// channel map, the frame count, the length check and the SBR payloads. Several tests therefore
// decode a good mono block first, and the order of their calls matters.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Counts samples that no longer hold the fill pattern, so a decoded zero counts as written: a
// silent mono frame gives 1024, not 0.
size_t countWritten(const std::vector<int32_t> &out) {
    size_t n = 0;
    for (int32_t v : out) n += v != kUntouched;
    return n;
}

std::vector<uint8_t> endOnly() {
    BitWriter w;
    blocks::end(w);
    return w.bytes();
}

std::vector<uint8_t> mono() {
    BitWriter w;
    blocks::silentSce(w);
    blocks::end(w);
    return w.bytes();
}

TEST(FrameDriver, EndOnlyBlockConsumesOneByteAndHasNoChannels) {
    TestDecoder d;
    // Distinct fill bytes show that the call leaves both reserved areas of the report as the
    // caller had them.
    std::memset(d.report.reserved16, 0x11, sizeof d.report.reserved16);
    std::memset(d.report.reserved152, 0x22, sizeof d.report.reserved152);
    EXPECT_EQ(d.decode(endOnly()), 0);
    EXPECT_EQ(d.report.consumedBits, 8);
    EXPECT_EQ(d.report.numChannels, 0);
    EXPECT_EQ(d.report.samplesPerChannel, 1024);
    EXPECT_EQ(d.report.sampleRate, 44100);
    EXPECT_EQ(d.report.frameCount, 1u);
    EXPECT_EQ(countWritten(d.output), 0u);
    for (uint8_t b : d.report.reserved16) EXPECT_EQ(b, 0x11);
    for (uint8_t b : d.report.reserved152) EXPECT_EQ(b, 0x22);
}

TEST(FrameDriver, SilentMonoAndStereoFramesWriteTheirChannels) {
    TestDecoder d;
    EXPECT_EQ(d.decode(mono()), 0);
    EXPECT_EQ(d.report.numChannels, 1);
    EXPECT_EQ(countWritten(d.output), 1024u);
    for (int i = 0; i < 1024; ++i) EXPECT_EQ(d.output[i], 0);

    TestDecoder s;
    BitWriter w;
    blocks::silentCpe(w);
    blocks::end(w);
    s.header.channelConfig = 2;
    EXPECT_EQ(s.decode(w), 0);
    EXPECT_EQ(s.report.numChannels, 2);
    EXPECT_EQ(countWritten(s.output), 2048u);
    auto *entries = s.setup.channelEntries;
    EXPECT_EQ(*entries[0][0], 0);  // the pair sits at indices 1 and 2
    EXPECT_EQ(*entries[1][0], 1);
    EXPECT_EQ(*entries[2][0], 1);
}

TEST(FrameDriver, CouplingElementIsRejectedAndTheFrameConcealed) {
    TestDecoder d;
    ASSERT_EQ(d.decode(mono()), 0);
    BitWriter w;
    // The 3-bit id 2 is a coupling element. The 8 consumed bits expected below are those 3 bits
    // rounded up to a whole byte.
    w.put(2, 3).put(0, 13);
    EXPECT_EQ(d.decode(w), AACD_ERR_COUPLING_ELEMENT);
    EXPECT_EQ(d.report.consumedBits, 8);
    EXPECT_EQ(d.report.numChannels, 1);  // the previous frame's channel map
    EXPECT_EQ(d.report.frameCount, 2u);
}

TEST(FrameDriver, LostFrameReadsNothingAndIsConcealed) {
    TestDecoder d;
    ASSERT_EQ(d.decode(mono()), 0);
    d.setup.frameLost = 1;
    // 0xFF opens with the 3-bit end id 7, so reading this block would report 8 consumed bits and
    // no channels instead of 0 bits and the previous mono map.
    const std::vector<uint8_t> garbage(16, 0xFF);  // would fail if it were read
    EXPECT_EQ(d.decode(garbage), 0);
    EXPECT_EQ(d.setup.frameLost, 0);
    EXPECT_EQ(d.report.consumedBits, 0);
    EXPECT_EQ(d.report.numChannels, 1);
    EXPECT_EQ(d.report.frameCount, 2u);
    EXPECT_EQ(d.decode(mono()), 0);  // and the next call decodes normally
    EXPECT_EQ(d.report.consumedBits, 32);
}

TEST(FrameDriver, BadHeaderIndexIsAConfigError) {
    TestDecoder d;
    // Index 12 has no long-band table in the decoder's copy, and the header is refused before a
    // bit is read. The rate reported is that of index 3, which initialisation put in the map.
    d.header.samplingFrequencyIndex = 12;
    EXPECT_EQ(d.decode(mono()), AACD_ERR_CONFIG);
    EXPECT_EQ(d.report.consumedBits, 0);
    EXPECT_EQ(d.report.sampleRate, 48000);  // the map keeps its index
}

TEST(FrameDriver, LengthCheckLatchesAndCutsAnOverlongBlock) {
    TestDecoder d;
    d.setup.checkFrameLength = 1;
    d.header.frameLength = 6;
    EXPECT_EQ(d.decode(mono()), 0);
    EXPECT_EQ(d.report.consumedBits, 32);
    d.setup.checkFrameLength = 0;  // stays on
    // The mono block takes 32 bits. A limit of 6 bytes (48 bits) lets it through, while 2 bytes
    // cut it at bit 16, which is the consumed count expected.
    d.header.frameLength = 2;
    EXPECT_EQ(d.decode(mono()), AACD_ERR_FRAME_LENGTH);  // concealed, and reported
    EXPECT_EQ(d.report.consumedBits, 16);
    EXPECT_EQ(d.report.numChannels, 1);
}

TEST(FrameDriver, FrameCountCountsEveryCompletedCall) {
    TestDecoder d;
    for (uint32_t n = 1; n <= 5; ++n) {
        if (n == 3) d.setup.frameLost = 1;
        // Call 3 is a lost frame and call 4 is rejected, since 0x40 starts with the bits 010, the
        // coupling id. Both must still add one to the count.
        d.decode(n == 4 ? std::vector<uint8_t>{0x40, 0, 0, 0, 0} : mono());
        EXPECT_EQ(d.report.frameCount, n);
        EXPECT_EQ(*d.setup.frameCounter, n);
    }
}

TEST(FrameDriver, DamagedBlocksNeverReadPastTheBound) {
    GuardedPage g;
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 3000; ++trial) {
        TestDecoder d(16, int(rng() % 12));
        d.setup.checkFrameLength = 1;
        d.header.channelConfig = int(rng() % 7);
        // Three calls share one decoder, so whatever a damaged block leaves in its state is
        // carried into the next call.
        for (int call = 0; call < 3; ++call) {
            const size_t len = 1 + rng() % 300;
            uint8_t *block = g.base + g.page - len - 4;  // the 4-byte margin ends at the page end
            for (size_t k = 0; k < len + 4; ++k) block[k] = uint8_t(rng());
            // Clearing the top two bits leaves an id of 0 or 1: 0xFF becomes 0x3F, whose first
            // three bits are 001, a channel pair.
            if (trial % 2) block[0] &= 0x3F;  // mostly single channel or pair elements
            d.header.frameLength = int32_t(len);
            const int st = aacd_decode_frame(&d.setup, &d.report, d.output.data(), block, nullptr);
            EXPECT_TRUE(st == 0 || st == 32 || st == 33 || st == 34 || st == 35 || st == 44 || st == 45 || st == 46) << st;
            EXPECT_LE(d.report.consumedBits, int32_t(8 * len));
        }
    }
}

TEST(FrameDriver, SbrPayloadsAreHandedOverOneCallLater) {
    TestDecoder d;
    testsupport::SbrLinkBuffers sbr(kUntouched);
    sbr.attach(d.setup);
    const AACD_SbrPayloadBuffer *bufs = sbr.payloads;
    const std::vector<int32_t> &time = sbr.timeSignal;
    d.header.channelConfig = 2;
    for (uint8_t seed : {0x10, 0x20, 0x30}) {
        BitWriter w;
        blocks::silentCpe(w);
        blocks::sbrFill(w, 5, seed);
        blocks::end(w);
        ASSERT_EQ(d.decode(w), 0);
        EXPECT_EQ(d.report.numChannels, 2);
    }
    EXPECT_EQ(countWritten(d.output), 0u);  // SBR mode writes only the time buffers
    // Each of the six channels has 2048 words in the time buffer, of which a frame fills the first
    // 1024. The pair sits at indices 1 and 2, hence the ranges from 2048 and from 4096.
    for (int i = 0; i < 6 * 2048; ++i) {
        const bool inChannel12 = (i >= 2048 && i < 3072) || (i >= 4096 && i < 5120);
        EXPECT_EQ(time[i] != kUntouched, inChannel12) << i;
    }
    auto check = [](const AACD_SbrPayloadBuffer &b, uint8_t seed) {
        // A failed ASSERT returns from the lambda only, so the checks of the other buffers still
        // run.
        ASSERT_EQ(b.count, 1);
        EXPECT_EQ(b.entries[0].elementId, 1);
        EXPECT_EQ(b.entries[0].extensionType, 13);
        EXPECT_EQ(b.entries[0].byteCount, 5);
        // The first payload byte keeps only its low four bits, because the 4-bit extension type
        // takes the other half. Seed 0x20 gives 0, then 0x21 to 0x24.
        EXPECT_EQ(b.entries[0].data[0], seed & 0xF);
        for (int k = 1; k < 5; ++k) EXPECT_EQ(b.entries[0].data[k], uint8_t(seed + k));
    };
    check(bufs[0], 0x20);  // payloads: the previous call's
    check(bufs[1], 0x30);  // newPayloads and heldPayloads: this call's
    check(bufs[2], 0x30);
}

TEST(FrameDriver, BadFrameDiscardsItsSbrPayloads) {
    TestDecoder d;
    testsupport::SbrLinkBuffers sbr;
    sbr.attach(d.setup);
    const AACD_SbrPayloadBuffer *bufs = sbr.payloads;
    BitWriter w;
    blocks::silentSce(w);
    blocks::sbrFill(w, 3, 0x40);
    // The coupling id follows the fill element, so the error comes after an SBR payload has
    // already gone by, and both buffers must still end up empty.
    w.put(2, 3);  // a coupling element makes the frame bad
    EXPECT_EQ(d.decode(w), AACD_ERR_COUPLING_ELEMENT);
    EXPECT_EQ(bufs[1].count, 0);
    EXPECT_EQ(bufs[2].count, 0);
}

} // namespace
