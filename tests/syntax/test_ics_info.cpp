// SPDX-License-Identifier: BSD-2-Clause
// ics_info on hand-built bitstreams: window grouping, the max_sfb limit,
// prediction and LTP records by object type.
#include <gtest/gtest.h>

#include "side_info_fixture.h"

namespace {

// Checks how the 7-bit grouping mask is turned into group lengths, and the channel fields that are
// set for short windows.
TEST(IcsInfo, GroupingFromMask) {
    struct Case { int mask; std::vector<int> groups; };
    // The mask's highest bit belongs to window 1, and a 0 starts a new group. 90 is 1011010:
    // window 1 joins window 0, windows 2, 5 and 7 start groups, giving lengths 2, 3, 2 and 1.
    const Case cases[] = {{0, {1, 1, 1, 1, 1, 1, 1, 1}}, {127, {8}}, {90, {2, 3, 2, 1}}, {111, {3, 5}}, {103, {3, 1, 4}}, {64, {2, 1, 1, 1, 1, 1, 1}}};
    for (const Case &c : cases) {
        BitWriter bw;
        putIcsShort(bw, 11, c.mask);
        const std::vector<uint8_t> bytes = bw.bytes();
        AACD_BitReader br = readerOf(bytes);
        OMXAACIcsInfo ics{};
        OMXAACChanInfo ci{};
        ci.sampling_frequency_index = 8;
        ASSERT_EQ(armACAAC_DecodeIcsInfoData(br, 0, 2, 0, &ci, &ics, nullptr), 0);
        // 1 reserved bit, 2 for the window sequence, 1 for the window shape, 4 for max_sfb and 7
        // for the grouping mask.
        EXPECT_EQ(br.pos, 15u);
        EXPECT_EQ(ics.window_sequence, kEightShort);
        EXPECT_EQ(ics.max_sfb, 11);
        EXPECT_EQ(ics.scale_factor_grouping, c.mask);
        ASSERT_EQ(ics.num_window_groups, static_cast<int>(c.groups.size())) << c.mask;
        for (size_t g = 0; g < c.groups.size(); ++g) EXPECT_EQ(ics.window_group_length[g], c.groups[g]) << c.mask;
        EXPECT_EQ(ci.window_length, 128);
        EXPECT_EQ(ci.num_windows, 8);
        EXPECT_EQ(ci.num_swb, 15);
    }
}

TEST(IcsInfo, LongMaxSfbAbove51FailsAfterTenBits) {
    // Covers the largest accepted value and every larger one the 6-bit field can hold.
    for (int maxSfb = 51; maxSfb <= 63; ++maxSfb) {
        BitWriter bw;
        putIcsLong(bw, maxSfb);
        const std::vector<uint8_t> bytes = bw.bytes();
        AACD_BitReader br = readerOf(bytes);
        OMXAACIcsInfo ics{};
        OMXAACChanInfo ci{};
        // Index 5 is the rate with 51 long bands, so max_sfb 51 is still a real band count here.
        ci.sampling_frequency_index = 5;
        const int st = armACAAC_DecodeIcsInfoData(br, 0, 2, 0, &ci, &ics, nullptr);
        if (maxSfb == 51) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(br.pos, 11u);
            EXPECT_EQ(ci.num_swb, 51);
            EXPECT_EQ(ci.window_length, 1024);
            EXPECT_EQ(ics.num_window_groups, 1);
            EXPECT_EQ(ics.window_group_length[0], 1);
        } else {
            EXPECT_EQ(st, OMX_Sts_BandOutOfRange) << maxSfb;
            // The error comes straight after max_sfb (1 + 2 + 1 + 6 bits), before the prediction
            // flag is read.
            EXPECT_EQ(br.pos, 10u) << maxSfb;
        }
    }
}

TEST(IcsInfo, PredictionFlagsForObjectTypeOne) {
    // max_sfb 45, limit 40: reset with group number, then 40 flags.
    BitWriter bw;
    bw.put(0, 1).put(kOnlyLong, 2).put(0, 1).put(45, 6).put(1, 1);
    // The reset flag, then the group number in 5 bits. With the 40 band flags that makes the 46
    // bits added to the 11 of the common part.
    bw.put(1, 1).put(21, 5);
    for (int b = 0; b < 40; ++b) bw.put(b % 3 == 0, 1);
    // These ones lie where flags for bands 40 to 44 would be. If the limit of 40 were not applied,
    // prediction_used[40] would become 1 and the position would be too far on.
    bw.put(0xFFFF, 16);
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_BitReader br = readerOf(bytes);
    OMXAACIcsInfo ics{};
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br, 0, 1, 40, nullptr, &ics, nullptr), 0);
    EXPECT_EQ(br.pos, 11u + 6 + 40);
    EXPECT_EQ(ics.predictor_reset, 1);
    EXPECT_EQ(ics.predictor_reset_group_number, 21);
    for (int b = 0; b < 40; ++b) EXPECT_EQ(ics.prediction_used[b], b % 3 == 0) << b;
    EXPECT_EQ(ics.prediction_used[40], 0);

    // Object type 2: the flag is only stored; nothing more is read.
    AACD_BitReader br2 = readerOf(bytes);
    OMXAACIcsInfo ics2{};
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br2, 0, 2, 40, nullptr, &ics2, nullptr), 0);
    EXPECT_EQ(br2.pos, 11u);
    EXPECT_EQ(ics2.predictor_data_present, 1);
}

TEST(IcsInfo, LtpRecordsForObjectTypeFour) {
    // max_sfb 45: LTP flags for min(45, 40) bands; with common_window 1 a
    // second record follows.
    BitWriter bw;
    bw.put(0, 1).put(kOnlyLong, 2).put(0, 1).put(45, 6).put(1, 1);
    // One record is a present flag, an 11-bit lag, a 3-bit coefficient index and 40 band flags, 55
    // bits in all. The two records use different values so that a swap between them is noticed.
    bw.put(1, 1).put(1500, 11).put(5, 3);
    for (int b = 0; b < 40; ++b) bw.put(b & 1, 1);
    bw.put(1, 1).put(77, 11).put(2, 3);
    for (int b = 0; b < 40; ++b) bw.put(1, 1);
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_LtpInfo a{}, b{};
    AACD_LtpInfo *both[2] = {&a, &b};
    AACD_BitReader br = readerOf(bytes);
    OMXAACIcsInfo ics{};
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br, 1, 4, 0, nullptr, &ics, both), 0);
    EXPECT_EQ(br.pos, bw.bits());
    EXPECT_EQ(a.ltp_data_present, 1);
    EXPECT_EQ(a.ltp_lag, 1500);
    EXPECT_EQ(a.ltp_coef, 5);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(a.ltp_long_used[k], k & 1);
    EXPECT_EQ(b.ltp_lag, 77);
    EXPECT_EQ(b.ltp_coef, 2);
    EXPECT_EQ(b.ltp_long_used[39], 1);

    // Without common window only the first record is read.
    AACD_BitReader br1 = readerOf(bytes);
    // Both record pointers are passed again, so it is the common_window argument of 0 that stops
    // the second read. The position is 11 + 55 = 66.
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br1, 0, 4, 0, nullptr, &ics, both), 0);
    EXPECT_EQ(br1.pos, 11u + 1 + 14 + 40);
}

} // namespace
