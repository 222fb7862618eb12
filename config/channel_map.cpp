// SPDX-License-Identifier: BSD-2-Clause
// The six-entry channel map: placement of channel elements (rebuild mode),
// lookup of configured elements (lookup mode), per-frame preparation and the
// backup of the last good frame's map.
#include "config/channel_map.h"

#include "decoder/instance.h"

namespace aacd {

namespace {
// Channel indices of the map: front channels from 0, back channels from 3,
// the LFE channel at 5.
constexpr int32_t kFirstBackChannel = 3;
constexpr int32_t kBackChannels = 2;
constexpr int32_t kLfeChannel = 5;
constexpr int32_t kLfeChannels = 1;

// The index of the next m channels of a group of `room` channels from index
// `first`, of which `count` are taken; -1 if they do not fit.
int32_t takeChannels(int32_t &count, int32_t first, int32_t room, int32_t m) {
    // Testing against room - m before adding leaves the count unchanged on failure. With one back
    // channel taken, a pair gives 1 > 2 - 2 and fails; with none taken it gets index 3 and the
    // count becomes 2. A pair never fits the LFE group, where room - m is -1.
    if (count < 0 || count > room - m) return -1;
    const int32_t d = first + count;
    count += m;
    return d;
}
} // namespace

void mcClearFull(AACD_McInfo *map, AACD_Instance *inst) {
    map->channelsPlaced = 0;
    map->frontCount = 0;
    map->backCount = 0;
    map->lfeCount = 0;
    // Must run before the next line zeroes the count. The first single channel is placed before
    // the number of leading ones in its own frame is known, so placement goes by the count
    // gathered before this clear.
    map->leadingSceInForce = map->leadingSceCount;
    map->leadingSceCount = 0;
    inst->pairSeen = 0;
    for (AACD_ChannelEntry &e : map->entries) {
        e.present = 0;
        e.isPair = 0;
        e.firstOfPair = 0;
        e.partner = 0;
        e.position = 0;
    }
}

} // namespace aacd

using namespace aacd;

// For a pair only the entry of its first channel can match, so the second is always reached as i +
// 1. Claiming the entry stops a second element with the same type and tag from getting the same
// channel until the flags are cleared; it finds another match or gets -1.
extern "C" int AACD_ch_index(AACD_McInfo *map, int32_t isPair, int32_t tag) {
    for (int i = 0; i < kMaxChannels; ++i) {
        AACD_ChannelEntry &e = map->entries[i];
        if (e.present && !e.claimed && e.isPair == isPair && e.elementTag == tag && (!isPair || e.firstOfPair == 1)) {
            e.claimed = 1;
            return i;
        }
    }
    return -1;
}

extern "C" int AACD_enter_chn(int32_t isPair, int32_t tag, int32_t placement, int32_t commonWindow, AACD_McInfo *map) {
    const int32_t m = isPair ? 2 : 1;

    if (placement == kPlaceLookup) {
        const int i = AACD_ch_index(map, isPair, tag);
        // A pair's second channel must exist; the map never holds a first
        // channel of a pair at the last index, this only keeps i + 1 in range.
        if (i < 0 || i + m > kMaxChannels) return -1;
        map->entries[i].position = i;
        // With a common window both channels of the pair share the first one's position, and so
        // the same slot in the per-position arrays.
        if (isPair) map->entries[i + 1].position = commonWindow == 1 ? i : i + 1;
        return i;
    }

    int32_t d;
    switch (placement) {
    case kPlaceFront:
        // Only the first front element chooses its start; later ones continue at frontCount.
        if (map->frontCount != 0) {
            d = map->frontCount;
            if (d < 0 || d > kMaxChannels - m) return -1;
            map->frontCount = d + m;
        } else if (isPair) {
            // A pair that comes first takes indices 1 and 2 and leaves 0 empty.
            d = 1;
            map->frontCount = 3;
        } else if (map->leadingSceInForce != 0 && (map->leadingSceInForce & 1) == 0) {
            // An even number of leading single channels also leaves index 0 empty: two of them
            // land on 1 and 2. With an odd number the first takes 0, so one single channel
            // followed by a pair fills 0, 1 and 2.
            d = 1;
            map->frontCount = 2;
        } else {
            d = 0;
            map->frontCount = 1;
        }
        break;
    case kPlaceBack:
        d = takeChannels(map->backCount, kFirstBackChannel, kBackChannels, m);
        if (d < 0) return -1;
        break;
    case kPlaceLfe:
        d = takeChannels(map->lfeCount, kLfeChannel, kLfeChannels, m);
        if (d < 0) return -1;
        break;
    default:  // side channels are not supported
        return -1;
    }

    // Counts channels, not elements, because AACD_chn_config picks the next group from this total.
    map->channelsPlaced += m;
    AACD_ChannelEntry &first = map->entries[d];
    first.present = 1;
    first.elementTag = tag;
    first.isPair = isPair;
    first.position = d;
    if (isPair) {
        first.firstOfPair = 1;
        first.partner = d + 1;
        AACD_ChannelEntry &second = map->entries[d + 1];
        second.present = 1;
        second.elementTag = tag;
        second.isPair = 1;
        second.firstOfPair = 0;
        second.partner = d;
        second.position = commonWindow == 1 ? d : d + 1;
    }
    return d;
}

extern "C" int AACD_chn_config(int32_t id, int32_t tag, int32_t commonWindow, AACD_McInfo *map, AACD_Instance *inst) {
    const int32_t isPair = id == kElementCpe ? 1 : 0;
    if (inst->rebuildMap == 0) return AACD_enter_chn(isPair, tag, kPlaceLookup, commonWindow, map);

    int32_t placement;
    if (id == kElementSce || id == kElementCpe) {
        // In the order of the elements: front channels, back channels, LFE.
        const int32_t n = map->channelsPlaced;
        // Single channel, pair, pair sees totals of 0, 1 and 3, so the first two elements go to
        // the front and the last to the back. A single channel arriving at a total of 5 takes the
        // LFE index.
        if (n < kFirstBackChannel) {
            placement = kPlaceFront;
            // Only single channels ahead of the first pair are counted; mcClearFull later puts
            // that count in force.
            if (id == kElementCpe)
                inst->pairSeen = 1;
            else if (inst->pairSeen == 0)
                ++map->leadingSceCount;
        } else if (n < kLfeChannel) {
            placement = kPlaceBack;
        } else if (n == kLfeChannel) {
            placement = kPlaceLfe;
        } else {
            return -1;
        }
    } else if (id == kElementLfe) {
        placement = kPlaceLfe;
    } else {
        return -1;
    }
    return AACD_enter_chn(isPair, tag, placement, commonWindow, map);
}

extern "C" void AACD_reset_mc_info(AACD_McInfo *map, AACD_Instance *inst) {
    for (AACD_ChannelEntry &e : map->entries) e.claimed = 0;
    // Outside a rebuild the placement stays, and only the claims are dropped so that the next
    // lookups can match again.
    if (inst->rebuildMap != 0) aacd::mcClearFull(map, inst);
}

// The copy direction depends on the frame status: a good frame saves the map to the backup, any
// other status brings the backup back. Unless a rebuild is under way, only the claimed flags are
// copied.
extern "C" void AACD_restore_mc_info(AACD_McInfo *map, AACD_Instance *inst) {
    AACD_McInfo *backup = &inst->mcInfoBackup;
    const bool save = inst->frameOk == 1;
    AACD_McInfo *dst = save ? backup : map;
    const AACD_McInfo *src = save ? map : backup;
    if (dst == src) return;
    const bool rebuild = inst->rebuildMap != 0;
    if (rebuild) {
        dst->channelsPlaced = src->channelsPlaced;
        dst->leadingSceCount = src->leadingSceCount;
        dst->leadingSceInForce = src->leadingSceInForce;
        dst->frontCount = src->frontCount;
        dst->backCount = src->backCount;
        dst->lfeCount = src->lfeCount;
    }
    for (int i = 0; i < kMaxChannels; ++i) {
        AACD_ChannelEntry &d = dst->entries[i];
        const AACD_ChannelEntry &s = src->entries[i];
        d.claimed = s.claimed;
        if (rebuild) {
            d.present = s.present;
            d.isPair = s.isPair;
            d.firstOfPair = s.firstOfPair;
            d.partner = s.partner;
            d.position = s.position;
        }
    }
}

extern "C" int AACD_check_mc_info(AACD_McInfo *map, int32_t flag, AACD_Instance *inst) {
    if (flag == 0) return 0;
    int32_t n = map->channelsPlaced;
    // The clamp to 0..kMaxChannels keeps the loop inside the entries whatever total the map holds.
    if (n < 0) n = 0;
    if (n > kMaxChannels) n = kMaxChannels;
    for (int32_t i = 0; i < n; ++i) {
        const AACD_ChannelEntry &e = map->entries[i];
        inst->mcCheck.present[i] = static_cast<uint8_t>(e.present);
        inst->mcCheck.isPair[i] = static_cast<uint8_t>(e.isPair);
        inst->mcCheck.firstOfPair[i] = static_cast<uint8_t>(e.firstOfPair);
        inst->mcCheck.partner[i] = static_cast<uint8_t>(e.partner);
    }
    return 0;
}
