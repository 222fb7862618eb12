// SPDX-License-Identifier: BSD-2-Clause
// Raw PCM output: the samples alone, nothing before or after them.
#include "host/output/wav.h"

namespace host {

namespace {

bool nothingBefore(std::FILE *, const WavFormat &, bool) { return true; }
bool nothingAfter(std::FILE *, const WavFormat &, uint64_t, bool) { return true; }
uint32_t noHeader(const WavFormat &) { return 0; }

} // namespace

const PcmOutput kRawOutput = {"raw", ".raw", nothingBefore, nothingAfter, noHeader};

} // namespace host
