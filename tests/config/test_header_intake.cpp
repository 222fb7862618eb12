// SPDX-License-Identifier: BSD-2-Clause
// Header intake in ADTS-style and program-config mode.
#include <cstring>

#include "config_fixture.h"

namespace {

// Builds the two kinds of header by hand. A header without program configs takes the ADTS-style
// path, where the header's own channel configuration and sample rate index count; a header with
// records attached makes the decoder look for a record by tag and take the layout and rate from
// it.
class HeaderIntake : public ConfigTest {
protected:
    AACD_StreamHeader adts(int channelConfig, int sfIndex) {
        // Zeroing leaves numProgramConfigs at 0, which selects the ADTS-style path. The words set
        // below all differ, so a value stored in the wrong field shows up.
        AACD_StreamHeader h{};
        h.channelConfig = channelConfig;
        h.samplingFrequencyIndex = sfIndex;
        h.reserved10 = 10;
        h.headerValue = 20;
        h.reserved18 = -100;
        h.reserved1C = 30;
        h.reserved20 = 40;
        return h;
    }
    // Each front entry is a pair of isCpe and tagSelect, in list order. The list must fit the
    // record's arrays; the other element lists stay empty.
    static AACD_ProgramConfig config(int tag, int sfIndex, std::vector<std::pair<int, int>> front) {
        AACD_ProgramConfig c{};
        c.profile = 1;
        c.elementInstanceTag = tag;
        c.samplingFrequencyIndex = sfIndex;
        c.front.count = int(front.size());
        for (size_t k = 0; k < front.size(); ++k) c.front.isCpe[k] = front[k].first, c.front.tagSelect[k] = front[k].second;
        return c;
    }
    // The header points into cfgs, so the vector must outlive it and must not be resized while the
    // header is in use.
    AACD_StreamHeader withConfigs(std::vector<AACD_ProgramConfig> &cfgs) {
        AACD_StreamHeader h{};
        h.numProgramConfigs = int(cfgs.size());
        h.programConfigs = cfgs.data();
        h.channelConfig = 77;
        h.reserved10 = 11;
        h.headerValue = 22;
        h.reserved18 = 64;
        h.reserved1C = 33;
        h.reserved20 = 44;
        return h;
    }
};

TEST_F(HeaderIntake, AdtsSampleRateIndex) {
    struct Case {
        int index, status, mapIndex;
    } cases[] = {{0, 0, 0}, {11, 0, 11}, {12, 35, 3}, {15, 35, 3}, {-1, 35, 3}};
    for (const Case &c : cases) {
        // A fresh decoder for each case: index 11 is accepted and stays in the map, so without the
        // reset the refused index 12 would find 11 there instead of the initial 3.
        SetUp();
        AACD_StreamHeader h = adts(2, c.index);
        EXPECT_EQ(AACD_decode_info(inst, &h), c.status) << c.index;
        EXPECT_EQ(map->samplingFrequencyIndex, c.mapIndex) << c.index;
        // The values are taken in before the index is checked.
        EXPECT_EQ(inst->lastChannelConfig, 2);
        EXPECT_EQ(inst->headerValue, 20);
    }
}

TEST_F(HeaderIntake, AdtsStoresHeaderWords) {
    AACD_StreamHeader h = adts(1, 4);
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->numProgramConfigs, 0);
    EXPECT_EQ(inst->reserved10, 10);
    EXPECT_EQ(inst->reserved18, -4);  // -100 / 32 rounded down
    EXPECT_EQ(inst->reserved1C, 30);
    EXPECT_EQ(inst->reserved20, 40);
    // 100 / 32 is 3.125 and gives 3, while -100 / 32 is -3.125 and gives -4. The two signs
    // together tell rounding down from truncation, which would give -3.
    h.reserved18 = 100;
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->reserved18, 3);
}

TEST_F(HeaderIntake, AdtsChannelConfigChangeRebuilds) {
    // With the flag off and 2 already remembered, the first call sees no change, so a flag that
    // turns on later must come from the switch to 6.
    inst->rebuildMap = 0;
    inst->lastChannelConfig = 2;
    AACD_StreamHeader h = adts(2, 3);
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->rebuildMap, 0);
    h.channelConfig = 6;
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->rebuildMap, 1);
    EXPECT_EQ(inst->lastChannelConfig, 6);
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->rebuildMap, 1);  // nothing in this mode clears it
    // A changed channel configuration that comes with a bad index still
    // turns the rebuild on.
    inst->rebuildMap = 0;
    h.channelConfig = 1;
    h.samplingFrequencyIndex = 13;
    EXPECT_EQ(AACD_decode_info(inst, &h), 35);
    EXPECT_EQ(inst->rebuildMap, 1);
}

TEST_F(HeaderIntake, ConfigModeFirstTagSelects) {
    std::vector<AACD_ProgramConfig> cfgs = {config(4, 6, {{1, 1}}), config(7, 8, {{0, 1}})};
    AACD_StreamHeader h = withConfigs(cfgs);
    // A planted value: the header offers 64, which the ADTS-style path would store as 64 / 32 = 2.
    inst->reserved18 = 55;
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->programTag, 4);
    EXPECT_EQ(inst->rebuildMap, 0);
    EXPECT_EQ(map->samplingFrequencyIndex, 6);
    EXPECT_EQ(std::memcmp(&inst->programConfig, &cfgs[0], sizeof(AACD_ProgramConfig)), 0);
    EXPECT_EQ(inst->numProgramConfigs, 2);
    EXPECT_EQ(inst->reserved10, 11);
    EXPECT_EQ(inst->headerValue, 22);
    EXPECT_EQ(inst->reserved1C, 33);
    EXPECT_EQ(inst->reserved20, 44);
    EXPECT_EQ(inst->reserved18, 55);         // not taken in this mode
    EXPECT_EQ(inst->lastChannelConfig, -1);  // nor the channel configuration
    newFrame();
    EXPECT_EQ(place(1, 1), 1);
    // A single element with tag 1 exists only in the second record, so finding it would mean that
    // the record with tag 7 had been mapped too.
    EXPECT_EQ(place(0, 1), -1);

    // Every frame maps the configuration again: claims start afresh.
    ASSERT_EQ(AACD_decode_info(inst, &h), 0);
    newFrame();
    EXPECT_EQ(place(1, 1), 1);
}

TEST_F(HeaderIntake, ConfigModeRejections) {
    struct Case {
        const char *name;
        AACD_ProgramConfig cfg;
        // A bad index is refused before the flag is touched, so it stays 0; a layout that cannot
        // be mapped is refused later and leaves it at 1.
        int rebuildAfter;
    };
    AACD_ProgramConfig side = config(0, 3, {{1, 0}});
    side.side.count = 1;
    Case cases[] = {
        {"IndexTwelve", config(0, 12, {{1, 0}}), 0},
        {"NegativeIndex", config(0, -2, {{1, 0}}), 0},
        {"SideElement", side, 1},
        {"ThreeFrontPairs", config(0, 3, {{1, 0}, {1, 1}, {1, 2}}), 1},
    };
    for (const Case &c : cases) {
        SetUp();
        inst->rebuildMap = 0;
        std::vector<AACD_ProgramConfig> cfgs = {c.cfg};
        AACD_StreamHeader h = withConfigs(cfgs);
        EXPECT_EQ(AACD_decode_info(inst, &h), 36) << c.name;
        EXPECT_EQ(inst->rebuildMap, c.rebuildAfter) << c.name;
    }
}

TEST_F(HeaderIntake, ConfigModeOtherTagIgnored) {
    inst->programTag = 9;
    // Neither tag is 9. The first record also has the refused index 12, so status 0 shows that the
    // tag is compared before the index is checked.
    std::vector<AACD_ProgramConfig> cfgs = {config(3, 12, {{1, 0}}), config(4, 5, {{1, 0}})};
    AACD_StreamHeader h = withConfigs(cfgs);
    EXPECT_EQ(AACD_decode_info(inst, &h), 0);
    EXPECT_EQ(inst->rebuildMap, 1);
    EXPECT_EQ(map->channelsPlaced, 0);
    EXPECT_EQ(map->samplingFrequencyIndex, 3);
    EXPECT_EQ(inst->programConfig.front.count, 0);
}

TEST_F(HeaderIntake, ConfigModeWithoutRecordsIsRejected) {
    AACD_StreamHeader h{};
    // One record is announced while programConfigs is still null from the zeroing; the call must
    // answer 36 and not follow the pointer.
    h.numProgramConfigs = 1;
    EXPECT_EQ(AACD_decode_info(inst, &h), 36);
}

} // namespace
