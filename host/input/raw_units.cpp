// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/raw_units.h"

namespace host {

InputStart rawUnitsStart(const AudioSpecificConfig &asc) {
    InputStart info;
    info.sampleRate = static_cast<int>(asc.samplingFrequency);
    info.sbrSignalled = asc.sbrSignalled;
    info.psSignalled = asc.psSignalled;
    // Only a configuration with rateMapped set fixes outputRate; otherwise the field keeps
    // InputStart's default.
    if (asc.rateMapped) info.outputRate = info.sampleRate;
    if (asc.hasProgramConfig) info.matrixMixdown = asc.programConfig.matrixMixdown;
    return info;
}

AccessUnit rawAccessUnit(const AudioSpecificConfig &asc, const uint8_t *data, size_t size, uint64_t offset, bool lost) {
    AccessUnit u;
    fillStreamHeader(asc, u.header);
    u.dropped = lost;
    u.offset = offset;
    u.sampleRate = static_cast<int>(asc.samplingFrequency);
    if (size == 0 || size > kMaxRawUnitBytes) {
        // No AAC frame is empty or this long.
        u.header.frameLength = 0;
        // A unit the caller already flagged keeps its default loss and is marked by dropped alone,
        // so Header stands for a bad size only. Either way data and size stay at their defaults.
        if (!lost) u.loss = UnitLoss::Header;
        return u;
    }
    // The size check above comes before this narrowing cast.
    u.header.frameLength = static_cast<int32_t>(size);
    u.data = data;
    u.size = size;
    return u;
}

} // namespace host
