// SPDX-License-Identifier: BSD-2-Clause
// Channel map: rebuild-mode placement, lookup, per-frame reset, backup and
// restore.
#include <cstring>
#include <string>

#include "config_fixture.h"

namespace {

// Channel elements are fed to place() one at a time, and the index it returns is compared with the
// fields left in the map's six entries. Index 0 is the centre, 1 and 2 the front pair, 3 and 4 the
// back and 5 the LFE. With rebuildMap at 1, placement follows from the order of the elements; with
// 0, they are looked up in a map that AACD_enter_mc_info filled. Frames have to begin with
// newFrame(), which releases claims and, in rebuild mode, passes the leading single-channel count
// on to the next frame. AACD_restore_mc_info ends a frame, and frameOk chooses between saving and
// restoring.
constexpr int SCE = 0, CPE = 1, LFE = 3;

struct Elt {
    int id;
    int tag;
};

// The expected list is indexed alongside elements, so it needs an entry for each of them, rejected
// ones included.
struct PlacementCase {
    const char *name;
    std::vector<Elt> elements;
    std::vector<int> expected;  // first channel index of each element, or -1
    unsigned presentMask;       // entries present after the frame (bit i = index i)
};

class RebuildPlacement : public ConfigTest, public ::testing::WithParamInterface<PlacementCase> {};

// The fixture starts zeroed, so no leading count is in force and a first single channel goes to
// the centre.
TEST_P(RebuildPlacement, FirstFrame) {
    const PlacementCase &c = GetParam();
    newFrame();
    for (size_t k = 0; k < c.elements.size(); ++k)
        EXPECT_EQ(place(c.elements[k].id, c.elements[k].tag), c.expected[k]) << "element " << k;
    unsigned mask = 0;
    // The mask covers what place() does not return: a pair reports only its first index, so a
    // stereo pair returning 1 must still set bits 1 and 2.
    for (int i = 0; i < 6; ++i)
        if (map->entries[i].present) mask |= 1u << i;
    EXPECT_EQ(mask, c.presentMask);
}

// Some cases overlap on purpose. After a pair at 1 and 2, a third front channel takes 3, then the
// back starts at 3 again and replaces it, so four elements leave only four entries present. A pair
// after five channels is refused because only index 5 remains, whereas a single channel may still
// take it.
INSTANTIATE_TEST_SUITE_P(
    Elements, RebuildPlacement,
    ::testing::Values(
        PlacementCase{"Stereo", {{CPE, 0}}, {1}, 0b000110},
        PlacementCase{"Mono", {{SCE, 0}}, {0}, 0b000001},
        PlacementCase{"FivePointOne", {{SCE, 0}, {CPE, 0}, {CPE, 1}, {LFE, 0}}, {0, 1, 3, 5}, 0b111111},
        PlacementCase{"SceAfterFiveTakesLfeIndex", {{SCE, 0}, {CPE, 0}, {CPE, 1}, {SCE, 1}}, {0, 1, 3, 5}, 0b111111},
        PlacementCase{"SeventhChannel", {{SCE, 0}, {CPE, 0}, {CPE, 1}, {SCE, 1}, {SCE, 2}}, {0, 1, 3, 5, -1},
                      0b111111},
        PlacementCase{"SecondLfe", {{SCE, 0}, {LFE, 0}, {LFE, 1}}, {0, 5, -1}, 0b100001},
        PlacementCase{"PairAfterFiveChannels", {{SCE, 0}, {CPE, 0}, {CPE, 1}, {CPE, 2}}, {0, 1, 3, -1}, 0b011111},
        PlacementCase{"PairThenSinglesFrontThenBack", {{CPE, 0}, {SCE, 1}, {SCE, 2}, {SCE, 3}}, {1, 3, 3, 4},
                      0b011110},
        PlacementCase{"TwoScesThenPairOverlap", {{SCE, 0}, {SCE, 1}, {CPE, 2}, {SCE, 3}}, {0, 1, 2, 3}, 0b001111},
        PlacementCase{"LfeFirst", {{LFE, 4}, {CPE, 0}}, {5, 1}, 0b100110},
        PlacementCase{"CouplingElementIsNoChannel", {{2, 0}, {SCE, 0}}, {-1, 0}, 0b000001}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConfigTest, RebuildEntryFieldsAndCommonWindow) {
    newFrame();
    ASSERT_EQ(place(SCE, 7), 0);
    ASSERT_EQ(place(CPE, 8, 1), 1);
    ASSERT_EQ(place(CPE, 9, 0), 3);
    ASSERT_EQ(place(LFE, 10), 5);
    // Position is where a channel's window data is found: with a common window the second channel
    // of tag 8 points to its partner at 1, while without one tag 9's second channel keeps its own
    // index 4. Single channels leave partner at 0.
    struct Want {
        int tag, isPair, first, partner, position;
    } want[6] = {{7, 0, 0, 0, 0}, {8, 1, 1, 2, 1}, {8, 1, 0, 1, 1}, {9, 1, 1, 4, 3}, {9, 1, 0, 3, 4}, {10, 0, 0, 0, 5}};
    for (int i = 0; i < 6; ++i) {
        const AACD_ChannelEntry &e = map->entries[i];
        EXPECT_EQ(e.present, 1) << i;
        EXPECT_EQ(e.elementTag, want[i].tag) << i;
        EXPECT_EQ(e.isPair, want[i].isPair) << i;
        EXPECT_EQ(e.firstOfPair, want[i].first) << i;
        EXPECT_EQ(e.partner, want[i].partner) << i;
        EXPECT_EQ(e.position, want[i].position) << i;
        EXPECT_EQ(e.reservedA, 0);
        EXPECT_EQ(e.reservedB, 0);
    }
    // The total is 1 + 2 + 2 + 1: centre and first pair are the three front channels, the second
    // pair the two back ones.
    EXPECT_EQ(map->channelsPlaced, 6);
    EXPECT_EQ(map->frontCount, 3);
    EXPECT_EQ(map->backCount, 2);
    EXPECT_EQ(map->lfeCount, 1);
    EXPECT_EQ(map->leadingSceCount, 1);
    EXPECT_EQ(inst->pairSeen, 1);
}

// The leading single-channel count of one frame decides the front placement
// of the next one.
TEST_F(ConfigTest, RebuildUsesPreviousFramesLeadingCount) {
    newFrame();
    EXPECT_EQ(place(SCE, 0), 0);
    EXPECT_EQ(place(SCE, 1), 1);
    EXPECT_EQ(map->leadingSceCount, 2);
    newFrame();
    // The reset moves the count into force and clears it for the new frame. An even count of 2
    // means there is no centre, so the singles below go to 1 and 2 and entry 0 stays empty.
    EXPECT_EQ(map->leadingSceInForce, 2);
    EXPECT_EQ(map->leadingSceCount, 0);
    EXPECT_EQ(place(SCE, 0), 1);
    EXPECT_EQ(place(SCE, 1), 2);
    EXPECT_FALSE(map->entries[0].present);
    // Two single channels then a pair: the pair at 3 and 4 from now on, and
    // the next element, a back channel, lands on the pair's first entry.
    EXPECT_EQ(place(CPE, 2), 3);
    // This has to be checked before the next element is placed, as that one overwrites entry 3.
    EXPECT_EQ(map->entries[4].partner, 3);
    EXPECT_EQ(place(SCE, 3), 3);
    EXPECT_EQ(map->entries[3].elementTag, 3);
    EXPECT_EQ(map->entries[3].isPair, 0);

    // Only single channels before the first pair count; an odd count keeps
    // the first single channel at the centre.
    newFrame();
    // The frame before also had two singles ahead of its pair, so 2 is still in force here. The
    // pair then covers 2 and 3, and with three channels placed the next single opens the back at
    // 3.
    EXPECT_EQ(place(SCE, 0), 1);
    EXPECT_EQ(place(CPE, 1), 2);
    EXPECT_EQ(place(SCE, 2), 3);
    EXPECT_EQ(map->leadingSceCount, 1);
    newFrame();
    EXPECT_EQ(place(SCE, 0), 0);
    // A single channel after a pair, still among the first three channels.
    newFrame();
    EXPECT_EQ(place(CPE, 0), 1);
    EXPECT_EQ(place(SCE, 1), 3);
    EXPECT_EQ(map->leadingSceCount, 0);
}

TEST_F(ConfigTest, RebuildResetClearsPlacementButKeepsTags) {
    newFrame();
    place(CPE, 5, 1);
    // Set by hand so that the reset has a claim to clear.
    map->entries[1].claimed = 1;
    newFrame();
    EXPECT_EQ(map->channelsPlaced, 0);
    EXPECT_EQ(map->frontCount, 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(map->entries[i].present, 0);
        EXPECT_EQ(map->entries[i].claimed, 0);
        // Zero is also the index of the centre, so a cleared partner or position looks like a real
        // one; present tells them apart.
        EXPECT_EQ(map->entries[i].partner, 0);
        EXPECT_EQ(map->entries[i].position, 0);
    }
    EXPECT_EQ(map->entries[1].elementTag, 5);
    EXPECT_EQ(map->entries[2].elementTag, 5);
}

// A configured map: lookup by pair flag and tag, claimed once per frame.
class LookupMap : public ConfigTest {
protected:
    // Builds a configuration of (is_cpe, tag) pairs and enters it in the map, then turns rebuild
    // mode off so that place() searches the map instead of filling it. The frequency index 4
    // differs from the fixture's 3, which shows that it was taken from the configuration.
    void configure(std::vector<std::pair<int, int>> front, std::vector<std::pair<int, int>> back = {},
                   std::vector<int> lfe = {}) {
        AACD_ProgramConfig cfg{};
        cfg.samplingFrequencyIndex = 4;
        cfg.front.count = int(front.size());
        for (size_t k = 0; k < front.size(); ++k) cfg.front.isCpe[k] = front[k].first, cfg.front.tagSelect[k] = front[k].second;
        cfg.back.count = int(back.size());
        for (size_t k = 0; k < back.size(); ++k) cfg.back.isCpe[k] = back[k].first, cfg.back.tagSelect[k] = back[k].second;
        cfg.lfe.count = int(lfe.size());
        for (size_t k = 0; k < lfe.size(); ++k) cfg.lfe.tagSelect[k] = lfe[k];
        ASSERT_EQ(AACD_enter_mc_info(map, &cfg, inst), 1);
        inst->rebuildMap = 0;
    }
};

TEST_F(LookupMap, FindsElementsByPairFlagAndTag) {
    // The entries become: single tag 2 at 0, pair tag 2 at 1 and 2, pair tag 3 at 3 and 4, LFE tag
    // 2 at 5. The back pair is asked for first, since lookup does not depend on configured order.
    configure({{0, 2}, {1, 2}}, {{1, 3}}, {2});
    EXPECT_EQ(map->samplingFrequencyIndex, 4);
    newFrame();
    EXPECT_EQ(place(CPE, 3), 3);
    EXPECT_EQ(place(CPE, 2), 1);
    EXPECT_EQ(place(SCE, 2), 0);   // single channel and LFE share tag 2
    EXPECT_EQ(place(LFE, 2), 5);
    EXPECT_EQ(place(SCE, 2), -1);  // every entry with tag 2 claimed
    EXPECT_EQ(place(CPE, 9), -1);  // tag not configured
    EXPECT_EQ(place(SCE, 3), -1);  // tag 3 is a pair
    newFrame();
    EXPECT_EQ(place(SCE, 2), 0);
    // Lookup changes nothing but claims and positions.
    EXPECT_EQ(map->channelsPlaced, 6);
    EXPECT_EQ(map->entries[3].present, 1);
}

// The search compares pair flag and tag but not single channel against LFE, so whichever element
// comes first claims the lowest matching index.
TEST_F(LookupMap, SingleChannelAndLfeWithSameTagTakeFirstMatch) {
    configure({{0, 3}}, {}, {3});
    newFrame();
    EXPECT_EQ(place(LFE, 3), 0);
    EXPECT_EQ(place(SCE, 3), 5);
    newFrame();
    EXPECT_EQ(place(SCE, 3), 0);
    EXPECT_EQ(place(LFE, 3), 5);
}

TEST_F(LookupMap, CommonWindowDecidedEveryFrame) {
    configure({{1, 0}});
    newFrame();
    ASSERT_EQ(place(CPE, 0, 1), 1);
    EXPECT_EQ(map->entries[2].position, 1);
    // Without a fresh decision the second channel would keep position 1 from the frame before.
    newFrame();
    ASSERT_EQ(place(CPE, 0, 0), 1);
    EXPECT_EQ(map->entries[2].position, 2);
    EXPECT_EQ(map->entries[1].position, 1);
}

TEST_F(LookupMap, UnplaceableConfigurations) {
    struct Case {
        const char *name;
        AACD_ProgramConfig cfg;
    };
    std::vector<Case> cases;
    // The configuration starts zeroed, so a case differs from an empty one only in the fields its
    // lambda sets.
    auto add = [&](const char *name, auto fill) {
        Case c{name, {}};
        fill(c.cfg);
        cases.push_back(c);
    };
    add("Side", [](AACD_ProgramConfig &c) { c.side.count = 1; });
    add("ThreeFrontPairs", [](AACD_ProgramConfig &c) {
        c.front.count = 3;
        for (int k = 0; k < 3; ++k) c.front.isCpe[k] = 1;
    });
    add("TwoBackPairs", [](AACD_ProgramConfig &c) {
        c.back.count = 2;
        c.back.isCpe[0] = c.back.isCpe[1] = 1;
    });
    add("BackSingleThenPair", [](AACD_ProgramConfig &c) {
        c.back.count = 2;
        c.back.isCpe[1] = 1;
    });
    add("TwoLfe", [](AACD_ProgramConfig &c) { c.lfe.count = 2; });
    add("SevenFrontSingles", [](AACD_ProgramConfig &c) { c.front.count = 7; });
    // A 4-bit count field cannot give more than 15; a count like this must be refused before it is
    // used to walk the lists.
    add("OverlongList", [](AACD_ProgramConfig &c) { c.front.count = 1000; });
    for (const Case &c : cases) EXPECT_EQ(AACD_enter_mc_info(map, &c.cfg, inst), -1) << c.name;
}

TEST_F(ConfigTest, CheckCopiesPlacedEntriesOnly) {
    newFrame();
    place(SCE, 0);
    place(CPE, 1);
    // The fill value is neither a flag nor an index, so bytes the call leaves alone stay
    // recognisable.
    std::memset(&inst->mcCheck, 0xEE, sizeof inst->mcCheck);
    EXPECT_EQ(AACD_check_mc_info(map, 0, inst), 0);
    EXPECT_EQ(inst->mcCheck.present[0], 0xEE);
    EXPECT_EQ(AACD_check_mc_info(map, 1, inst), 0);
    const uint8_t present[3] = {1, 1, 1}, isPair[3] = {0, 1, 1}, first[3] = {0, 1, 0}, partner[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inst->mcCheck.present[i], present[i]);
        EXPECT_EQ(inst->mcCheck.isPair[i], isPair[i]);
        EXPECT_EQ(inst->mcCheck.firstOfPair[i], first[i]);
        EXPECT_EQ(inst->mcCheck.partner[i], partner[i]);
    }
    EXPECT_EQ(inst->mcCheck.present[3], 0xEE);
}

// Backup and restore: placement fields only in rebuild mode, claims always,
// never the sampling-frequency index or the tags.
TEST_F(ConfigTest, RestoreInRebuildMode) {
    newFrame();
    place(SCE, 4);
    place(CPE, 5, 1);
    map->entries[0].claimed = 1;
    map->samplingFrequencyIndex = 6;
    // Live index 6 and saved index 9 differ, so a copy in either direction would show.
    inst->mcInfoBackup.samplingFrequencyIndex = 9;
    AACD_restore_mc_info(map, inst);  // good frame: save
    const AACD_McInfo &b = inst->mcInfoBackup;
    EXPECT_EQ(b.channelsPlaced, 3);
    EXPECT_EQ(b.frontCount, 3);
    EXPECT_EQ(b.leadingSceCount, 1);
    EXPECT_EQ(b.entries[0].claimed, 1);
    EXPECT_EQ(b.entries[2].present, 1);
    EXPECT_EQ(b.entries[2].position, 1);
    EXPECT_EQ(b.entries[2].partner, 1);
    EXPECT_EQ(b.entries[1].elementTag, 0);
    EXPECT_EQ(b.samplingFrequencyIndex, 9);

    // A bad frame with other elements: the saved placement comes back, the
    // live tags and index stay.
    newFrame();
    // With one leading single in force the pairs land at 1 and 3, and neither shares a window.
    // Position 2 for entry 2 and presence of entry 3 must therefore both be undone by the restore.
    place(CPE, 11, 0);
    place(CPE, 12, 0);
    map->samplingFrequencyIndex = 7;
    inst->frameOk = 0;
    AACD_restore_mc_info(map, inst);
    EXPECT_EQ(map->channelsPlaced, 3);
    EXPECT_EQ(map->frontCount, 3);
    EXPECT_EQ(map->backCount, 0);
    EXPECT_EQ(map->entries[0].present, 1);
    EXPECT_EQ(map->entries[0].claimed, 1);
    EXPECT_EQ(map->entries[0].isPair, 0);
    EXPECT_EQ(map->entries[2].position, 1);
    EXPECT_EQ(map->entries[3].present, 0);
    EXPECT_EQ(map->entries[1].elementTag, 11);
    EXPECT_EQ(map->entries[3].elementTag, 12);
    EXPECT_EQ(map->samplingFrequencyIndex, 7);
}

TEST_F(LookupMap, RestoreInLookupModeMovesClaimsOnly) {
    configure({{1, 0}});
    newFrame();
    place(CPE, 0, 1);
    // A marker value: a save that copied the counters would replace 77 with 2, and a restore that
    // did so would bring it into the live map.
    inst->mcInfoBackup.channelsPlaced = 77;
    AACD_restore_mc_info(map, inst);
    EXPECT_EQ(inst->mcInfoBackup.entries[1].claimed, 1);
    EXPECT_EQ(inst->mcInfoBackup.entries[1].present, 0);
    EXPECT_EQ(inst->mcInfoBackup.channelsPlaced, 77);

    // The reset drops the claim but leaves the configured entries and the last positions, so only
    // the claim depends on the restore below.
    newFrame();
    inst->frameOk = 0;
    AACD_restore_mc_info(map, inst);
    EXPECT_EQ(map->entries[1].claimed, 1);
    EXPECT_EQ(map->entries[1].present, 1);
    EXPECT_EQ(map->entries[2].position, 1);
    EXPECT_EQ(map->channelsPlaced, 2);
}

// Whatever the element ids and tags, every index the map hands out and every
// index stored in it stays within the six entries.
TEST_F(ConfigTest, RandomElementSequencesStayInRange) {
    uint32_t seed = 12345;
    // The fixed seed makes runs of one build repeat. The low 8 bits are dropped because they have
    // short periods in a generator of this kind.
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int frame = 0; frame < 3000; ++frame) {
        // Lookup starts halfway through each block of 500 frames, on whatever map the rebuild
        // frames left, so it also meets maps no configuration would produce.
        if (frame % 500 == 250) inst->rebuildMap = 0;
        if (frame % 500 == 0) inst->rebuildMap = 1;
        inst->frameOk = rnd(4) != 0;
        newFrame();
        const int n = int(rnd(10));
        for (int k = 0; k < n; ++k) {
            const int ids[3] = {SCE, CPE, LFE};
            const int r = place(ids[rnd(3)], int(rnd(16)), int(rnd(2)));
            ASSERT_GE(r, -1);
            ASSERT_LE(r, 5);
        }
        AACD_restore_mc_info(map, inst);
        for (const AACD_ChannelEntry &e : map->entries) {
            ASSERT_GE(e.partner, 0);
            ASSERT_LE(e.partner, 5);
            ASSERT_GE(e.position, 0);
            ASSERT_LE(e.position, 5);
        }
        // A counter only: an LFE element is placed whatever came before.
        ASSERT_LE(map->channelsPlaced, 7);
        ASSERT_LE(map->frontCount, 6);
        ASSERT_LE(map->backCount, 2);
        ASSERT_LE(map->lfeCount, 1);
    }
}

} // namespace
