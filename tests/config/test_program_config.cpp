// SPDX-License-Identifier: BSD-2-Clause
// program_config_element parsing, acceptance rules and the lookup map it
// builds.
#include <cstring>
#include <functional>
#include <string>

#include "config_fixture.h"

namespace {

// Element ids as place() takes them. SCE and CPE equal the isCpe values 0 and 1, so an entry of a
// front list can be passed on as it stands.
constexpr int SCE = 0, CPE = 1, LFE = 3;

class ProgramConfigTest : public ConfigTest {
protected:
    // Parses from the current bit position, so a leading 3-bit element id must be read first. The
    // tag comes back through the pointer only if the caller asks for it; -99 lies outside the
    // 4-bit tag range and shows a tag that was not written.
    int parse(int32_t *tag = nullptr) {
        int32_t t = -99;
        const int r = AACD_get_prog_config(&inst->programConfig, &t, inst);
        if (tag) *tag = t;
        return r;
    }
};

TEST_F(ProgramConfigTest, FieldsStoredCommentSkippedNextIdRead) {
    PceSpec p;
    p.tag = 6;
    p.sfIndex = 5;
    p.front = {{0, 1}, {1, 2}};
    p.back = {{1, 3}};
    p.lfe = {4};
    p.assoc = {9, 10};
    p.mono = 3;
    p.stereo = 7;
    p.matrixIdx = 2;
    p.pseudoSurround = 1;
    p.comment = {0xE0, 0xFF, 0x12};
    BitWriter w;
    // The last argument puts the element id 5 in front, which the test reads before it calls the
    // parser.
    writePce(w, p, true);
    const size_t end = w.bits();
    w.put(4, 3);  // the next element id
    feed(w);
    // The comment bytes are skipped, not copied: the parser only ends the stored string at index
    // 0, so 'x' turns into 0 and 'y' survives.
    inst->programConfig.comment[0] = 'x';
    inst->programConfig.comment[1] = 'y';
    // The parser hands the tag out through its pointer and leaves this field of the record alone,
    // so 99 must still be there afterwards.
    inst->programConfig.elementInstanceTag = 99;

    ASSERT_EQ(read(3), 5u);
    int32_t tag;
    ASSERT_EQ(parse(&tag), 0);
    EXPECT_EQ(tag, 6);
    EXPECT_EQ(pos(), end);
    EXPECT_EQ(read(3), 4u);

    const AACD_ProgramConfig &c = inst->programConfig;
    EXPECT_EQ(c.profile, 1);
    EXPECT_EQ(c.samplingFrequencyIndex, 5);
    EXPECT_EQ(c.front.count, 2);
    EXPECT_EQ(c.front.isCpe[0], 0);
    EXPECT_EQ(c.front.tagSelect[0], 1);
    EXPECT_EQ(c.front.isCpe[1], 1);
    EXPECT_EQ(c.front.tagSelect[1], 2);
    EXPECT_EQ(c.side.count, 0);
    EXPECT_EQ(c.back.count, 1);
    EXPECT_EQ(c.back.isCpe[0], 1);
    EXPECT_EQ(c.back.tagSelect[0], 3);
    EXPECT_EQ(c.lfe.count, 1);
    EXPECT_EQ(c.lfe.tagSelect[0], 4);
    EXPECT_EQ(c.assocData.count, 2);
    EXPECT_EQ(c.assocData.tagSelect[0], 9);
    EXPECT_EQ(c.assocData.tagSelect[1], 10);
    EXPECT_EQ(c.validCc.count, 0);
    EXPECT_EQ(c.monoMixdown.present, 1);
    EXPECT_EQ(c.monoMixdown.elementNumber, 3);
    EXPECT_EQ(c.stereoMixdown.present, 1);
    EXPECT_EQ(c.stereoMixdown.elementNumber, 7);
    EXPECT_EQ(c.matrixMixdown.present, 1);
    EXPECT_EQ(c.matrixMixdown.elementNumber, 2);
    EXPECT_EQ(c.matrixMixdown.pseudoSurround, 1);
    EXPECT_EQ(c.comment[0], 0);
    EXPECT_EQ(c.comment[1], 'y');
    EXPECT_EQ(c.elementInstanceTag, 99);

    EXPECT_EQ(inst->programTag, 6);
    EXPECT_EQ(inst->rebuildMap, 0);
    EXPECT_EQ(map->samplingFrequencyIndex, 5);
    newFrame();
    // The front single takes index 0 and the front pair starts at 1, the back pair starts at 3 and
    // the LFE sits at 5.
    EXPECT_EQ(place(SCE, 1), 0);
    EXPECT_EQ(place(CPE, 2), 1);
    EXPECT_EQ(place(CPE, 3), 3);
    EXPECT_EQ(place(LFE, 4), 5);
}

TEST_F(ProgramConfigTest, AbsentMixdownsKeepTheirNumbers) {
    // Planted numbers: the parser writes a mixdown's details only when its present flag is set, so
    // an absent one clears the flag and keeps what was there.
    inst->programConfig.monoMixdown.elementNumber = 42;
    inst->programConfig.matrixMixdown.pseudoSurround = 43;
    PceSpec p;
    p.front = {{1, 0}};
    BitWriter w;
    writePce(w, p);
    feed(w);
    ASSERT_EQ(parse(), 0);
    EXPECT_EQ(inst->programConfig.monoMixdown.present, 0);
    EXPECT_EQ(inst->programConfig.monoMixdown.elementNumber, 42);
    EXPECT_EQ(inst->programConfig.matrixMixdown.pseudoSurround, 43);
}

// One field pushed out of its accepted range in an otherwise acceptable element, with the place
// where parsing must stop.
struct RejectCase {
    const char *name;
    std::function<void(PceSpec &, int counts[5])> make;  // counts: front, side, back, lfe, cc overrides
    // Counted from the tag, as no element id is written here. The widths are tag 4, object type 2,
    // rate index 4, front, side and back counts 4 each, LFE count 2, associated data count 3 and
    // coupling count 4, so the fields end at bits 4, 6, 10, 14, 18, 22, 24, 27 and 31.
    uint32_t stopBit;                                    // position after the rejected field
};

class PceRejection : public ProgramConfigTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(PceRejection, StopsRightAfterTheField) {
    const RejectCase &c = GetParam();
    PceSpec p;
    p.tag = 3;
    p.front = {{1, 0}};
    // -1 keeps the count that follows from the list. An override changes only the written count,
    // which is enough because parsing stops before the lists.
    int counts[5] = {-1, -1, -1, -1, -1};
    c.make(p, counts);
    BitWriter w;
    writePce(w, p, false, counts[0], counts[1], counts[2], counts[3], counts[4]);
    feed(w);
    // A map already built in this frame stays as it is.
    newFrame();
    ASSERT_EQ(place(SCE, 1), 0);
    // A marker for fields that are not reached: the record is filled while reading, not cleared up
    // front.
    inst->programConfig.back.count = 0x55;

    EXPECT_EQ(parse(), -1);
    EXPECT_EQ(pos(), c.stopBit);
    EXPECT_EQ(inst->programTag, -1);
    EXPECT_EQ(inst->rebuildMap, 1);
    EXPECT_EQ(map->channelsPlaced, 1);
    EXPECT_EQ(map->entries[0].present, 1);
    // The back count ends at bit 22, so only a rejection before that leaves the marker in place.
    if (c.stopBit < 22) {
        EXPECT_EQ(inst->programConfig.back.count, 0x55);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PceRejection,
    ::testing::Values(RejectCase{"ObjectTypeMain", [](PceSpec &p, int *) { p.objectType = 0; }, 6},
                      RejectCase{"ObjectTypeSsr", [](PceSpec &p, int *) { p.objectType = 2; }, 6},
                      RejectCase{"SampleRateIndex12", [](PceSpec &p, int *) { p.sfIndex = 12; }, 10},
                      RejectCase{"SampleRateIndex15", [](PceSpec &p, int *) { p.sfIndex = 15; }, 10},
                      RejectCase{"FourFrontElements", [](PceSpec &, int *c) { c[0] = 4; }, 14},
                      RejectCase{"SideElement", [](PceSpec &, int *c) { c[1] = 1; }, 18},
                      RejectCase{"ThreeBackElements", [](PceSpec &, int *c) { c[2] = 3; }, 22},
                      RejectCase{"TwoLfeElements", [](PceSpec &, int *c) { c[3] = 2; }, 24},
                      RejectCase{"CouplingElement", [](PceSpec &, int *c) { c[4] = 1; }, 31}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProgramConfigTest, RejectedFieldValueIsStored) {
    PceSpec p;
    BitWriter w;
    // Two front elements are within the limit, one side element is not. Parsing stops at the side
    // count, yet both numbers are already in the record.
    writePce(w, p, false, 2, 1);
    feed(w);
    EXPECT_EQ(parse(), -1);
    EXPECT_EQ(inst->programConfig.front.count, 2);
    EXPECT_EQ(inst->programConfig.side.count, 1);
}

// Accepted fields, but the elements do not fit the map.
TEST_F(ProgramConfigTest, UnplaceableConfigurationFailsAfterWholeElement) {
    struct Case {
        const char *name;
        PceSpec p;
    } cases[2];
    cases[0].name = "ThreeFrontPairs";
    cases[0].p.front = {{1, 0}, {1, 1}, {1, 2}};
    cases[1].name = "BackSingleThenPair";
    // Two back elements pass the count check, so the refusal can only come from placing them.
    cases[1].p.back = {{0, 0}, {1, 1}};
    for (Case &c : cases) {
        SetUp();
        c.p.tag = 8;
        BitWriter w;
        writePce(w, c.p);
        feed(w);
        EXPECT_EQ(parse(), -1) << c.name;
        EXPECT_EQ(pos(), w.bits()) << c.name;
        // Unlike a rejected field, which leaves programTag at -1, a failed placement comes after
        // the tag has been adopted.
        EXPECT_EQ(inst->programTag, 8) << c.name;
        EXPECT_EQ(inst->rebuildMap, 1) << c.name;
    }
}

TEST_F(ProgramConfigTest, SecondConfigWithOtherTagParsedAndIgnored) {
    PceSpec first, second;
    first.tag = 2;
    first.front = {{1, 0}};
    second.tag = 5;
    second.front = {{0, 9}};
    // The ignored element must still be consumed to its last comment byte, or the next read(3)
    // would not find the end id 7.
    second.comment = {1, 2, 3, 4};
    BitWriter w;
    writePce(w, first, true);
    writePce(w, second, true);
    w.put(7, 3);
    feed(w);
    ASSERT_EQ(read(3), 5u);
    ASSERT_EQ(parse(), 0);
    ASSERT_EQ(read(3), 5u);
    int32_t tag;
    ASSERT_EQ(parse(&tag), 0);
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(read(3), 7u);
    EXPECT_EQ(inst->programTag, 2);
    // The record holds what was read last; the map is the first one's.
    EXPECT_EQ(inst->programConfig.front.isCpe[0], 0);
    EXPECT_EQ(map->channelsPlaced, 2);
    newFrame();
    EXPECT_EQ(place(SCE, 9), -1);
    EXPECT_EQ(place(CPE, 0), 1);
}

TEST_F(ProgramConfigTest, SameTagAgainRebuildsTheMap) {
    PceSpec a, b;
    a.tag = b.tag = 1;
    a.front = {{1, 0}};
    b.front = {{0, 4}, {0, 5}};
    BitWriter w;
    writePce(w, a);
    writePce(w, b);
    feed(w);
    ASSERT_EQ(parse(), 0);
    newFrame();
    ASSERT_EQ(place(CPE, 0), 1);
    // No newFrame() in between: rebuilding the map must itself drop the claim on entry 1 made just
    // above.
    ASSERT_EQ(parse(), 0);
    EXPECT_EQ(map->channelsPlaced, 2);
    EXPECT_EQ(map->entries[1].claimed, 0);
    EXPECT_EQ(map->entries[1].isPair, 0);
    EXPECT_EQ(place(CPE, 0), -1);
    EXPECT_EQ(place(SCE, 4), 1);
    EXPECT_EQ(place(SCE, 5), 2);
}

TEST_F(ProgramConfigTest, FrontListsToIndices) {
    struct Case {
        std::vector<std::pair<int, int>> front;
        // Expected index for the front element at the same position. In these cases an odd number
        // of singles puts the first one at 0; with an even number 0 stays empty and the list
        // starts at 1, as in pair, single, single giving 1, 3, 4.
        std::vector<int> index;
    } cases[] = {
        {{{0, 0}, {1, 1}}, {0, 1}},
        {{{1, 0}}, {1}},
        {{{0, 0}, {0, 1}}, {1, 2}},
        {{{0, 0}, {0, 1}, {0, 2}}, {0, 1, 2}},
        {{{1, 0}, {0, 1}, {0, 2}}, {1, 3, 4}},
        {{{0, 0}, {0, 1}, {1, 2}}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SetUp();
        PceSpec p;
        p.front = c.front;
        BitWriter w;
        writePce(w, p);
        feed(w);
        ASSERT_EQ(parse(), 0);
        newFrame();
        for (size_t k = 0; k < c.front.size(); ++k)
            EXPECT_EQ(place(c.front[k].first, c.front[k].second), c.index[k])
                << "case " << (&c - cases) << " element " << k;
    }
}

// Random input: the parser either rejects or leaves counts inside their
// ranges, and never reads outside the block (bytes past its end read as 0).
TEST_F(ProgramConfigTest, RandomInputStaysInBounds) {
    // A fixed seed makes every run repeat the same inputs. The unsigned arithmetic wraps by
    // definition, and the shift drops the low bits, which repeat soonest in such a generator.
    uint32_t seed = 777;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        BitWriter w;
        // Three blocks in four get a head whose 31 bits all lie in the accepted ranges; purely
        // random bits would hardly ever get past the field checks and would leave the lists and
        // the comment untested.
        if (n % 4 != 0) {  // a valid head, then random lists and comment
            w.put(rnd(16), 4).put(1, 2).put(rnd(12), 4).put(rnd(4), 4).put(0, 4).put(rnd(3), 4);
            w.put(rnd(2), 2).put(rnd(8), 3).put(0, 4);
        }
        for (int k = 0; k < 40; ++k) w.put(rnd(256), 8);
        std::vector<uint8_t> bytes = w.bytes(0);
        // Any length from one byte to the whole stream, so the end can fall inside any part of the
        // element. The copy holds exactly len bytes, which keeps the cut-off rest out of the
        // block.
        const uint32_t len = 1 + rnd(uint32_t(bytes.size()));
        std::vector<uint8_t> block(bytes.begin(), bytes.begin() + len);
        aacd::bitsStart(inst->bits, block.data(), len);
        // Forget the tag of the previous round: otherwise an element with another tag would be
        // accepted but ignored, and the checks below would look at an old map.
        inst->programTag = -1;
        inst->rebuildMap = 1;
        const int r = parse();
        ASSERT_TRUE(r == 0 || r == -1);
        if (r == 0) {
            ++accepted;
            const AACD_ProgramConfig &c = inst->programConfig;
            ASSERT_LE(c.front.count, 3);
            ASSERT_LE(c.back.count, 2);
            ASSERT_LE(c.lfe.count, 1);
            // A counter only: overlapping placements can count past six.
            ASSERT_LE(map->channelsPlaced, 8);
            ASSERT_EQ(inst->rebuildMap, 0);
        }
    }
    // Guards against an empty test: if the parser refused everything, the loop would pass without
    // reaching the range checks.
    EXPECT_GT(accepted, 1000);
}

} // namespace
