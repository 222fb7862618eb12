// SPDX-License-Identifier: BSD-2-Clause
// Header intake: the caller's stream header, taken in once per frame.
#include "common/aac_constants.h"
#include "common/aacd_mem.h"
#include "config/channel_map.h"
#include "decoder/instance.h"

namespace {

using aacd::isSamplingIndex;

// A negative programTag means no program is chosen yet, and the first configuration then sets it.
// Configurations with other tags are skipped; if several match, the last one determines the map.
// If none matches, the map stays as it was and the result is still AACD_OK.
int takeProgramConfigs(AACD_Instance *inst, const AACD_StreamHeader *header) {
    inst->reserved10 = header->reserved10;
    inst->headerValue = header->headerValue;
    inst->reserved1C = header->reserved1C;
    inst->reserved20 = header->reserved20;
    inst->numProgramConfigs = header->numProgramConfigs;
    const AACD_ProgramConfig *configs = header->programConfigs;
    if (configs == nullptr) return AACD_ERR_CHANNEL_MAP;

    for (int32_t k = 0; k < header->numProgramConfigs; ++k) {
        const AACD_ProgramConfig &cfg = configs[k];
        if (inst->programTag < 0) inst->programTag = cfg.elementInstanceTag;
        if (cfg.elementInstanceTag != inst->programTag) continue;
        if (!isSamplingIndex(cfg.samplingFrequencyIndex)) return AACD_ERR_CHANNEL_MAP;
        // The flag must be set before the reset, which clears the placement only during a rebuild.
        // It drops to 0 once all elements are placed, so that AACD_chn_config then looks channels
        // up.
        inst->rebuildMap = 1;
        AACD_reset_mc_info(inst->channelMap, inst);
        if (AACD_enter_mc_info(inst->channelMap, &cfg, inst) < 0) return AACD_ERR_CHANNEL_MAP;
        inst->rebuildMap = 0;
        aacd::memCopy(&inst->programConfig, &cfg, sizeof(AACD_ProgramConfig));
    }
    return AACD_OK;
}

int takeAdtsValues(AACD_Instance *inst, const AACD_StreamHeader *header) {
    // Compare before lastChannelConfig is overwritten below, or a change would go unnoticed.
    if (header->channelConfig != inst->lastChannelConfig) inst->rebuildMap = 1;
    inst->numProgramConfigs = header->numProgramConfigs;
    inst->lastChannelConfig = header->channelConfig;
    inst->reserved10 = header->reserved10;
    inst->headerValue = header->headerValue;
    inst->reserved18 = header->reserved18 >> 5;
    inst->reserved1C = header->reserved1C;
    inst->reserved20 = header->reserved20;
    // On a bad index the map keeps its previous sampling index, though the fields above are
    // already updated.
    if (!isSamplingIndex(header->samplingFrequencyIndex)) return AACD_ERR_CONFIG;
    inst->channelMap->samplingFrequencyIndex = header->samplingFrequencyIndex;
    return AACD_OK;
}

} // namespace

extern "C" int AACD_decode_info(AACD_Instance *inst, const AACD_StreamHeader *header) {
    return header->numProgramConfigs > 0 ? takeProgramConfigs(inst, header) : takeAdtsValues(inst, header);
}
