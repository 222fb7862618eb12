// SPDX-License-Identifier: BSD-2-Clause
// Raw access units of one AudioSpecificConfig (an MP4 track's, WebCodecs'
// description), as a caller that demuxes itself hands them to the decoding
// loop (host::UnitLoop, host::decodeUnits).
#ifndef AACD_HOST_RAW_UNITS_H
#define AACD_HOST_RAW_UNITS_H

#include <cstddef>
#include <cstdint>

#include "host/input/audio_config.h"
#include "host/input/byte_source.h"
#include "host/input/demuxer.h"

namespace host {

// The longest access unit taken, as aacdec's MP4 reader takes.
constexpr size_t kMaxRawUnitBytes = ByteSource::kWindowBytes;

// What a demuxer's open would have found for units of this configuration.
InputStart rawUnitsStart(const AudioSpecificConfig &asc);

// The loop's record of one unit of `size` bytes at input byte `offset`;
// `lost`: the caller flags it lost (it is concealed, its bytes unused). An
// empty unit, or one longer than any AAC frame, is handed over as a unit
// whose header is damaged. The record points into `asc` and `data`.
AccessUnit rawAccessUnit(const AudioSpecificConfig &asc, const uint8_t *data, size_t size, uint64_t offset, bool lost);

} // namespace host

#endif
