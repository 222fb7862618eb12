// SPDX-License-Identifier: BSD-2-Clause
// Recognises files that are not AAC by their first bytes, so that aacdec can
// say what it was given instead of hunting for ADTS sync through them.
#ifndef AACD_HOST_FOREIGN_FORMAT_H
#define AACD_HOST_FOREIGN_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input/byte_source.h"

namespace host {

// Bytes of an ID3v2 tag at the start of the data (header, body and footer),
// 0 if there is none.
size_t id3TagBytes(const uint8_t *data, size_t size);

// What the data is if it starts like a known format that is not ADTS, ADIF
// or MP4 (e.g. "an Ogg file"), else empty.
std::string foreignFormatName(const uint8_t *data, size_t size);

} // namespace host

#endif
