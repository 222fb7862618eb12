// SPDX-License-Identifier: BSD-2-Clause
// Band tables against the committed band offset data.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codebook_data.h"
#include "syntax/band_tables.h"

namespace {

// tables[k].long / .short of swb_offsets.json, in index order.
struct RateTables {
    int rate;
    // Band start offsets for long and short windows. Each list ends with the window length, so it
    // has one entry more than there are bands.
    std::vector<int> lng, shrt;
};

// Collects the integers between the first '[' at or after `from` and the next ']'. The list has to
// be flat, since the first closing bracket ends it.
std::vector<int> numberList(const std::string &text, size_t from) {
    std::vector<int> out;
    size_t p = text.find('[', from) + 1;
    const size_t end = text.find(']', p);
    while (p < end) {
        char *next;
        const long v = std::strtol(text.c_str() + p, &next, 10);
        // strtol skips leading blanks but consumes nothing at a comma, so one character is stepped
        // over and the parse tried again. For "0, 4" it reads 0, steps over the comma, then reads
        // 4.
        if (next == text.c_str() + p) { ++p; continue; }
        out.push_back(static_cast<int>(v));
        p = static_cast<size_t>(next - text.c_str());
    }
    return out;
}

std::vector<RateTables> loadRates() {
    const std::string text = readTextFile(AACD_SOURCE_DIR "/tools/data/swb_offsets.json");
    std::vector<RateTables> out;
    size_t p = text.find("\"tables\"");
    // Both lists are searched for from the position of the entry's "rate" key, so that key has to
    // come before "long" and "short" in the data.
    while ((p = text.find("\"rate\"", p)) != std::string::npos) {
        RateTables t;
        t.rate = std::atoi(text.c_str() + text.find(':', p) + 1);
        t.lng = numberList(text, text.find("\"long\"", p));
        t.shrt = numberList(text, text.find("\"short\"", p));
        out.push_back(t);
        // Steps off the key just found; otherwise the next search would match the same one for
        // ever.
        ++p;
    }
    return out;
}

TEST(BandTables, OffsetsWidthsAndCountsMatchData) {
    const std::vector<RateTables> rates = loadRates();
    ASSERT_EQ(rates.size(), 12u);
    for (int k = 0; k < 12; ++k) {
        const RateTables &t = rates[k];
        EXPECT_EQ(AACD_samp_rate_info[k].sampleRate, t.rate);
        // n bands have n + 1 offsets. These are ASSERTs because the loops below index the parsed
        // lists by the table's counts, up to lng[i + 1].
        ASSERT_EQ(numSwbLong[k] + 1u, t.lng.size()) << k;
        ASSERT_EQ(numSwbShort[k] + 1u, t.shrt.size()) << k;
        EXPECT_EQ(swbOffsetLong[k][numSwbLong[k]], 1024) << k;
        EXPECT_EQ(swbOffsetShort[k][numSwbShort[k]], 128) << k;
        for (size_t i = 0; i < t.lng.size(); ++i) EXPECT_EQ(swbOffsetLong[k][i], t.lng[i]) << k << " " << i;
        for (size_t i = 0; i < t.shrt.size(); ++i) EXPECT_EQ(swbOffsetShort[k][i], t.shrt[i]) << k << " " << i;
        for (int i = 0; i < numSwbLong[k]; ++i) {
            EXPECT_EQ(swbWidthLong[k][i], t.lng[i + 1] - t.lng[i]);
            // A width divisible by 4 lets code words of two or of four values fill a band exactly.
            EXPECT_EQ(swbWidthLong[k][i] % 4, 0);
        }
        for (int i = 0; i < numSwbShort[k]; ++i) {
            EXPECT_EQ(swbWidthShort[k][i], t.shrt[i + 1] - t.shrt[i]);
            EXPECT_EQ(swbWidthShort[k][i] % 4, 0);
        }
    }
}

TEST(BandTables, EqualTablesShareOneArray) {
    // Each row lists rate indices expected to share a table, and -1 ends a shorter row. The
    // comparisons below are of array addresses, so equal contents in separate arrays would fail.
    const int longGroups[][3] = {{0, 1, -1}, {3, 4, -1}, {6, 7, -1}, {8, 9, 10}};
    for (const auto &g : longGroups)
        for (int i = 1; i < 3 && g[i] >= 0; ++i) {
            EXPECT_EQ(swbOffsetLong[g[0]], swbOffsetLong[g[i]]);
            EXPECT_EQ(swbWidthLong[g[0]], swbWidthLong[g[i]]);
        }
    const int shortGroups[][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, -1}, {8, 9, 10}};
    for (const auto &g : shortGroups)
        for (int i = 1; i < 3 && g[i] >= 0; ++i) {
            EXPECT_EQ(swbOffsetShort[g[0]], swbOffsetShort[g[i]]);
            EXPECT_EQ(swbWidthShort[g[0]], swbWidthShort[g[i]]);
        }
    EXPECT_NE(swbOffsetLong[4], swbOffsetLong[5]);   // 32 kHz: 51 long bands
    EXPECT_NE(swbOffsetShort[5], swbOffsetShort[6]);
    EXPECT_NE(swbOffsetShort[10], swbOffsetShort[11]);
}

} // namespace
