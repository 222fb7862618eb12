// The first AAC audio track of an MP4/M4A/MOV file: its decoder
// configuration, where each access unit lies, and the part of the decoded
// samples that the edit list presents.
#ifndef AACD_HOST_MP4_TRACK_H
#define AACD_HOST_MP4_TRACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/input/audio_config.h"
#include "host/input/byte_source.h"

namespace host {

struct Mp4Sample {
    uint64_t offset = 0;
    uint32_t size = 0;
};

struct Mp4Track {
    std::string brand;                 // major brand of the ftyp box, e.g. "M4A " (empty without one)
    uint32_t trackId = 0;
    int objectTypeIndication = 0;      // of the esds: 0x40 MPEG-4 audio, 0x66..0x68 MPEG-2 AAC
    AudioSpecificConfig asc;
    std::vector<Mp4Sample> samples;    // one access unit each, in decoding order
    uint32_t mediaTimescale = 0;
    uint64_t mediaDuration = 0;        // sum of the sample durations, media timescale
    bool hasEditList = false;
    uint64_t skipSamples = 0;          // decoded samples before the presentation (encoder priming)
    uint64_t keepSamples = 0;          // samples presented from there on
    std::vector<std::string> notes;    // what the reader ignored, for warnings
};

// Reads the file's boxes (the source must be seekable). On failure returns
// false with a one-line message naming the box and byte offset.
bool readMp4Track(ByteSource &src, Mp4Track &track, std::string &error);

} // namespace host

#endif
