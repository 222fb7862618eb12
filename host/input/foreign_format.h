// Recognises files that are not AAC by their first bytes, so that aacdec can
// say what it was given instead of hunting for ADTS sync through them.
#ifndef AACD_HOST_FOREIGN_FORMAT_H
#define AACD_HOST_FOREIGN_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input/byte_source.h"

namespace host {

enum class InputFormat { Adts, Adif, Mp4 };

// What the input holds, told from its first bytes: the format and where its
// data starts (after an ID3 tag), or false with a message naming the problem
// (empty input, a known format that is not AAC).
bool identifyInput(ByteSource &src, InputFormat &format, uint64_t &start, std::string &error);

// Bytes of an ID3v2 tag at the start of the data (header, body and footer),
// 0 if there is none.
size_t id3TagBytes(const uint8_t *data, size_t size);

// What the data is if it starts like a known format that is not ADTS, ADIF
// or MP4 (e.g. "an Ogg file"), else empty.
std::string foreignFormatName(const uint8_t *data, size_t size);

} // namespace host

#endif
