// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/adif.h"

#include <cstring>

#include "host/input/bit_source.h"

namespace host {

namespace {

// Fills only the first `count` entries, with no bound check of its own: the counts come from
// fields of at most 4 bits, so 15 is the largest. An entry takes 5 bits with the pair flag and 4
// without, where `isCpe` is set to 0.
void readList(BitSource &bs, AACD_ElementList &list, int count, bool withPairFlag) {
    list.count = count;
    for (int k = 0; k < count; ++k) {
        list.isCpe[k] = withPairFlag ? static_cast<int32_t>(bs.get(1)) : 0;
        list.tagSelect[k] = static_cast<int32_t>(bs.get(4));
    }
}

} // namespace

bool looksLikeAdif(const uint8_t *data, size_t size) {
    return size >= 4 && std::memcmp(data, "ADIF", 4) == 0;
}

void readProgramConfig(BitSource &bs, AACD_ProgramConfig &pc) {
    // readList leaves entries past the count untouched, so this clear is what makes them 0.
    std::memset(&pc, 0, sizeof pc);
    pc.elementInstanceTag = static_cast<int32_t>(bs.get(4));
    pc.profile = static_cast<int32_t>(bs.get(2));
    pc.samplingFrequencyIndex = static_cast<int32_t>(bs.get(4));
    // All six counts are coded ahead of the first list, so they are kept here until the lists are
    // read in the same order.
    const int front = static_cast<int>(bs.get(4));
    const int side = static_cast<int>(bs.get(4));
    const int back = static_cast<int>(bs.get(4));
    const int lfe = static_cast<int>(bs.get(2));
    const int assoc = static_cast<int>(bs.get(3));
    const int cc = static_cast<int>(bs.get(4));
    pc.monoMixdown.present = static_cast<int32_t>(bs.get(1));
    // The element number is coded only when its flag is set; reading it regardless would shift
    // every later field by 4 bits.
    if (pc.monoMixdown.present) pc.monoMixdown.elementNumber = static_cast<int32_t>(bs.get(4));
    pc.stereoMixdown.present = static_cast<int32_t>(bs.get(1));
    if (pc.stereoMixdown.present) pc.stereoMixdown.elementNumber = static_cast<int32_t>(bs.get(4));
    pc.matrixMixdown.present = static_cast<int32_t>(bs.get(1));
    if (pc.matrixMixdown.present) {
        pc.matrixMixdown.elementNumber = static_cast<int32_t>(bs.get(2));
        pc.matrixMixdown.pseudoSurround = static_cast<int32_t>(bs.get(1));
    }
    readList(bs, pc.front, front, true);
    readList(bs, pc.side, side, true);
    readList(bs, pc.back, back, true);
    readList(bs, pc.lfe, lfe, false);
    readList(bs, pc.assocData, assoc, false);
    readList(bs, pc.validCc, cc, true);
    bs.align();
    const uint32_t commentBytes = bs.get(8);
    // The length is in bytes and skip takes bits: a 10-byte comment skips 80.
    bs.skip(8 * static_cast<size_t>(commentBytes));
    pc.comment[0] = 0;
}

bool parseAdifHeader(const uint8_t *data, size_t size, AdifHeader &h, std::string &error) {
    if (!looksLikeAdif(data, size)) {
        error = "no ADIF header at byte 0";
        return false;
    }
    BitSource bs(data, size, 4);
    h.copyrightIdPresent = static_cast<int>(bs.get(1));
    if (h.copyrightIdPresent)
        for (int i = 0; i < 9; ++i) h.copyrightId[i] = static_cast<uint8_t>(bs.get(8));
    h.originalCopy = static_cast<int>(bs.get(1));
    h.home = static_cast<int>(bs.get(1));
    h.bitstreamType = static_cast<int>(bs.get(1));
    h.bitrate = bs.get(23);
    // Coded as one less than the number, so 0 means one config and 15 means 16.
    const int configs = static_cast<int>(bs.get(4)) + 1;
    for (int i = 0; i < configs; ++i) {
        if (h.bitstreamType == 0) h.bufferFullness.push_back(bs.get(20));
        h.configOffsets.push_back(bs.bytePos());
        AACD_ProgramConfig pc;
        readProgramConfig(bs, pc);
        // Checked before the push, so a config cut short never reaches `programConfigs`.
        if (bs.overrun()) {
            error = "truncated ADIF header: program config " + std::to_string(i) + " at byte " +
                    std::to_string(h.configOffsets.back()) + " runs past the end of the data";
            return false;
        }
        h.programConfigs.push_back(pc);
    }
    bs.align();
    if (bs.overrun()) {
        error = "truncated ADIF header";
        return false;
    }
    h.headerBytes = bs.bytePos();
    return true;
}

// Data and coupling elements add no channels. Front with a single and a pair, back with a pair and
// one LFE give 3 + 2 + 1 = 6.
int channelsOfConfig(const AACD_ProgramConfig &pc) {
    int n = 0;
    for (const AACD_ElementList *l : {&pc.front, &pc.side, &pc.back})
        for (int k = 0; k < l->count && k < 16; ++k) n += l->isCpe[k] ? 2 : 1;
    return n + pc.lfe.count;
}

} // namespace host
