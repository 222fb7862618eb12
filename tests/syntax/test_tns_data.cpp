// SPDX-License-Identifier: BSD-2-Clause
// TNS data on hand-built bitstreams: order limits, compressed coefficients,
// the largest filters and short windows without filters.
#include <gtest/gtest.h>

#include "side_info_fixture.h"

namespace {

// Packs TNS bit strings by hand, runs them through armACAAC_DecodeTNSData and compares the decoded
// fields, the coefficients and the number of bits consumed. The constructor fills the outputs with
// marker values, so a test can tell an entry the decoder wrote from one it left alone. The markers
// are set only there, so each decode needs a fresh object.
struct Tns {
    int32_t nFilt[8], res[8], len[8], order[8], dir[8];
    int8_t coef[64];
    uint32_t bits = 0;
    Tns() {
        for (int i = 0; i < 8; ++i) nFilt[i] = res[i] = len[i] = order[i] = dir[i] = -9;
        // 0x77 is 119, outside the -8..7 of a 4-bit coefficient, so it can't pass for a decoded
        // one.
        std::memset(coef, 0x77, sizeof coef);
    }
    void decode(const std::vector<uint8_t> &bytes, int aot, int sfi, int ws, int windows) {
        AACD_BitReader br = readerOf(bytes);
        armACAAC_DecodeTNSData(aot, sfi, ws, coef, br, windows, nFilt, res, len, order, dir);
        bits = br.pos;
    }
};

TEST(TnsData, LongOrderLimitByRate) {
    struct Case { int sfi; int aot; int kept; };
    const Case cases[] = {{3, 2, 12}, {4, 2, 12}, {0, 2, 12}, {5, 2, 15}, {6, 2, 15}, {11, 2, 15}, {6, 3, 12}};
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(1, 2).put(1, 1);            // one filter, 4-bit resolution
        bw.put(33, 6).put(15, 5).put(1, 1).put(0, 1);
        for (int i = 0; i < c.kept; ++i) bw.put(static_cast<uint32_t>(i), 4);
        // Ones right behind the kept coefficients: reading past the limit would change both the
        // bit count and coef[kept]. With 12 kept, the decoder must stop at bit 64.
        bw.put(0xFFFF, 16);
        Tns t;
        t.decode(bw.bytes(), c.aot, c.sfi, kOnlyLong, 1);
        EXPECT_EQ(t.bits, 2u + 1 + 6 + 5 + 2 + 4 * c.kept) << c.sfi;
        EXPECT_EQ(t.nFilt[0], 1);
        EXPECT_EQ(t.res[0], 4);
        EXPECT_EQ(t.len[0], 33);
        EXPECT_EQ(t.order[0], c.kept);
        EXPECT_EQ(t.dir[0], 1);
        for (int i = 0; i < c.kept; ++i) EXPECT_EQ(t.coef[i], i < 8 ? i : i - 16) << i;  // 4-bit two's complement
        EXPECT_EQ(t.coef[c.kept], 0x77);
    }
}

TEST(TnsData, CompressedCoefficientsAndOrderZero) {
    // Filter 0: order 0 (nothing more); filter 1: 3-bit resolution,
    // compressed to 2 bits: fields 0..3 -> 0, 1, -2, -1.
    BitWriter bw;
    bw.put(2, 2).put(0, 1);
    // An order of 0 ends the filter: no direction or compression bit follows, so the next filter's
    // length starts right here.
    bw.put(10, 6).put(0, 5);
    bw.put(20, 6).put(4, 5).put(0, 1).put(1, 1).put(0, 2).put(1, 2).put(2, 2).put(3, 2);
    Tns t;
    t.decode(bw.bytes(), 2, 3, kOnlyLong, 1);
    EXPECT_EQ(t.bits, bw.bits());
    EXPECT_EQ(t.res[0], 3);
    EXPECT_EQ(t.order[0], 0);
    EXPECT_EQ(t.dir[0], -9);  // not written for an empty filter
    EXPECT_EQ(t.order[1], 4);
    EXPECT_EQ(t.dir[1], 0);
    const int8_t want[4] = {0, 1, -2, -1};
    // The empty filter takes no room in coef, so filter 1 starts at index 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.coef[i], want[i]);
}

TEST(TnsData, LargestFiltersFillSixtyBytesExactly) {
    // Long: three filters of order field 31, limit 20 -> 60 coefficients.
    BitWriter bw;
    bw.put(3, 2).put(1, 1);
    for (int f = 0; f < 3; ++f) {
        bw.put(1, 6).put(31, 5).put(0, 1).put(0, 1);
        // Only 20 coefficients follow the order field of 31, so the next filter must be read
        // straight after the 20th: 3 + 3 * (13 + 80) = 282 bits.
        for (int i = 0; i < 20; ++i) bw.put(7, 4);
    }
    Tns t;
    t.decode(bw.bytes(), 2, 11, kOnlyLong, 1);
    EXPECT_EQ(t.bits, bw.bits());
    for (int i = 0; i < 60; ++i) ASSERT_EQ(t.coef[i], 7);
    for (int i = 60; i < 64; ++i) EXPECT_EQ(t.coef[i], 0x77);

    // Short: eight windows of order 7 (4-bit) -> 56; a window count above 8
    // is held to the 8 slots.
    BitWriter sb;
    for (int w = 0; w < 8; ++w) {
        sb.put(1, 1).put(1, 1).put(5, 4).put(7, 3).put(1, 1).put(0, 1);
        // Each window repeats its own value, so a mixed-up slot shows: window 0 writes 8, read as
        // -8, and window 7 writes 15, read as -1.
        for (int i = 0; i < 7; ++i) sb.put(static_cast<uint32_t>(w + 8), 4);
    }
    // A ninth window would consume some of these ones and break the bit count.
    sb.put(0xFFFFFFFF, 32);
    Tns s;
    s.decode(sb.bytes(), 2, 3, kEightShort, 12);
    EXPECT_EQ(s.bits, sb.bits() - 32);
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(s.nFilt[w], 1);
        EXPECT_EQ(s.order[w], 7);
        EXPECT_EQ(s.len[w], 5);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(s.coef[7 * w + i], w - 8);
    }
    EXPECT_EQ(s.coef[56], 0x77);
}

TEST(TnsData, ShortWindowsWithoutFilterKeepTheirSlots) {
    BitWriter bw;
    for (int w = 0; w < 8; ++w) {
        // Windows 0, 3 and 6 carry a filter; each of the others is a single zero bit.
        if (w % 3) {
            bw.put(0, 1);
            continue;
        }
        bw.put(1, 1).put(0, 1).put(3, 4).put(2, 3).put(0, 1).put(0, 1).put(3, 3).put(4, 3);
    }
    Tns t;
    t.decode(bw.bytes(), 2, 3, kEightShort, 8);
    EXPECT_EQ(t.bits, bw.bits());
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(t.nFilt[w], w % 3 ? 0 : 1);
        EXPECT_EQ(t.order[w], w % 3 ? -9 : 2);
        EXPECT_EQ(t.res[w], w % 3 ? -9 : 3);
    }
    // Coefficients are packed without gaps, while order and res stay indexed by window: window 3's
    // pair sits at coef[2]. The 3-bit field 4 reads as 4 - 8 = -4.
    const int8_t want[6] = {3, -4, 3, -4, 3, -4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t.coef[i], want[i]);
}

} // namespace
