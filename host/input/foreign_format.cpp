// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/foreign_format.h"

#include <cstring>

#include "host/input/adif.h"
#include "host/input/adts.h"
#include "host/input/mp4_box.h"

namespace host {

namespace {

// Names an input by its leading bytes and measures an ID3v2 tag so that a caller can step over it.
// Fixed signatures are compared first, and the looser MPEG audio header test runs after them. Each
// test checks `size` before it touches the data, so short input simply fails to match.
constexpr size_t kId3HeaderBytes = 10;

bool startsWith(const uint8_t *data, size_t size, const char *magic) {
    const size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// An MPEG-1/2 audio frame header (layer 1, 2 or 3): name of the layer or null.
const char *mpegAudio(const uint8_t *data, size_t size) {
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return nullptr;
    const int version = (data[1] >> 3) & 3, layer = (data[1] >> 1) & 3;
    const int bitrate = data[2] >> 4, rate = (data[2] >> 2) & 3;
    // Reserved or invalid field values rule out chance matches. Layer 0 is also what an ADTS
    // header carries, so AAC is not reported as MPEG audio.
    if (version == 1 || layer == 0 || bitrate == 15 || rate == 3) return nullptr;
    static const char *const kNames[4] = {nullptr, "an MP3 (MPEG audio layer 3) file", "an MP2 (MPEG audio layer 2) file",
                                          "an MP1 (MPEG audio layer 1) file"};
    // The layer field counts backwards: bytes FF FB 90 give layer value 1, which is layer 3, an
    // MP3.
    return kNames[layer];
}

} // namespace

size_t id3TagBytes(const uint8_t *data, size_t size) {
    if (size < kId3HeaderBytes || !startsWith(data, size, "ID3") || data[3] == 0xFF || data[4] == 0xFF) return 0;
    size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80) return 0;  // sizes are 7 bits a byte
        // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag takes 267 bytes, or 277 with a
        // footer. The result may exceed `size`, as the body is not required to be present.
        body = body << 7 | data[i];
    }
    const bool footer = (data[5] & 0x10) != 0;
    return kId3HeaderBytes + body + (footer ? kId3HeaderBytes : 0);
}

std::string foreignFormatName(const uint8_t *data, size_t size) {
    if (startsWith(data, size, "RIFF") || startsWith(data, size, "RF64"))
        return size >= 12 && std::memcmp(data + 8, "WAVE", 4) == 0 ? "a WAV file" : "a RIFF file";
    if (startsWith(data, size, "OggS")) return "an Ogg file";
    if (startsWith(data, size, "fLaC")) return "a FLAC file";
    if (startsWith(data, size, "\x1A\x45\xDF\xA3")) return "a Matroska/WebM file";
    if (startsWith(data, size, "FORM") && size >= 12 && std::memcmp(data + 8, "AIF", 3) == 0) return "an AIFF file";
    if (const char *name = mpegAudio(data, size)) return name;
    // Comes last, so it is reached only when nothing more specific matched.
    if (startsWith(data, size, "ID3")) return "a file with an ID3 tag and no AAC after it";
    return std::string();
}

} // namespace host
