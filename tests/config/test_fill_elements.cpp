// SPDX-License-Identifier: BSD-2-Clause
// Data-stream and fill elements, and SBR payload capture.
#include <string>

#include "config_fixture.h"

namespace {

// Elements are written with BitWriter and read back by the data-stream and fill functions, and the
// reader must then stand exactly on the marker bits that follow. AACD_getfill passes over the
// whole element. SBRD_getfill also stores the body in the buffer that link points to, provided the
// type is 13 or 14, the preceding element was a single channel or a pair, the body has 1 to 268
// bytes and one of the two entries is free. In the other cases tested it consumes the same bits
// and stores nothing.
constexpr uint32_t kMarker = 0x2D;  // 6 bits written after an element

class FillTest : public ConfigTest {
protected:
    // The base SetUp has to run first, because link takes the inst it creates. Tests that loop
    // over cases call this again to start from a clean instance and an empty buffer.
    void SetUp() override {
        ConfigTest::SetUp();
        payloads = AACD_SbrPayloadBuffer{};
        link = AACD_SbrLink{};
        link.decoder = inst;
        link.payloads = &payloads;
    }
    AACD_SbrPayloadBuffer payloads;
    AACD_SbrLink link;
};

// Writes a fill element's count field; returns the bits it took.
int putFillCount(BitWriter &w, int cnt) {
    if (cnt < 15) {
        w.put(cnt, 4);
        return 4;
    }
    w.put(15, 4).put(cnt - 14, 8);
    return 12;
}

// Body of a fill element of cnt bytes: type, then the rest from a pattern.
void putFillBody(BitWriter &w, int cnt, int type, int salt) {
    if (cnt == 0) return;
    w.put(type, 4).put((salt + 5) & 15, 4);
    for (int k = 1; k < cnt; ++k) w.put(uint8_t(k * 7 + salt), 8);
}

struct DataCase {
    int cnt, align;
};

class DataStream : public FillTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(DataStream, SkipsItsBytes) {
    const DataCase c = GetParam();
    BitWriter w;
    w.put(1, 2).put(4, 3);  // end of a previous element, element id: off a byte boundary
    w.put(9, 4).put(c.align, 1);
    // A count of 255 or more needs the second byte, so 265 is written as 255 and 10.
    if (c.cnt >= 255)
        w.put(255, 8).put(c.cnt - 255, 8);
    else
        w.put(c.cnt, 8);
    if (c.align) w.align();
    // Taken after any alignment: with a one-byte count the header ends at bit 18, and the data
    // starts there or, when aligned, at bit 24.
    const size_t start = w.bits();
    for (int k = 0; k < c.cnt; ++k) w.put(0xFF, 8);
    w.put(kMarker, 6);
    feed(w);
    read(5);
    int32_t tag = -1, count = -1;
    EXPECT_EQ(AACD_getdata(&tag, &count, nullptr, inst), c.cnt);
    EXPECT_EQ(tag, 9);
    EXPECT_EQ(count, c.cnt);
    EXPECT_EQ(pos(), start + 8u * c.cnt);
    EXPECT_EQ(read(6), kMarker);
}

INSTANTIATE_TEST_SUITE_P(Counts, DataStream,
                         ::testing::Values(DataCase{0, 0}, DataCase{0, 1}, DataCase{10, 0}, DataCase{254, 1},
                                           DataCase{265, 0}, DataCase{265, 1}, DataCase{510, 1}));

// Normal mode: every fill element is skipped whole, whatever its type.
TEST_F(FillTest, NormalModeSkipsWholeElement) {
    struct Case {
        int cnt, type;
    } cases[] = {{0, 0}, {1, 1}, {5, 1}, {5, 13}, {5, 14}, {14, 13}, {15, 2}, {269, 13}};
    // The 3 bits in front keep the body off a byte boundary. For 15 bytes the reader must end at 3
    // + 12 + 120 = 135.
    for (const Case &c : cases) {
        SetUp();
        BitWriter w;
        w.put(6, 3);
        const int countBits = putFillCount(w, c.cnt);
        putFillBody(w, c.cnt, c.type, 3);
        w.put(kMarker, 6);
        feed(w);
        read(3);
        AACD_getfill(nullptr, inst);
        EXPECT_EQ(pos(), 3u + countBits + 8u * c.cnt) << c.cnt << "/" << c.type;
        EXPECT_EQ(read(6), kMarker);
    }
}

TEST_F(FillTest, EscapedCounts) {
    struct Case {
        // An escape byte of 0 gives 14 bytes again, which putFillCount would write in the short
        // form, so the fields are written by hand here.
        int first, esc, bits;
    } cases[] = {{0, -1, 4}, {14, -1, 4 + 14 * 8}, {15, 0, 12 + 14 * 8}, {15, 255, 12 + 269 * 8}};
    for (const Case &c : cases) {
        for (int sbr = 0; sbr < 2; ++sbr) {
            SetUp();
            BitWriter w;
            w.put(c.first, 4);
            if (c.esc >= 0) w.put(c.esc, 8);
            const int cnt = c.esc >= 0 ? c.esc + 14 : c.first;
            putFillBody(w, cnt, 13, 1);
            w.put(kMarker, 6);
            feed(w);
            if (sbr)
                SBRD_getfill(1, &link);
            else
                AACD_getfill(nullptr, inst);
            EXPECT_EQ(pos(), uint32_t(c.bits)) << c.first << "+" << c.esc << (sbr ? " sbr" : "");
            EXPECT_EQ(read(6), kMarker);
        }
    }
}

TEST_F(FillTest, ExtensionPayloadTakesWholeCount) {
    BitWriter w;
    putFillBody(w, 20, 1, 0);
    w.put(kMarker, 6);
    feed(w);
    // The count includes the byte that holds the type, so 20 bytes are 160 bits.
    EXPECT_EQ(AACD_extension_payload(20, nullptr, inst), 20);
    EXPECT_EQ(pos(), 160u);
    EXPECT_EQ(read(6), kMarker);
}

TEST_F(FillTest, LongestPayloadCapturedAfterPair) {
    BitWriter w;
    putFillCount(w, 268);
    putFillBody(w, 268, 13, 40);
    w.put(kMarker, 6);
    feed(w);
    // Set beforehand to show that a capture leaves this field alone.
    payloads.entries[0].reserved = 0x1234;
    SBRD_getfill(1, &link);
    EXPECT_EQ(pos(), 12u + 268 * 8);
    EXPECT_EQ(read(6), kMarker);
    ASSERT_EQ(payloads.count, 1);
    const AACD_SbrPayload &e = payloads.entries[0];
    EXPECT_EQ(e.elementId, 1);
    EXPECT_EQ(e.extensionType, 13);
    // The byte count still includes the first byte, although only its low half is stored.
    EXPECT_EQ(e.byteCount, 268);
    EXPECT_EQ(e.reserved, 0x1234);
    EXPECT_EQ(e.data[0], (40 + 5) & 15);  // the half byte, high half clear
    for (int k = 1; k < 268; ++k) ASSERT_EQ(e.data[k], uint8_t(k * 7 + 40)) << k;
}

TEST_F(FillTest, TwoCapturesThenThirdSkipped) {
    BitWriter w;
    const int cnts[3] = {3, 20, 5};
    for (int n = 0; n < 3; ++n) {
        putFillCount(w, cnts[n]);
        putFillBody(w, cnts[n], n == 1 ? 14 : 13, n * 50);
    }
    w.put(kMarker, 6);
    feed(w);
    // The third element finds both entries taken, yet must be consumed whole or the marker would
    // be missed.
    for (int n = 0; n < 3; ++n) SBRD_getfill(0, &link);
    EXPECT_EQ(read(6), kMarker);
    ASSERT_EQ(payloads.count, 2);
    for (int n = 0; n < 2; ++n) {
        const AACD_SbrPayload &e = payloads.entries[n];
        EXPECT_EQ(e.elementId, 0);
        EXPECT_EQ(e.extensionType, n == 1 ? 14 : 13);
        EXPECT_EQ(e.byteCount, cnts[n]);
        EXPECT_EQ(e.data[0], (n * 50 + 5) & 15);
        for (int k = 1; k < cnts[n]; ++k) EXPECT_EQ(e.data[k], uint8_t(k * 7 + n * 50));
    }
}

struct SkipCase {
    const char *name;
    int prevId, type, cnt, startCount;
    bool captured;
};

class SbrCapture : public FillTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SbrCapture, CaptureConditions) {
    const SkipCase c = GetParam();
    BitWriter w;
    const int countBits = putFillCount(w, c.cnt);
    putFillBody(w, c.cnt, c.type, 9);
    w.put(kMarker, 6);
    feed(w);
    payloads.count = c.startCount;
    // No element can have a negative length, so -7 marks an entry that was not written.
    payloads.entries[0].byteCount = -7;
    payloads.entries[1].byteCount = -7;
    SBRD_getfill(c.prevId, &link);
    EXPECT_EQ(pos(), uint32_t(countBits + 8 * c.cnt));
    EXPECT_EQ(read(6), kMarker);
    EXPECT_EQ(payloads.count, c.startCount + (c.captured ? 1 : 0));
    if (c.captured)
        EXPECT_EQ(payloads.entries[c.startCount].byteCount, c.cnt);
    else {
        EXPECT_EQ(payloads.entries[0].byteCount, -7);
        EXPECT_EQ(payloads.entries[1].byteCount, -7);
    }
}

// A count of -1 must be refused rather than used as an index, and an empty element has no type to
// read. The one-byte case is captured with just its half byte.
INSTANTIATE_TEST_SUITE_P(
    Elements, SbrCapture,
    ::testing::Values(SkipCase{"AfterSce", 0, 13, 9, 0, true}, SkipCase{"CrcAfterPair", 1, 14, 1, 1, true},
                      SkipCase{"FirstElement", 7, 13, 9, 0, false}, SkipCase{"AfterLfe", 3, 13, 9, 0, false},
                      SkipCase{"AfterDataStream", 4, 13, 9, 0, false}, SkipCase{"AfterFill", 6, 13, 9, 0, false},
                      SkipCase{"FillData", 0, 1, 9, 0, false}, SkipCase{"OtherType", 0, 2, 9, 0, false},
                      SkipCase{"TooLong", 1, 13, 269, 0, false}, SkipCase{"BufferFull", 0, 13, 9, 2, false},
                      SkipCase{"StaleNegativeCount", 0, 13, 9, -1, false}, SkipCase{"Empty", 0, 13, 0, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
