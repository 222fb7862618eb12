// SPDX-License-Identifier: BSD-2-Clause
// Section data on hand-built bitstreams: escaped lengths, failures, groups,
// and the band limit checked before any section is read.
#include <gtest/gtest.h>

#include "side_info_fixture.h"

namespace {

TEST(NoiselessDecode, MaxSfbAboveBandCountFailsBeforeSectionData) {
    struct Case { int sfi; bool shortW; int maxSfb; int status; };
    // Sampling index 3 has 49 long and 14 short bands, so 50 and 15 are each one too many, as are
    // 41 of 40 at index 11 and 13 of 12 at index 0.
    const Case cases[] = {{3, false, 50, OMX_Sts_BandOutOfRange}, {3, false, 49, 0},
                          {5, false, 51, 0},                      {11, false, 41, OMX_Sts_BandOutOfRange},
                          {3, true, 15, OMX_Sts_BandOutOfRange},  {0, true, 13, OMX_Sts_BandOutOfRange}};
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(100, 8);
        if (c.shortW) putIcsShort(bw, c.maxSfb, 127);
        else putIcsLong(bw, c.maxSfb);
        const uint32_t headerBits = static_cast<uint32_t>(bw.bits());
        // One zero section over all bands, then no pulses, TNS or gain control.
        bw.put(0, 4);
        // Writes the length with escapes: 50 goes out as 31, 19. Running while left >= 0 also
        // gives the closing 0 when a length is an exact multiple of the escape value.
        for (int left = c.maxSfb; left >= 0; left -= c.shortW ? 7 : 31) bw.put(static_cast<uint32_t>(std::min(left, c.shortW ? 7 : 31)), c.shortW ? 3 : 5);
        bw.put(0, 3);
        Channel ch(c.sfi);
        const int st = ch.decode(bw.bytes());
        EXPECT_EQ(st, c.status) << c.sfi << " " << c.maxSfb;
        // A refusal leaves the reader right after the window header, with the section's codebook
        // unread.
        if (st == OMX_Sts_BandOutOfRange) EXPECT_EQ(ch.bits, headerBits);
        else EXPECT_EQ(ch.bits, bw.bits());
    }
}

// Output arrays of one decoder call. cb has one entry per band, group after group; sectCb and
// sectEnd list the sections of all groups without gaps, and numSec says how many belong to each
// group. bits is taken on failure as well, so a test can check where decoding stopped.
struct Sections {
    uint8_t cb[128] = {}, sectCb[120] = {}, sectEnd[120] = {};
    int32_t numSec[8] = {}, noise = 0, intensity = 0;
    uint32_t bits = 0;
    int decode(const std::vector<uint8_t> &bytes, int32_t ws, int32_t groups, int32_t maxSfb) {
        AACD_BitReader br = readerOf(bytes);
        const int st = armACAAC_DecodeSectionData(cb, sectCb, sectEnd, numSec, ws, groups, maxSfb, br, &noise, &intensity);
        bits = br.pos;
        return st;
    }
};

TEST(SectionData, EscapedLengths) {
    struct Case { bool shortW; std::vector<uint32_t> incr; int length; };
    const Case cases[] = {{false, {31, 0}, 31}, {false, {31, 9}, 40}, {false, {30}, 30},
                          {true, {7, 0}, 7},    {true, {7, 7, 1}, 15}};
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(3, 4);
        for (uint32_t v : c.incr) bw.put(v, c.shortW ? 3 : 5);
        Sections s;
        // max_sfb equals the expected length, so one section must fill the group. The first field
        // below the escape value ends the sum: 7, 7, 1 gives 15.
        ASSERT_EQ(s.decode(bw.bytes(), c.shortW ? kEightShort : kOnlyLong, 1, c.length), 0) << c.length;
        EXPECT_EQ(s.bits, bw.bits());
        EXPECT_EQ(s.numSec[0], 1);
        EXPECT_EQ(s.sectEnd[0], c.length);
        EXPECT_EQ(s.sectCb[0], 3);
        for (int b = 0; b < c.length; ++b) EXPECT_EQ(s.cb[b], 3);
    }
}

TEST(SectionData, Failures) {
    struct Case { const char *what; bool shortW; int maxSfb; std::vector<std::pair<uint32_t, int>> fields; uint32_t bitsAtFailure; };
    // The bits at failure count whole fields: 31 + 29 = 60 fails after 4 + 5 + 5 = 14, nine 7s
    // reach 63 after 4 + 27 = 31, 6 + 6 passes max_sfb 10 after 18, and with max_sfb 2 the third
    // empty section fails after 3 x 9 = 27.
    const Case cases[] = {
        {"length 60", false, 51, {{1, 4}, {31, 5}, {29, 5}}, 14},
        // a run of escapes stops once the length reaches 60
        {"length 62", false, 51, {{1, 4}, {31, 5}, {31, 5}, {31, 5}}, 14},
        {"short length 63", true, 15, {{1, 4}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}}, 31},
        {"past max_sfb", false, 10, {{1, 4}, {6, 5}, {2, 4}, {6, 5}}, 18},
        {"too many empty sections", false, 2, {{1, 4}, {0, 5}, {1, 4}, {0, 5}, {1, 4}, {0, 5}}, 27},
    };
    for (const Case &c : cases) {
        BitWriter bw;
        for (auto f : c.fields) bw.put(f.first, f.second);
        Sections s;
        EXPECT_EQ(s.decode(bw.bytes(), c.shortW ? kEightShort : kOnlyLong, 1, c.maxSfb), 1) << c.what;
        EXPECT_EQ(s.bits, c.bitsAtFailure) << c.what;
    }
}

TEST(SectionData, GroupsFlagsAndBandCodebooks) {
    // Two groups, max_sfb 3: group 0 noise over 3 bands; group 1 intensity
    // (15) over 1 band, an empty section, then codebook 1 over 2 bands.
    BitWriter bw;
    bw.put(13, 4).put(3, 3);
    bw.put(15, 4).put(1, 3).put(9, 4).put(0, 3).put(1, 4).put(2, 3);
    Sections s;
    ASSERT_EQ(s.decode(bw.bytes(), kEightShort, 2, 3), 0);
    EXPECT_EQ(s.bits, bw.bits());
    EXPECT_EQ(s.noise, 1);
    EXPECT_EQ(s.intensity, 1);
    const uint8_t cb[6] = {13, 13, 13, 15, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.cb[i], cb[i]) << i;
    EXPECT_EQ(s.numSec[0], 1);
    EXPECT_EQ(s.numSec[1], 3);
    // Ends are band numbers within the group, so they start again in group 1. The empty section
    // repeats the end 1 and still counts in numSec.
    const uint8_t sectCb[4] = {13, 15, 9, 1}, sectEnd[4] = {3, 1, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.sectCb[i], sectCb[i]);
        EXPECT_EQ(s.sectEnd[i], sectEnd[i]);
    }
    // No section reads nothing.
    Sections none;
    // Stale counts, to show that max_sfb 0 resets numSec for both groups.
    none.numSec[0] = none.numSec[1] = 5;
    EXPECT_EQ(none.decode(bw.bytes(), kEightShort, 2, 0), 0);
    EXPECT_EQ(none.bits, 0u);
    EXPECT_EQ(none.numSec[0], 0);
    EXPECT_EQ(none.numSec[1], 0);
    EXPECT_EQ(none.noise, 0);
}

} // namespace
