// SPDX-License-Identifier: BSD-2-Clause
// A failed initialisation leaves nothing a frame call accepts: every
// failure, on a fresh record and on one that held a working decoder, is
// followed by a frame call that must return 53 and write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aacd.h"
#include "decoder_fixture.h"

namespace {

struct InitCase {
    std::string name;
    int pcmBits;
    int nullRow;     // row whose base is null (-1: none)
    int shortRow;    // row whose size is one byte below the query's (-1: none)
    int skew;        // bytes added to every base
    int status;
};

const InitCase kCases[] = {
    {"pcm bits 8", 8, -1, -1, 0, AACD_ERR_PCM_BITS},
    {"pcm bits 0", 0, -1, -1, 0, AACD_ERR_PCM_BITS},
    {"pcm bits 20", 20, -1, -1, 0, AACD_ERR_PCM_BITS},
    {"pcm bits 32", 32, -1, -1, 0, AACD_ERR_PCM_BITS},
    {"null chunk 0", 16, 0, -1, 0, AACD_ERR_NULL_SETUP},
    {"null chunk 1", 16, 1, -1, 0, AACD_ERR_NULL_SETUP},
    {"null chunk 2", 24, 2, -1, 0, AACD_ERR_NULL_SETUP},
    {"null chunk 3", 16, 3, -1, 0, AACD_ERR_NULL_SETUP},
    {"null chunk 4", 16, 4, -1, 0, AACD_ERR_NULL_SETUP},
    {"short chunk 0", 16, -1, 0, 0, AACD_ERR_NULL_SETUP},
    {"short chunk 1", 16, -1, 1, 0, AACD_ERR_NULL_SETUP},
    {"short chunk 2", 16, -1, 2, 0, AACD_ERR_NULL_SETUP},
    {"short chunk 3", 24, -1, 3, 0, AACD_ERR_NULL_SETUP},
    {"short chunk 4", 16, -1, 4, 0, AACD_ERR_NULL_SETUP},
    {"null and bad pcm bits", 8, 2, -1, 0, AACD_ERR_NULL_SETUP},
    // Bases off every alignment are placed by rounding: they must work.
    {"bases 1 byte off", 16, -1, -1, 1, AACD_OK},
    {"bases 7 bytes off", 24, -1, -1, 7, AACD_OK},
    {"bases 31 bytes off", 16, -1, -1, 31, AACD_OK},
};

// Chunks with room for the largest skew.
struct Chunks {
    std::vector<std::vector<uint8_t>> bytes;
    void place(AACD_Setup &s, int skew) {
        bytes.clear();
        for (int r = 0; r < 5; ++r) {
            bytes.emplace_back(size_t(s.memTable[r].size) + 32, 0xEE);
            s.memTable[r].base = bytes.back().data() + skew;
        }
    }
};

void applyCase(AACD_Setup &s, const InitCase &c) {
    s.pcmBits = uint8_t(c.pcmBits);
    if (c.nullRow >= 0) s.memTable[c.nullRow].base = nullptr;
    if (c.shortRow >= 0) s.memTable[c.shortRow].size -= 1;
    s.sbrMode = 1;
}

// After init with status `status`: either a usable decoder or a record that
// every frame call refuses without writing.
void expectOutcome(AACD_Setup &s, int status, const std::string &name) {
    SCOPED_TRACE(name);
    AACD_StreamHeader header{};
    header.samplingFrequencyIndex = 4;
    header.channelConfig = 1;
    s.header = &header;
    BitWriter w;
    blocks::silentSce(w);
    blocks::end(w);
    const std::vector<uint8_t> block = w.bytes();
    AACD_FrameReport report;
    std::memset(&report, 0x33, sizeof report);
    const AACD_FrameReport before = report;
    std::vector<int32_t> output(6 * 1024, 0x5A5A5A5A);
    const int frame = aacd_decode_frame(&s, &report, output.data(), block.data(), nullptr);
    EXPECT_EQ(s.sbrMode, 0);
    if (status == AACD_OK) {
        EXPECT_NE(s.instance, nullptr);
        EXPECT_EQ(frame, AACD_OK);
        EXPECT_EQ(report.frameCount, 1u);
        return;
    }
    EXPECT_EQ(s.instance, nullptr);
    EXPECT_EQ(s.frameCounter, nullptr);
    for (auto &entry : s.channelEntries)
        for (int32_t *field : entry) EXPECT_EQ(field, nullptr);
    EXPECT_EQ(frame, AACD_ERR_NULL_ARGUMENT);
    EXPECT_EQ(std::memcmp(&report, &before, sizeof report), 0);
    for (int32_t v : output) ASSERT_EQ(v, 0x5A5A5A5A);
}

TEST(InitFailures, FreshRecordIsLeftUnusable) {
    for (const InitCase &c : kCases) {
        AACD_Setup s{};
        ASSERT_EQ(aacd_query_dec_mem(&s), 0);
        Chunks chunks;
        chunks.place(s, c.skew);
        applyCase(s, c);
        EXPECT_EQ(aacd_decoder_init(&s), c.status) << c.name;
        expectOutcome(s, c.status, c.name);
    }
}

// A record that held a working decoder must not keep it after a failed
// re-initialisation.
TEST(InitFailures, WorkingRecordIsLeftUnusable) {
    for (const InitCase &c : kCases) {
        AACD_Setup s{};
        ASSERT_EQ(aacd_query_dec_mem(&s), 0);
        Chunks chunks;
        chunks.place(s, c.skew);
        s.pcmBits = 16;
        ASSERT_EQ(aacd_decoder_init(&s), AACD_OK);
        ASSERT_NE(s.instance, nullptr);
        applyCase(s, c);
        EXPECT_EQ(aacd_decoder_init(&s), c.status) << c.name;
        expectOutcome(s, c.status, c.name);
    }
}

} // namespace
