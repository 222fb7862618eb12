// SPDX-License-Identifier: BSD-2-Clause
// Stream configuration: header intake, program configurations and the
// six-entry channel map.
#ifndef AACD_CHANNEL_MAP_H
#define AACD_CHANNEL_MAP_H

#include <cstdint>

#include "aacd.h"
#include "common/aac_constants.h"

struct AACD_Instance;

struct AACD_ChannelEntry {
    int32_t claimed;      // matched by an element of this frame (lookup mode)
    int32_t present;      // carries a channel in the current map
    int32_t elementTag;
    int32_t isPair;
    int32_t firstOfPair;
    int32_t partner;
    int32_t position;     // index into the per-position byte arrays
    int32_t reservedA;
    int32_t reservedB;
};

struct AACD_McInfo {
    int32_t channelsPlaced;
    int32_t leadingSceCount;
    int32_t leadingSceInForce;
    int32_t frontCount;
    int32_t backCount;
    int32_t lfeCount;
    int32_t samplingFrequencyIndex;
    AACD_ChannelEntry entries[aacd::kMaxChannels];
};

// Placement codes of AACD_enter_chn.
enum { kPlaceLookup = 0, kPlaceFront = 'f', kPlaceSide = 's', kPlaceBack = 'b', kPlaceLfe = 'l' };

extern "C" {
AACD_API int AACD_decode_info(AACD_Instance *inst, const AACD_StreamHeader *header);
AACD_API int AACD_get_prog_config(AACD_ProgramConfig *target, int32_t *tagOut, AACD_Instance *inst);
AACD_API int AACD_enter_mc_info(AACD_McInfo *map, const AACD_ProgramConfig *config, AACD_Instance *inst);
AACD_API int AACD_chn_config(int32_t id, int32_t tag, int32_t commonWindow, AACD_McInfo *map, AACD_Instance *inst);
AACD_API int AACD_enter_chn(int32_t isPair, int32_t tag, int32_t placement, int32_t commonWindow, AACD_McInfo *map);
AACD_API int AACD_ch_index(AACD_McInfo *map, int32_t isPair, int32_t tag);
AACD_API void AACD_reset_mc_info(AACD_McInfo *map, AACD_Instance *inst);
AACD_API void AACD_restore_mc_info(AACD_McInfo *map, AACD_Instance *inst);
AACD_API int AACD_check_mc_info(AACD_McInfo *map, int32_t flag, AACD_Instance *inst);

// Data-stream, fill and extension elements.
AACD_API int AACD_getdata(int32_t *tagOut, int32_t *countOut, void *unused, AACD_Instance *inst);
AACD_API int AACD_getfill(void *unused, AACD_Instance *inst);
AACD_API int AACD_extension_payload(int32_t cnt, void *unused, AACD_Instance *inst);
AACD_API int SBRD_getfill(int32_t prevId, AACD_SbrLink *link);
}

namespace aacd {
// Clears the map for a rebuild: all entries absent, counts 0, the leading
// single-channel count of this frame handed on as the count in force.
void mcClearFull(AACD_McInfo *map, AACD_Instance *inst);
// Longest element list of a program configuration.
constexpr int32_t kMaxListElements = 16;
// Longest SBR payload that is captured, in bytes.
constexpr int32_t kMaxSbrPayloadBytes = 268;
} // namespace aacd

#endif
