// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitstream/bit_functions.h"
#include "bitstream/bit_reader.h"
#include "support/bit_writer.h"

namespace {

// Checks the bit-level helpers: first the calls that move a byte pointer and a bit offset, then
// the bounded reader and the cache built on it. The early tests work their expected values by hand
// from these bytes or from small local tables, while the last two compare one reader with another
// at the same position. Each test sets up its own position, so their order does not matter.
const uint8_t kData[] = {0xA5, 0x3C, 0x0F, 0xF0, 0x81, 0x7E, 0x00, 0x00, 0x00, 0x00};

TEST(GetBits, ReadsFieldsMostSignificantBitFirst) {
    const uint8_t *p = kData;
    int32_t off = 0;
    EXPECT_EQ(armGetBits(&p, &off, 0), 0u);
    EXPECT_EQ(p, kData);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(armGetBits(&p, &off, 8), 0xA5u);
    EXPECT_EQ(p, kData + 1);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(armGetBits(&p, &off, 3), 0x1u);   // 001
    EXPECT_EQ(armGetBits(&p, &off, 7), 0x70u);  // 1110000
    EXPECT_EQ(p, kData + 2);
    EXPECT_EQ(off, 2);
}

TEST(GetBits, ThirtyTwoBitsAtOffsetFiveSpanFiveBytes) {
    const uint8_t *p = kData;
    int32_t off = 5;
    // The five bytes form a 40-bit number: the shift drops the 3 bits after the field and the cast
    // drops the 5 before it.
    const uint64_t all = (uint64_t(0xA53C0FF0) << 8) | 0x81;
    EXPECT_EQ(armGetBits(&p, &off, 32), uint32_t(all >> 3));
    EXPECT_EQ(p, kData + 4);
    EXPECT_EQ(off, 5);
}

TEST(LookAheadBits, DoesNotMove) {
    const uint8_t *p = kData + 1;
    int32_t off = 4;
    EXPECT_EQ(armLookAheadBits(&p, &off, 12), 0xC0Fu);
    EXPECT_EQ(p, kData + 1);
    EXPECT_EQ(off, 4);
}

TEST(SkipBits, MovesBothWaysAndFloors) {
    // The new position must floor, keeping the offset in 0..7: offset 3 less 5 is -2, so one byte
    // back at offset 6, where truncating division would give 0 and -2. Starting at kData + 4 keeps
    // the two-byte step back inside the array.
    struct Case { int32_t off, n, bytes, newOff; } cases[] = {
        {3, -5, -1, 6}, {6, -5, 0, 1}, {0, 17, 2, 1}, {7, 1, 1, 0}, {0, -16, -2, 0}, {0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const uint8_t *p = kData + 4;
        int32_t off = c.off;
        armSkipBits(&p, &off, c.n);
        EXPECT_EQ(p - (kData + 4), c.bytes) << c.off << " " << c.n;
        EXPECT_EQ(off, c.newOff) << c.off << " " << c.n;
    }
}

TEST(ByteAlign, OnlyMovesInsideAByte) {
    const uint8_t *p = kData;
    int32_t off = 0;
    armByteAlign(&p, &off);
    EXPECT_EQ(p, kData);
    off = 3;
    armByteAlign(&p, &off);
    EXPECT_EQ(p, kData + 1);
    EXPECT_EQ(off, 0);
}

TEST(UnPackVLC32, MatchesFirstEntryOrFails) {
    // Entries are length and codeword, and length 0 ends the table. On 1010, the 2-bit 10 misses
    // 0x3 and the 3-bit 101 hits index 1; the zeros after it miss both longer codes and hit index
    // 2.
    const armVLC32Entry table[] = {{2, 0x3}, {3, 0x5}, {1, 0x0}, {0, 0}};
    const uint8_t data[] = {0xA0, 0, 0, 0, 0, 0};  // 101 0 0000
    const uint8_t *p = data;
    int32_t off = 0;
    EXPECT_EQ(armUnPackVLC32(&p, &off, table), 1);
    EXPECT_EQ(off, 3);
    EXPECT_EQ(armUnPackVLC32(&p, &off, table), 2);
    EXPECT_EQ(off, 4);
    const armVLC32Entry none[] = {{2, 0x3}, {0, 0}};
    EXPECT_EQ(armUnPackVLC32(&p, &off, none), -1);
    EXPECT_EQ(off, 4);
    const armVLC32Entry empty[] = {{0, 0}};
    EXPECT_EQ(armUnPackVLC32(&p, &off, empty), -1);
}

TEST(PackBits, RejectsBadArguments) {
    uint8_t buf[8] = {0x55};
    uint8_t *p = buf;
    int32_t off = 0;
    EXPECT_EQ(armPackBits(&p, &off, 1, 0), -5);
    EXPECT_EQ(armPackBits(&p, &off, 1, 33), -5);
    off = 8;
    EXPECT_EQ(armPackBits(&p, &off, 1, 1), -5);
    EXPECT_EQ(p, buf);
    EXPECT_EQ(buf[0], 0x55);
}

TEST(PackBits, KeepsWrittenBitsAndClearsTheRest) {
    uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t *p = buf;
    int32_t off = 2;
    EXPECT_EQ(armPackBits(&p, &off, 0x2, 2), 0);  // 11 10 0000
    EXPECT_EQ(buf[0], 0xE0);
    EXPECT_EQ(off, 4);
    EXPECT_EQ(p, buf);

    // A field ending on the byte boundary still clears the byte after it, so the buffer needs room
    // for that one too.
    uint8_t buf2[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    p = buf2;
    off = 5;
    EXPECT_EQ(armPackBits(&p, &off, 0x5, 3), 0);  // completes the byte, next byte written 0
    EXPECT_EQ(buf2[0], 0xFD);
    EXPECT_EQ(buf2[1], 0x00);
    EXPECT_EQ(p, buf2 + 1);
    EXPECT_EQ(off, 0);
}

TEST(PackBits, RoundTripsThroughGetBits) {
    BitWriter w;
    // The first 32-bit field starts at bit 24, on a byte boundary; the second starts at bit 63, so
    // it spans five bytes.
    const uint32_t fields[][2] = {{5, 3}, {0xABCDE, 20}, {1, 1}, {0xFFFFFFFF, 32}, {0, 7}, {0x12345678, 32}, {3, 2}};
    for (auto &f : fields) w.put(f[0], int(f[1]));
    const std::vector<uint8_t> bytes = w.bytes();
    const uint8_t *p = bytes.data();
    int32_t off = 0;
    for (auto &f : fields) EXPECT_EQ(armGetBits(&p, &off, int32_t(f[1])), f[0]);
    armVLC32Entry e{6, 0x2A};
    uint8_t out[8] = {};
    uint8_t *q = out;
    int32_t qo = 1;
    EXPECT_EQ(armPackVLC32(&q, &qo, e), 0);
    EXPECT_EQ(out[0], 0x54);  // 0 101010 0
}

TEST(CheckEOF, NeverReportsTheEnd) { EXPECT_EQ(AACD_CheckEOF(), 0); }

// The decoder's reader never touches a byte at or beyond its limit; those
// bytes read as zero.
TEST(BoundedReader, ReadsZerosBeyondTheLimitWithoutTouchingThem) {
    std::vector<uint8_t> owner(6, 0xFF);  // exactly 6 bytes: ASan catches any overread
    AACD_BitReader br;
    aacd::bitsStart(br, owner.data(), 6);
    EXPECT_EQ(aacd::bitsRead(br, 32), 0xFFFFFFFFu);
    EXPECT_EQ(aacd::bitsRead(br, 12), 0xFFFu);
    EXPECT_EQ(aacd::bitsPeek32(br), 0xF0000000u);
    // The position keeps counting past the limit: 44 + 1000 + 32 is 1076, 4 bits short of a byte
    // boundary, hence the 4 below. A position held at bit 48 would already be aligned.
    aacd::bitsSkip(br, 1000);
    EXPECT_EQ(aacd::bitsRead(br, 32), 0u);
    EXPECT_EQ(aacd::bitsByteAlign(br), 4);
}

TEST(BoundedReader, MatchesTheUnboundedReaderInsideTheLimit) {
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    AACD_BitReader a, b;
    aacd::bitsStart(a, data.data(), 64);
    aacd::bitsStart(b, data.data(), aacd::kUnbounded);
    const uint8_t *p = data.data();
    int32_t off = 0;
    // Any width up to 32 ends by bit 472, so the limit at bit 512 never comes into play. Stepping
    // by 7 modulo 33 mixes wide and narrow reads without repeating a width.
    for (int n = 0; a.pos + 32 <= 8 * 59; n = (n + 7) % 33) {
        const uint32_t v = armGetBits(&p, &off, n);
        EXPECT_EQ(aacd::bitsRead(a, n), v);
        EXPECT_EQ(aacd::bitsRead(b, n), v);
    }
}

// The bit cache against the reader: after skips of every length 0..31 (in
// an order that puts each at every bit offset), its first bits and the top
// K bits that the Huffman tables index by are those the reader peeks at the
// same position. The eight-byte fetch and the 32-bit targets' shift by
// halves both go through here.
TEST(BitCache, SkipsOfEveryLengthKeepThePeekOfTheReader) {
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 151 + (i >> 3) * 29 + 7);
    for (const uint32_t limit : {uint32_t(data.size()), uint32_t(40)}) {
        AACD_BitReader br;
        aacd::bitsStart(br, data.data(), limit);
        AACD_BitCache c;
        aacd::bitsCacheStart(br, c);
        uint32_t pos = 0;
        // Stopping with 64 bits or fewer left keeps the 32 compared bits inside the limit, so zero
        // filling cannot hide a mismatch.
        for (uint32_t k = 0; pos + 64 < 8 * limit; k = (k + 13) % 32) {
            // Needed in every round, since the last skip may have used up to 31 of the cached
            // bits.
            aacd::bitsCacheNeed(br, c, 32);
            // Peeking through a copy leaves the position in br as the cache set it.
            AACD_BitReader at = br;
            at.pos = pos;
            const uint32_t want = aacd::bitsPeek32(at);
            ASSERT_EQ(aacd::bitsCachePeek32(c), want) << "position " << pos;
            // Both sides keep the top bits: for 5, a shift by 59 of 64 or by 27 of 32. Starting at
            // 1 avoids a shift by the full width.
            for (unsigned bits = 1; bits <= 32; ++bits)
                ASSERT_EQ(aacd::bitsCacheTop(aacd::bitsCachePeek64(c), 64 - bits), want >> (32 - bits))
                    << "position " << pos << ", " << bits << " bits";
            aacd::bitsCacheSkip(c, k);
            pos += k;
            ASSERT_EQ(aacd::bitsCachePos(c), pos);
        }
    }
}

} // namespace
