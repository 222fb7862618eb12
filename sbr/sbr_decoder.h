// SPDX-License-Identifier: BSD-2-Clause
// The SBR decoder's record and its internal controls. The entry points are
// in hdr/aacd_sbr.h; this header is for tests, benchmarks and aacdec.
//
// Per element and frame: read the payload (or conceal a missing or damaged
// one from the previous frame's data), analyse each channel's core signal
// into rows kHfGenDelay.. of its QMF buffer, generate and adjust the high
// band over the rows the frame's envelopes cover, synthesise rows
// kHfAdjDelay .. kHfAdjDelay + 31, and move the last kHfGenDelay rows to the
// front for the next frame.
#ifndef AACD_SBR_DECODER_H
#define AACD_SBR_DECODER_H

#include <cstdint>

#include "aacd_sbr.h"

namespace aacd::sbr {

// Pins a decoder to a kernel path (decoder/cpu_paths.h's CpuPath). False,
// and the decoder keeps its path, if the build lacks the path or the CPU
// cannot run it.
bool sbrdSelectCpuPath(SBRD_Decoder *decoder, int32_t path);

// The path a decoder runs.
int32_t sbrdCpuPath(const SBRD_Decoder *decoder);

} // namespace aacd::sbr

#endif
