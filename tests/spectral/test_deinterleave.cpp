// SPDX-License-Identifier: BSD-2-Clause
// Short-window deinterleaving: grouped order to window order for every
// sampling rate and grouping, zeroed upper bands, argument checks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "syntax/band_tables.h"

namespace {

// Grouped position of line k of band b of window `win`, written from the
// layout's definition: groups one after another, inside a group band after
// band, inside a band window after window.
int groupedIndex(const std::vector<int32_t> &groups, int maxSfb, const uint8_t *width, int win, int b, int k) {
    // Lines that one window contributes to its group, counting only the transmitted bands below
    // maxSfb.
    int bandLines = 0;
    for (int i = 0; i < maxSfb; ++i)
        bandLines += width[i];
    int start = 0, first = 0;
    size_t g = 0;
    // Skips whole groups before win. With groups 3, 2, 3 and win = 4, one step leaves start = 3 *
    // bandLines, first = 3 and g = 1, so win is the second window of its group. The lengths must
    // add up to more than win, or groups[g] is read past its end.
    while (win >= first + groups[g]) {
        start += groups[g] * bandLines;
        first += groups[g];
        ++g;
    }
    int before = 0;
    for (int i = 0; i < b; ++i)
        before += width[i];
    // Every earlier band occupies its width once per window of the group, hence the factor
    // groups[g]; then come the earlier windows' shares of band b itself.
    return start + before * groups[g] + (win - first) * width[b] + k;
}

// Builds a grouped spectrum whose values name their window-order position,
// deinterleaves it and checks every destination value.
void checkRoundTrip(int index, const std::vector<int32_t> &groups, int maxSfb) {
    const uint8_t *width = swbWidthShort[index];
    const uint16_t *offset = swbOffsetShort[index];
    // Source positions outside the transmitted bands keep -7 and the destination starts with a
    // marker, so copying a wrong position or leaving a value unwritten both fail the check.
    std::vector<int32_t> src(1024, -7), dst(1024, 0x55555555);
    for (int win = 0; win < 8; ++win)
        for (int b = 0; b < maxSfb; ++b)
            for (int k = 0; k < width[b]; ++k)
                src[groupedIndex(groups, maxSfb, width, win, b, k)] = 1000 + 128 * win + offset[b] + k;
    ASSERT_EQ(0, omxACAAC_DeinterleaveSpectrum_S32(src.data(), dst.data(), static_cast<int32_t>(groups.size()),
                                                   groups.data(), maxSfb, index, 128, numSwbShort, swbWidthShort));
    const int top = offset[maxSfb];
    for (int i = 0; i < 1024; ++i) {
        const int line = i % 128;
        ASSERT_EQ(line < top ? 1000 + i : 0, dst[i]) << "index " << index << " value " << i;
    }
}

} // namespace

TEST(Deinterleave, SingleGroupOfEightIsTheClassicWindowLayout) {
    // One group of eight: window w's band b sits at 8 * o(b) + w * width(b).
    const std::vector<int32_t> groups = {8};
    const uint8_t *width = swbWidthShort[4];
    const uint16_t *offset = swbOffsetShort[4];
    // The source holds its own indices, so a value found in the destination tells which source
    // position it was taken from.
    std::vector<int32_t> src(1024), dst(1024, -1);
    for (int i = 0; i < 1024; ++i)
        src[i] = i;
    ASSERT_EQ(0, omxACAAC_DeinterleaveSpectrum_S32(src.data(), dst.data(), 1, groups.data(), 14, 4, 128, numSwbShort,
                                                   swbWidthShort));
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < 14; ++b)
            for (int k = 0; k < width[b]; ++k)
                ASSERT_EQ(8 * offset[b] + w * width[b] + k, dst[128 * w + offset[b] + k]);
}

TEST(Deinterleave, GroupsThreeTwoThreeKeepWindowOrder) {
    checkRoundTrip(3, {3, 2, 3}, 14);
    // With 6 bands the groups are packed closer together, and the upper lines of each window must
    // come out as zero.
    checkRoundTrip(3, {3, 2, 3}, 6);
}

TEST(Deinterleave, EveryIndexAndManyGroupings) {
    std::mt19937 rng(3);
    for (int index = 0; index < 12; ++index) {
        for (int it = 0; it < 20; ++it) {
            std::vector<int32_t> groups;
            int left = 8;
            while (left > 0) {
                // Draws 1 to left, so every group has at least one window and the lengths always
                // end at exactly 8, for example 3 and then 5.
                const int len = 1 + static_cast<int>(rng() % left);
                groups.push_back(len);
                left -= len;
            }
            // The + 1 makes the full band count a possible draw, along with 0.
            checkRoundTrip(index, groups, static_cast<int>(rng() % (numSwbShort[index] + 1)));
        }
        // Eight groups of one window is the largest group count, which random draws seldom reach,
        // so it is run explicitly for each index.
        checkRoundTrip(index, {1, 1, 1, 1, 1, 1, 1, 1}, numSwbShort[index]);
    }
}

TEST(Deinterleave, MaxSfbZeroWritesAllZeros) {
    const int32_t groups[1] = {8};
    // Both buffers start at 9, so a zero can come neither from copied source data nor from an
    // untouched destination.
    std::vector<int32_t> src(1024, 9), dst(1024, 9);
    ASSERT_EQ(0, omxACAAC_DeinterleaveSpectrum_S32(src.data(), dst.data(), 1, groups, 0, 11, 128, numSwbShort,
                                                   swbWidthShort));
    for (int32_t v : dst)
        ASSERT_EQ(0, v);
}

TEST(Deinterleave, InvalidArgumentsReturn162AndWriteNothing) {
    const int32_t eight[1] = {8};
    const int32_t nine[2] = {8, 1};
    // The lengths add up to 8, so a check of the total alone would accept them; the negative
    // length has to be rejected by itself.
    const int32_t negative[2] = {9, -1};
    struct Case {
        int32_t groups;
        const int32_t *len;
        int32_t maxSfb, index;
    } cases[] = {
        {1, eight, 15, 3},   // numSwbShort + 1
        {1, eight, 13, 0},   // 96 kHz has 12 short bands
        {1, eight, 1, 12},   // index out of range
        {1, eight, -1, 3},
        {2, nine, 1, 3},     // nine windows
        {2, negative, 1, 3},
        {9, eight, 1, 3},
        {0, eight, 1, 3},
    };
    // In the nine-group case the length array has a single entry, so the count must be refused
    // before the lengths are walked. The destination is made afresh for each case, so a write
    // shows against the case that caused it.
    for (const Case &c : cases) {
        std::vector<int32_t> src(1024, 9), dst(1024, 5);
        EXPECT_EQ(OMX_Sts_BandOutOfRange,
                  omxACAAC_DeinterleaveSpectrum_S32(src.data(), dst.data(), c.groups, c.len, c.maxSfb, c.index, 128,
                                                    numSwbShort, swbWidthShort));
        for (int32_t v : dst)
            ASSERT_EQ(5, v);
    }
}

TEST(Deinterleave, GroupsCoveringFewerThanEightWindowsLeaveTheRestZero) {
    // Five windows in all, which is accepted: fewer than eight is not an error, unlike more than
    // eight.
    const int32_t groups[2] = {2, 3};
    std::vector<int32_t> src(1024, 4), dst(1024, 5);
    ASSERT_EQ(0, omxACAAC_DeinterleaveSpectrum_S32(src.data(), dst.data(), 2, groups, 14, 3, 128, numSwbShort,
                                                   swbWidthShort));
    // The source is 4 throughout, so only coverage is tested, not order: values 0 to 639 are the
    // five windows, and 640 onward must be cleared to 0.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(i < 5 * 128 ? 4 : 0, dst[i]) << i;
}
