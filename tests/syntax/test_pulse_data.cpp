// SPDX-License-Identifier: BSD-2-Clause
// Pulse data added to the quantised lines of a whole channel, its failures,
// and gain control (refused) after it.
#include <gtest/gtest.h>

#include "side_info_fixture.h"

namespace {

TEST(Pulses, AddedToQuantisedLines) {
    const int32_t values[4] = {0, 1, -1, 1};
    BitWriter bw;
    putSmallLongChannel(bw);
    bw.put(1, 1).put(2, 2).put(0, 6);              // three pulses from band 0
    bw.put(0, 5).put(3, 4).put(1, 5).put(5, 4).put(1, 5).put(7, 4);
    bw.put(0, 1).put(0, 1);                        // no TNS, no gain control
    putSpectral(bw, 1, values, 4);
    Channel ch(3);
    ASSERT_EQ(ch.decode(bw.bytes()), 0);
    EXPECT_EQ(ch.bits, bw.bits());
    EXPECT_EQ(ch.q[0], -3);  // a zero line becomes -amp
    EXPECT_EQ(ch.q[1], 6);
    EXPECT_EQ(ch.q[2], -8);
    EXPECT_EQ(ch.q[3], 1);
    for (int i = 4; i < 1024; ++i) ASSERT_EQ(ch.q[i], 0);
    EXPECT_EQ(ch.sf[0], 100);
}

TEST(Pulses, Failures) {
    struct Case { const char *what; int sfi; std::vector<std::pair<uint32_t, int>> fields; int status; uint32_t extra; };
    const Case cases[] = {
        {"start band 49 of 49", 3, {{0, 2}, {49, 6}}, OMX_Sts_PulseOutOfRange, 8},
        {"start band 40 of 40", 11, {{0, 2}, {40, 6}}, OMX_Sts_PulseOutOfRange, 8},
        // band 48 starts at 928: 928 + 31 + 31 + 31 = 1021, + 3 = 1024
        {"line 1024", 3, {{3, 2}, {48, 6}, {31, 5}, {1, 4}, {31, 5}, {1, 4}, {31, 5}, {1, 4}, {3, 5}, {1, 4}},
         OMX_Sts_PulseOutOfRange, 44},
    };
    for (const Case &c : cases) {
        BitWriter bw;
        putSmallLongChannel(bw);
        // The position just after the pulse flag, so extra counts pulse fields alone: 2 + 6 = 8
        // bits when the start band is refused before any pulse is read, and 8 + 4 x (5 + 4) = 44
        // when all four pulses have been read.
        const uint32_t before = static_cast<uint32_t>(bw.bits()) + 1;
        bw.put(1, 1);
        for (auto f : c.fields) bw.put(f.first, f.second);
        bw.put(0, 32);
        Channel ch(c.sfi);
        EXPECT_EQ(ch.decode(bw.bytes()), c.status) << c.what;
        EXPECT_EQ(ch.bits, before + c.extra) << c.what;
    }
    // 928 + 31 + 31 + 31 + 2 = 1023 is the last line a pulse may reach.
    BitWriter ok;
    const int32_t values[4] = {0, 0, 0, 0};
    putSmallLongChannel(ok);
    ok.put(1, 1).put(3, 2).put(48, 6).put(31, 5).put(1, 4).put(31, 5).put(1, 4).put(31, 5).put(1, 4).put(2, 5).put(9, 4);
    ok.put(0, 2);
    putSpectral(ok, 1, values, 4);
    Channel ch(3);
    ASSERT_EQ(ch.decode(ok.bytes()), 0);
    EXPECT_EQ(ch.q[1023], -9);
    EXPECT_EQ(ch.q[928 + 31], -1);
}

TEST(Pulses, ShortWindowFailsAfterTheFlag) {
    BitWriter bw;
    bw.put(100, 8);
    // Mask 127 joins all eight windows into one group, so the single section below covers the
    // channel.
    putIcsShort(bw, 1, 127);
    bw.put(0, 4).put(1, 3);  // one zero section
    bw.put(1, 1);
    bw.put(0xFFFFFFFF, 32);
    Channel ch(3);
    EXPECT_EQ(ch.decode(bw.bytes()), OMX_Sts_InvalidCombination);
    // The 32 ones stay unread: the flag and the window type are enough to refuse the channel.
    EXPECT_EQ(ch.bits, bw.bits() - 32);
}

TEST(GainControl, Rejected) {
    BitWriter bw;
    putSmallLongChannel(bw);
    // No pulses, no TNS, then the gain control flag set; decoding must stop right after this bit.
    bw.put(0, 1).put(0, 1).put(1, 1);
    bw.put(0xFFFFFFFF, 32);
    Channel ch(3);
    EXPECT_EQ(ch.decode(bw.bytes()), OMX_Sts_GainControlPresent);
    EXPECT_EQ(ch.bits, bw.bits() - 32);
}

} // namespace
