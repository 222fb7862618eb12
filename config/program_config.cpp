// SPDX-License-Identifier: BSD-2-Clause
// program_config_element parsing and the placement of a program
// configuration's elements into the channel map.
#include "bitstream/bit_functions.h"
#include "bitstream/bit_reader.h"
#include "common/aac_constants.h"
#include "config/channel_map.h"
#include "decoder/instance.h"

using aacd::bitsRead;

namespace {

// Reads `count` elements of a list: an optional 1-bit flag into isCpe (0
// when the list has none) and a 4-bit tag_select. count is 0..16.
void readList(AACD_BitReader &br, AACD_ElementList &list, bool withFlag) {
    for (int32_t k = 0; k < list.count; ++k) {
        list.isCpe[k] = withFlag ? static_cast<int32_t>(bitsRead(br, 1)) : 0;
        list.tagSelect[k] = static_cast<int32_t>(bitsRead(br, 4));
    }
}

void readMixdown(AACD_BitReader &br, AACD_Mixdown &mix, int numberBits, bool withSurround) {
    mix.present = static_cast<int32_t>(bitsRead(br, 1));
    if (mix.present == 1) {
        mix.elementNumber = static_cast<int32_t>(bitsRead(br, numberBits));
        if (withSurround) mix.pseudoSurround = static_cast<int32_t>(bitsRead(br, 1));
    }
}

// Places the elements of one list; false at the first that does not fit.
// The map holds six channels, so a list (from a caller's header record) of
// more than 16 elements fails long before its arrays end.
bool placeList(AACD_McInfo *map, const AACD_ElementList &list, int32_t placement, bool pairs) {
    const int32_t n = list.count < aacd::kMaxListElements ? list.count : aacd::kMaxListElements;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t isPair = pairs && list.isCpe[k] != 0 ? 1 : 0;
        if (AACD_enter_chn(isPair, list.tagSelect[k], placement, 0, map) < 0) return false;
    }
    return true;
}

} // namespace

extern "C" int AACD_enter_mc_info(AACD_McInfo *map, const AACD_ProgramConfig *config, AACD_Instance *inst) {
    map->channelsPlaced = 0;
    map->leadingSceCount = 0;
    map->frontCount = 0;
    map->backCount = 0;
    map->lfeCount = 0;
    inst->pairSeen = 0;
    map->samplingFrequencyIndex = config->samplingFrequencyIndex;

    const AACD_ElementList &front = config->front;
    const int32_t nFront = front.count < aacd::kMaxListElements ? front.count : aacd::kMaxListElements;
    int32_t leading = 0;
    while (leading < nFront && front.isCpe[leading] == 0) ++leading;
    map->leadingSceCount = leading;
    map->leadingSceInForce = leading;

    if (!placeList(map, front, kPlaceFront, true) || !placeList(map, config->side, kPlaceSide, true) ||
        !placeList(map, config->back, kPlaceBack, true) || !placeList(map, config->lfe, kPlaceLfe, false))
        return -1;

    AACD_check_mc_info(map, 1, inst);
    return 1;
}

extern "C" int AACD_get_prog_config(AACD_ProgramConfig *target, int32_t *tagOut, AACD_Instance *inst) {
    AACD_BitReader &br = inst->bits;

    const int32_t tag = static_cast<int32_t>(bitsRead(br, 4));
    target->profile = static_cast<int32_t>(bitsRead(br, 2));
    if (target->profile != 1) return -1;  // Low Complexity only
    target->samplingFrequencyIndex = static_cast<int32_t>(bitsRead(br, 4));
    if (!aacd::isSamplingIndex(target->samplingFrequencyIndex)) return -1;
    target->front.count = static_cast<int32_t>(bitsRead(br, 4));
    if (target->front.count > 3) return -1;
    target->side.count = static_cast<int32_t>(bitsRead(br, 4));
    if (target->side.count != 0) return -1;
    target->back.count = static_cast<int32_t>(bitsRead(br, 4));
    if (target->back.count > 2) return -1;
    target->lfe.count = static_cast<int32_t>(bitsRead(br, 2));
    if (target->lfe.count > 1) return -1;
    target->assocData.count = static_cast<int32_t>(bitsRead(br, 3));
    target->validCc.count = static_cast<int32_t>(bitsRead(br, 4));
    if (target->validCc.count != 0) return -1;  // coupling is not supported

    readMixdown(br, target->monoMixdown, 4, false);
    readMixdown(br, target->stereoMixdown, 4, false);
    readMixdown(br, target->matrixMixdown, 2, true);

    // Every count is now within 0..7, inside the 16-entry lists.
    readList(br, target->front, true);
    readList(br, target->side, true);
    readList(br, target->back, true);
    readList(br, target->lfe, false);
    readList(br, target->assocData, false);
    readList(br, target->validCc, true);

    AACD_bs_byte_align(inst);
    const uint32_t commentBytes = bitsRead(br, 8);
    aacd::bitsSkip(br, 8u * commentBytes);
    target->comment[0] = 0;

    if (inst->programTag < 0) inst->programTag = tag;
    if (tag == inst->programTag) {
        AACD_McInfo *map = inst->channelMap;
        for (AACD_ChannelEntry &e : map->entries) e.claimed = 0;
        aacd::mcClearFull(map, inst);
        if (AACD_enter_mc_info(map, target, inst) < 0) return -1;
        inst->rebuildMap = 0;
    }
    if (tagOut) *tagOut = tag;
    return 0;
}
