// SPDX-License-Identifier: BSD-2-Clause
// ADIF header and program configs: every field, the records as the
// decoder's in-band parser stores them, and rejected streams.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/instance.h"
#include "host/input/adif.h"
#include "host/input/stream.h"
#include "support/bit_writer.h"
#include "support/stream_plan.h"

namespace {

// tag 5, LC, index 3; front SCE 0 + CPE 1; back CPE 2; LFE 3; one assoc
// element 7; mono mixdown element 9; matrix mixdown idx 2 with pseudo
// surround; three comment bytes. `objectType` and `side` make it invalid.
void putProgramConfig(BitWriter &w, int objectType = 1) {
    w.put(5, 4).put(static_cast<uint32_t>(objectType), 2).put(3, 4);
    w.put(2, 4).put(0, 4).put(1, 4).put(1, 2).put(1, 3).put(0, 4);
    w.put(1, 1).put(9, 4);         // mono mixdown
    w.put(0, 1);                   // no stereo mixdown
    w.put(1, 1).put(2, 2).put(1, 1);  // matrix mixdown
    w.put(0, 1).put(0, 4).put(1, 1).put(1, 4);  // front: SCE 0, CPE 1
    w.put(1, 1).put(2, 4);         // back: CPE 2
    w.put(3, 4);                   // LFE 3
    w.put(7, 4);                   // assoc 7
    w.align();
    w.put(3, 8).put('a', 8).put('b', 8).put('c', 8);
}

// ADIF header; constant rate puts 20 bits of buffer fullness before each
// config, so the config starts at bit 83 (3 modulo 8, as after an element id).
std::vector<uint8_t> makeAdif(bool constantRate, bool copyright, int objectType, size_t *rawStart) {
    BitWriter w;
    w.put('A', 8).put('D', 8).put('I', 8).put('F', 8);
    w.put(copyright ? 1 : 0, 1);
    if (copyright)
        for (int i = 0; i < 9; ++i) w.put(static_cast<uint32_t>(0x30 + i), 8);
    w.put(1, 1).put(0, 1).put(constantRate ? 0 : 1, 1).put(128000, 23).put(0, 4);
    if (constantRate) w.put(0xABCDE, 20);
    putProgramConfig(w, objectType);
    w.align();
    *rawStart = w.bits() / 8;
    w.put(0xE0, 8);  // a raw block: END
    return w.bytes(0);
}

} // namespace

TEST(Adif, HeaderAndProgramConfigFields) {
    for (bool constant : {true, false}) {
        for (bool copyright : {false, true}) {
            size_t rawStart = 0;
            const std::vector<uint8_t> s = makeAdif(constant, copyright, 1, &rawStart);
            host::AdifHeader h;
            std::string error;
            ASSERT_TRUE(host::parseAdifHeader(s.data(), s.size(), h, error)) << error;
            EXPECT_EQ(h.copyrightIdPresent, copyright ? 1 : 0);
            if (copyright) {
                EXPECT_EQ(h.copyrightId[0], 0x30);
                EXPECT_EQ(h.copyrightId[8], 0x38);
            }
            EXPECT_EQ(h.originalCopy, 1);
            EXPECT_EQ(h.home, 0);
            EXPECT_EQ(h.bitstreamType, constant ? 0 : 1);
            EXPECT_EQ(h.bitrate, 128000u);
            EXPECT_EQ(h.bufferFullness, constant ? std::vector<uint32_t>{0xABCDE} : std::vector<uint32_t>{});
            EXPECT_EQ(h.headerBytes, rawStart);
            ASSERT_EQ(h.programConfigs.size(), 1u);
            const AACD_ProgramConfig &pc = h.programConfigs[0];
            EXPECT_EQ(pc.elementInstanceTag, 5);
            EXPECT_EQ(pc.profile, 1);
            EXPECT_EQ(pc.samplingFrequencyIndex, 3);
            EXPECT_EQ(pc.front.count, 2);
            EXPECT_EQ(pc.front.isCpe[0], 0);
            EXPECT_EQ(pc.front.tagSelect[0], 0);
            EXPECT_EQ(pc.front.isCpe[1], 1);
            EXPECT_EQ(pc.front.tagSelect[1], 1);
            EXPECT_EQ(pc.side.count, 0);
            EXPECT_EQ(pc.back.count, 1);
            EXPECT_EQ(pc.back.isCpe[0], 1);
            EXPECT_EQ(pc.back.tagSelect[0], 2);
            EXPECT_EQ(pc.lfe.count, 1);
            EXPECT_EQ(pc.lfe.tagSelect[0], 3);
            EXPECT_EQ(pc.assocData.count, 1);
            EXPECT_EQ(pc.assocData.tagSelect[0], 7);
            EXPECT_EQ(pc.validCc.count, 0);
            EXPECT_EQ(pc.monoMixdown.present, 1);
            EXPECT_EQ(pc.monoMixdown.elementNumber, 9);
            EXPECT_EQ(pc.stereoMixdown.present, 0);
            EXPECT_EQ(pc.matrixMixdown.present, 1);
            EXPECT_EQ(pc.matrixMixdown.elementNumber, 2);
            EXPECT_EQ(pc.matrixMixdown.pseudoSurround, 1);
            EXPECT_EQ(pc.comment[0], 0);
            EXPECT_EQ(host::channelsOfConfig(pc), 6);
        }
    }
}

// The record must be what the decoder's own program_config_element reader
// stores, so that header records and in-band configs map alike.
TEST(Adif, RecordMatchesTheDecodersInBandParser) {
    size_t rawStart = 0;
    const std::vector<uint8_t> s = makeAdif(true, false, 1, &rawStart);
    host::AdifHeader h;
    std::string error;
    ASSERT_TRUE(host::parseAdifHeader(s.data(), s.size(), h, error)) << error;

    BitWriter w;
    w.put(5, 3);  // program_config_element id
    putProgramConfig(w);
    w.put(7, 3);
    const std::vector<uint8_t> block = w.bytes();

    AACD_Setup setup{};
    ASSERT_EQ(aacd_query_dec_mem(&setup), 0);
    std::vector<std::vector<uint8_t>> chunks;
    for (int r = 0; r < setup.numMemRows; ++r) {
        chunks.emplace_back(static_cast<size_t>(setup.memTable[r].size) + 1);
        setup.memTable[r].base = chunks.back().data();
    }
    setup.pcmBits = 16;
    ASSERT_EQ(aacd_decoder_init(&setup), 0);
    auto *inst = static_cast<AACD_Instance *>(setup.instance);
    aacd::bitsStart(inst->bits, block.data(), static_cast<uint32_t>(block.size()));
    aacd::bitsRead(inst->bits, 3);
    AACD_ProgramConfig target;
    std::memset(&target, 0, sizeof target);
    int32_t tag = -1;
    ASSERT_EQ(AACD_get_prog_config(&target, &tag, inst), 0);
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(std::memcmp(&target, &h.programConfigs[0], offsetof(AACD_ProgramConfig, elementInstanceTag)), 0);
    // Both readers end at the same place: the END id after the comment.
    EXPECT_EQ(aacd::bitsRead(inst->bits, 3), 7u);
}

TEST(Adif, RejectedStreams) {
    size_t rawStart = 0;
    const std::vector<uint8_t> ssr = makeAdif(true, false, 2, &rawStart);
    host::StreamPlan plan = host::planStream(ssr.data(), ssr.size());
    EXPECT_FALSE(plan.ok);
    EXPECT_NE(plan.error.find("object type 2"), std::string::npos) << plan.error;
    EXPECT_NE(plan.error.find("at byte 10"), std::string::npos) << plan.error;  // bit 83

    const std::vector<uint8_t> good = makeAdif(true, false, 1, &rawStart);
    for (size_t keep : {size_t{4}, size_t{9}, rawStart - 2}) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(keep));
        plan = host::planStream(cut.data(), cut.size());
        EXPECT_FALSE(plan.ok) << keep;
        EXPECT_NE(plan.error.find("truncated ADIF header"), std::string::npos) << plan.error;
    }
    plan = host::planStream(good.data(), good.size());
    ASSERT_TRUE(plan.ok) << plan.error;
    EXPECT_EQ(plan.format, host::StreamFormat::Adif);
    EXPECT_EQ(plan.sampleRate, 48000);
    EXPECT_EQ(plan.channels, 6);
}
