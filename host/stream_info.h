// SPDX-License-Identifier: BSD-2-Clause
// aacdec --info: what the input holds, read in bounded memory.
#ifndef AACD_HOST_STREAM_INFO_H
#define AACD_HOST_STREAM_INFO_H

#include "host/text_out.h"
#include <string>

#include "host/input/byte_source.h"

namespace host {

// Prints the format, container, sampling rate, channels, layout, frames,
// duration and bitrate of the input. False with a one-line message when the
// input is not a stream aacdec decodes, or is cut short (then what was
// found before is printed). For ADTS it also tells whether the frames carry
// CRC words and, with `checkCrc`, how many blocks fail their CRC check.
// `track`: the audio track of a container to describe (1-based), 0 the first AAC one.
bool printStreamInfo(ByteSource &src, TextOut &out, std::string &error, bool checkCrc = false, unsigned track = 0);

} // namespace host

#endif
