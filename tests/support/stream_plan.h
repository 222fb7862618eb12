// SPDX-License-Identifier: BSD-2-Clause
// Whole-stream intake of an ADTS or ADIF stream held in memory, for the
// tests: aacdec itself reads streams through its demuxers.
#ifndef AACD_TEST_STREAM_PLAN_H
#define AACD_TEST_STREAM_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input/stream.h"

namespace host {

// Tells ADIF from ADTS, splits ADTS into frames and checks that the decoder
// can take the stream. A truncated last ADTS frame leaves `ok` true (the
// frames before it can be decoded) with adts.truncated set.
StreamPlan planStream(const uint8_t *data, size_t size);

// Text of the plan's truncated-frame error for a stream of `size` bytes.
std::string truncatedMessage(const StreamPlan &plan, size_t size);

} // namespace host

#endif
