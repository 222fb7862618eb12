// SPDX-License-Identifier: BSD-2-Clause
// The channel pair header on hand-built bitstreams: M/S mask rows and the
// header cases.
#include <gtest/gtest.h>

#include "side_info_fixture.h"

namespace {

// Decodes one channel pair header and keeps the results, with the reader's position after the
// call, on failure as well as success.
struct Pair {
    OMXAACIcsInfo ics{};
    OMXAACChanPairElt cpe{};
    uint32_t bits = 0;
    int decode(const std::vector<uint8_t> &bytes, int aot = 2) {
        // 0xEE can't be a flag value, so any entry that still holds it was not written by the
        // decoder.
        std::memset(cpe.ms_used, 0xEE, sizeof cpe.ms_used);
        AACD_BitReader br = readerOf(bytes);
        const int st = aacd::decodeChanPairElt(br, &ics, &cpe, aot, nullptr);
        bits = br.pos;
        return st;
    }
};

TEST(ChanPairElt, MsMaskRows) {
    // Short windows, grouping 3 + 5, max_sfb 3: ms_used[g][sfb] in order.
    BitWriter bw;
    bw.put(5, 4).put(1, 1);
    // The grouping mask 111 is 1101111 in binary, one bit for each window after the first. A 1
    // joins the window to the group before it, so the single 0 starts the second group at window
    // 3.
    putIcsShort(bw, 3, 111);
    bw.put(1, 2);
    const int flags[2][3] = {{1, 0, 1}, {0, 1, 1}};
    for (auto &row : flags)
        for (int f : row) bw.put(static_cast<uint32_t>(f), 1);
    // Eight spare ones follow the flags. The expected position leaves them out, so reading too
    // many flags shows up.
    bw.put(0xFF, 8);
    Pair p;
    ASSERT_EQ(p.decode(bw.bytes()), 0);
    EXPECT_EQ(p.bits, bw.bits() - 8);
    EXPECT_EQ(p.cpe.common_window, 1);
    EXPECT_EQ(p.cpe.ms_mask_present, 1);
    for (int g = 0; g < 2; ++g) {
        for (int b = 0; b < 3; ++b) EXPECT_EQ(p.cpe.ms_used[g][b], flags[g][b]);
        // Band 3 is at max_sfb and row 2, below, is past the last group; both must stay untouched.
        EXPECT_EQ(p.cpe.ms_used[g][3], 0xEE);
    }
    EXPECT_EQ(p.cpe.ms_used[2][0], 0xEE);
}

TEST(ChanPairElt, HeaderCases) {
    // `bits` is the expected position: 5 bits up to common_window, 11 of long-window ics_info and
    // 2 of mask. With max_sfb 55 decoding stops right after that field, one bit before the end of
    // ics_info, hence 5 + 10.
    struct Case { const char *what; int common; int maxSfb; uint32_t mask; int aot; int status; uint32_t bits; };
    const Case cases[] = {
        {"mask 1, max_sfb 0: no flags", 1, 0, 1, 2, 0, 5 + 11 + 2},
        {"mask 2: no flags", 1, 20, 2, 2, 0, 5 + 11 + 2},
        {"mask 3: no flags", 1, 20, 3, 4, 0, 5 + 11 + 2},
        {"mask 0", 1, 20, 0, 2, 0, 5 + 11 + 2},
        {"no common window", 0, 20, 1, 2, 0, 5},
        {"max_sfb 55", 1, 55, 1, 2, OMX_Sts_BandOutOfRange, 5 + 10},
        {"object type 1", 1, 20, 1, 1, OMX_Sts_InvalidCombination, 0},
        {"object type 3", 1, 20, 1, 3, OMX_Sts_InvalidCombination, 0},
    };
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(9, 4).put(static_cast<uint32_t>(c.common), 1);
        putIcsLong(bw, c.maxSfb);
        // The ones after the mask would be taken as flags by a decoder that read any, changing
        // both the position and ms_used.
        bw.put(c.mask, 2).put(0xFFFFFFFF, 32);
        Pair p;
        EXPECT_EQ(p.decode(bw.bytes(), c.aot), c.status) << c.what;
        EXPECT_EQ(p.bits, c.bits) << c.what;
        if (c.status == 0 && c.common) {
            EXPECT_EQ(p.cpe.ms_mask_present, static_cast<int>(c.mask)) << c.what;
        }
        EXPECT_EQ(p.cpe.ms_used[0][0], 0xEE) << c.what;
    }
}

} // namespace
