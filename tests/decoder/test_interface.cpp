// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/instance.h"
#include "decoder_fixture.h"

namespace {

// Checks the calls around decoding: the memory query, initialisation, the version text and the
// refusal of null arguments. The query fills a table of chunk sizes, the caller supplies a base
// for each of the five chunks, and initialisation places the instance and its buffers inside them.
// The setup record then points into that memory, so the chunks must outlive the decoder. The tests
// look inside AACD_Instance to compare addresses and starting values directly.
TEST(QueryMemory, NullSetupIsRejected) { EXPECT_EQ(aacd_query_dec_mem(nullptr), AACD_ERR_NULL_SETUP); }

TEST(QueryMemory, WritesTheChunkTable) {
    AACD_Setup s;
    // A non-zero fill tells the fields the query writes from those it leaves alone.
    std::memset(&s, 0x77, sizeof s);
    ASSERT_EQ(aacd_query_dec_mem(&s), 0);
    EXPECT_EQ(s.numMemRows, 8);
    const int32_t sizes[5] = {6811, 4224, 24704, 25344, 24704};
    for (int r = 0; r < 5; ++r) {
        // Row 0 holds the instance, which contains pointers, so its exact size is checked only
        // where pointers have 4 bytes. Elsewhere it must fit the instance plus 7 spare bytes for
        // rounding the base up to a multiple of 8.
        if (r == 0 && sizeof(void *) == 4) {
            EXPECT_EQ(s.memTable[0].size, 6811);
        }
        if (r == 0) {
            EXPECT_GE(s.memTable[0].size, int32_t(sizeof(AACD_Instance) + 7));
        }
        if (r > 0) {
            EXPECT_EQ(s.memTable[r].size, sizes[r]);
        }
        EXPECT_EQ(s.memTable[r].attr1, 0);
        EXPECT_EQ(s.memTable[r].attr2, r == 0 ? 1 : 0);
        EXPECT_EQ(s.memTable[r].attr3, 0);
        EXPECT_EQ(s.memTable[r].base, nullptr);
    }
    for (int r = 5; r < 8; ++r) {
        EXPECT_EQ(s.memTable[r].size, 0);
        EXPECT_EQ(s.memTable[r].attr1, 0x77777777);  // the other words are left alone
    }
}

TEST(Init, NullSetupIsRejected) { EXPECT_EQ(aacd_decoder_init(nullptr), AACD_ERR_NULL_SETUP); }

// Chunk bases chosen to show the alignment rules: 32k -> 32k + 32, 32k + 5 -> 32k + 32.
TEST(Init, PlacesInstanceAndBuffersByTheAlignmentRules) {
    AACD_Setup s{};
    ASSERT_EQ(aacd_query_dec_mem(&s), 0);
    alignas(64) static uint8_t pool[5][32 * 1024];
    // Row 0 is rounded up to a multiple of 8, so 8 stays. The others move to the next multiple of
    // 32 even when already aligned: 0, 5 and 31 become 32, and 32 becomes 64. A buffer chunk thus
    // loses 1 to 32 bytes at its start.
    const size_t skew[5] = {8, 0, 5, 31, 32};
    for (int r = 0; r < 5; ++r) s.memTable[r].base = pool[r] + skew[r];
    s.pcmBits = 24;
    ASSERT_EQ(aacd_decoder_init(&s), 0);
    auto *inst = static_cast<AACD_Instance *>(s.instance);
    EXPECT_EQ(static_cast<void *>(inst), pool[0] + 8);  // multiple of 8 used as is
    EXPECT_EQ(reinterpret_cast<uint8_t *>(inst->scratch), pool[1] + 32);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reinterpret_cast<uint8_t *>(inst->spectrumHome[i]), pool[2] + 32 + 4096 * i);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(inst->conceal[i].spectrumBuffer), pool[3] + 32 + 4096 * i);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(inst->overlap[i]), pool[4] + 64 + 4096 * i);
        EXPECT_EQ(inst->spectrum[i], inst->spectrumHome[i]);
        // Six channels share two TNS records: 0, 2 and 4 use the first, 1, 3 and 5 the second.
        EXPECT_EQ(inst->tnsRecordPtr[i], &inst->tnsRecords[i % 2]);
        // The setup's entries point at fields of the instance itself, so a caller reads the
        // current channel flags through them without another call.
        EXPECT_EQ(s.channelEntries[i][0], &inst->outputPresent[i]);
        EXPECT_EQ(s.channelEntries[i][1], &inst->mcInfo.entries[i].reservedA);
        EXPECT_EQ(s.channelEntries[i][2], &inst->mcInfo.entries[i].reservedB);
    }
    EXPECT_EQ(s.frameCounter, &inst->frameCount);
    EXPECT_EQ(inst->pcmBitsInUse, 24);
    EXPECT_EQ(inst->rebuildMap, 1);
    EXPECT_EQ(inst->programTag, -1);
    EXPECT_EQ(inst->lastChannelConfig, -1);
    // This starting index is why a frame refused for its header reports 48000 Hz when nothing has
    // been decoded yet.
    EXPECT_EQ(inst->mcInfo.samplingFrequencyIndex, 3);
    EXPECT_EQ(inst->channelMap, &inst->mcInfo);
    EXPECT_EQ(inst->frameOk, 1);
    EXPECT_EQ(inst->lengthCheck, 0);
    EXPECT_EQ(inst->sampRateTable, inst->sampRateCopy);
    // The last long band must end at 1024, the number of samples in a frame.
    EXPECT_EQ(inst->sampRateCopy[4].swbEndLong[inst->sampRateCopy[4].numSwbLong - 1], 1024);
    EXPECT_EQ(inst->sampRateCopy[12].swbEndLong, nullptr);
}

TEST(Init, UnsupportedPcmBitsFailsWithoutAnInstance) {
    AACD_Setup s{};
    std::vector<std::vector<uint8_t>> chunks;
    ASSERT_EQ(testsupport::placeChunks(s, chunks), 0);
    // Set beforehand to show that the mode is cleared even when initialisation fails.
    s.sbrMode = 1;
    s.pcmBits = 20;
    EXPECT_EQ(aacd_decoder_init(&s), AACD_ERR_PCM_BITS);
    EXPECT_EQ(s.instance, nullptr);
    EXPECT_EQ(s.sbrMode, 0);
}

TEST(Init, ClearsSbrModeSetBeforehand) {
    TestDecoder d;
    // The fixture is already initialised, so this runs initialisation again on the same chunks.
    // SBR mode has to be switched on after it, or it is lost.
    d.setup.sbrMode = 1;
    ASSERT_EQ(aacd_decoder_init(&d.setup), 0);
    EXPECT_EQ(d.setup.sbrMode, 0);
}

TEST(Version, IsOneConstantText) {
    const char *v = aacd_decode_versionInfo();
    // Compares addresses, not characters: both calls must return the same string.
    EXPECT_EQ(v, aacd_decode_versionInfo());
    EXPECT_EQ(std::strlen(v), 75u);
    EXPECT_STREQ(v, "PELORAN-AUDIOKIT_AACD_ARM_03.09.00_CORTEX-A8  build on Mar 15 2017 17:11:31");
}

TEST(DecodeFrame, NullArgumentsWriteNothing) {
    TestDecoder d;
    // 0xE0 starts with the end id 7, a valid block with no channels, so the null argument is the
    // only reason for each refusal.
    std::vector<uint8_t> block = {0xE0, 0, 0, 0, 0};
    AACD_FrameReport r;
    std::memset(&r, 0x33, sizeof r);
    const AACD_FrameReport before = r;
    EXPECT_EQ(aacd_decode_frame(nullptr, &r, d.output.data(), block.data(), nullptr), AACD_ERR_NULL_ARGUMENT);
    EXPECT_EQ(aacd_decode_frame(&d.setup, nullptr, d.output.data(), block.data(), nullptr), AACD_ERR_NULL_ARGUMENT);
    EXPECT_EQ(aacd_decode_frame(&d.setup, &r, nullptr, block.data(), nullptr), AACD_ERR_NULL_ARGUMENT);
    EXPECT_EQ(aacd_decode_frame(&d.setup, &r, d.output.data(), nullptr, nullptr), AACD_ERR_NULL_ARGUMENT);
    // Comes last because it changes the setup that the earlier calls share; with the header gone,
    // they would be refused for that reason instead.
    d.setup.header = nullptr;
    EXPECT_EQ(aacd_decode_frame(&d.setup, &r, d.output.data(), block.data(), nullptr), AACD_ERR_NULL_ARGUMENT);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(*d.setup.frameCounter, 0u);
}

} // namespace
