// SPDX-License-Identifier: BSD-2-Clause
// A decoder instance in a zeroed, 8-byte aligned buffer, with the fields the
// configuration functions use set as initialisation leaves them.
#ifndef AACD_TEST_CONFIG_FIXTURE_H
#define AACD_TEST_CONFIG_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "config/channel_map.h"
#include "decoder/instance.h"
#include "support/bit_writer.h"

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_.assign((sizeof(AACD_Instance) + 7) / 8, 0);
        inst = new (mem_.data()) AACD_Instance{};
        inst->rebuildMap = 1;
        inst->programTag = -1;
        inst->lastChannelConfig = -1;
        inst->mcInfo.samplingFrequencyIndex = 3;
        inst->channelMap = &inst->mcInfo;
        inst->frameOk = 1;
        map = inst->channelMap;
    }

    // Points the instance's reader at the bytes written so far.
    void feed(const BitWriter &w) {
        data_ = w.bytes();
        aacd::bitsStart(inst->bits, data_.data(), static_cast<uint32_t>(data_.size()));
    }
    uint32_t pos() const { return inst->bits.pos; }
    uint32_t read(int n) { return aacd::bitsRead(inst->bits, n); }

    // One channel element of a frame, as the element decoder hands it over.
    int place(int id, int tag, int commonWindow = 0) { return AACD_chn_config(id, tag, commonWindow, map, inst); }
    void newFrame() { AACD_reset_mc_info(map, inst); }

    AACD_Instance *inst = nullptr;
    AACD_McInfo *map = nullptr;

private:
    std::vector<uint64_t> mem_;
    std::vector<uint8_t> data_;
};

// A program_config_element to write.
struct PceSpec {
    int tag = 0;
    int objectType = 1;
    int sfIndex = 3;
    std::vector<std::pair<int, int>> front, side, back;  // (is_cpe, tag_select)
    std::vector<int> lfe, assoc;
    std::vector<std::pair<int, int>> cc;                 // (is_ind_sw, tag_select)
    int mono = -1, stereo = -1;                          // element number, -1 absent
    int matrixIdx = -1, pseudoSurround = 0;
    std::vector<uint8_t> comment;
};

// Writes the element after its 3-bit id (the id itself only when withId).
// Counts are written as given, so out-of-range counts can be tested.
inline void writePce(BitWriter &w, const PceSpec &p, bool withId = false, int frontCount = -1, int sideCount = -1,
                     int backCount = -1, int lfeCount = -1, int ccCount = -1) {
    if (withId) w.put(5, 3);
    w.put(p.tag, 4).put(p.objectType, 2).put(p.sfIndex, 4);
    w.put(frontCount >= 0 ? frontCount : int(p.front.size()), 4);
    w.put(sideCount >= 0 ? sideCount : int(p.side.size()), 4);
    w.put(backCount >= 0 ? backCount : int(p.back.size()), 4);
    w.put(lfeCount >= 0 ? lfeCount : int(p.lfe.size()), 2);
    w.put(p.assoc.size(), 3);
    w.put(ccCount >= 0 ? ccCount : int(p.cc.size()), 4);
    w.put(p.mono >= 0, 1);
    if (p.mono >= 0) w.put(p.mono, 4);
    w.put(p.stereo >= 0, 1);
    if (p.stereo >= 0) w.put(p.stereo, 4);
    w.put(p.matrixIdx >= 0, 1);
    if (p.matrixIdx >= 0) w.put(p.matrixIdx, 2).put(p.pseudoSurround, 1);
    for (auto [c, t] : p.front) w.put(c, 1).put(t, 4);
    for (auto [c, t] : p.side) w.put(c, 1).put(t, 4);
    for (auto [c, t] : p.back) w.put(c, 1).put(t, 4);
    for (int t : p.lfe) w.put(t, 4);
    for (int t : p.assoc) w.put(t, 4);
    for (auto [c, t] : p.cc) w.put(c, 1).put(t, 4);
    w.align();
    w.put(p.comment.size(), 8);
    for (uint8_t b : p.comment) w.put(b, 8);
}

#endif
