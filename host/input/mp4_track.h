// SPDX-License-Identifier: BSD-2-Clause
// An AAC audio track of an MP4/M4A/MOV file, plain or fragmented (init
// segment and media segments, as DASH and HLS write them): its decoder
// configuration, its access units in order, and the part of the decoded
// samples that the edit list presents.
//
// Memory does not grow with what the file declares: the 'moov' box and each
// 'moof' box are read into memory up to a fixed limit (past it the file is
// refused with a message), and the sample tables are walked in place.
// The boxes are read in file order, so a pipe works when the 'moov' box
// comes before the media data (and for fragmented files).
#ifndef AACD_HOST_MP4_TRACK_H
#define AACD_HOST_MP4_TRACK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/input/audio_config.h"
#include "host/input/byte_source.h"

namespace host {

struct Mp4Sample {
    uint64_t offset = 0;
    uint32_t size = 0;
    bool lost = false;                 // stands for an access unit of a damaged stretch of fragments
};

// One audio track of the file, as --info lists them.
struct Mp4AudioTrack {
    unsigned number = 0;               // 1-based among the audio tracks, in file order (--track)
    uint32_t trackId = 0;
    uint32_t format = 0;               // sample entry, e.g. 'mp4a'
    std::string description;           // e.g. "AAC LC, 44100 Hz, 2 channels" or why it cannot be decoded
    bool decodable = false;
};

struct Mp4Track {
    std::string brand;                 // major brand of the ftyp box, e.g. "M4A " (empty without one)
    uint32_t trackId = 0;
    unsigned number = 0;               // among the audio tracks (1-based)
    int objectTypeIndication = 0;      // of the esds: 0x40 MPEG-4 audio, 0x66..0x68 MPEG-2 AAC
    AudioSpecificConfig asc;
    uint32_t mediaTimescale = 0;
    uint64_t mediaDuration = 0;        // sum of the sample durations of the moov's table, media timescale
    uint64_t tableSamples = 0;         // access units in the moov's sample table
    uint32_t tableSampleSize = 0;      // their one size, if the table gives one for all (0: each its own)
    bool fragmented = false;           // the moov has an 'mvex' box: more samples follow in 'moof' boxes
    bool hasEditList = false;
    uint64_t skipSamples = 0;          // decoded samples before the presentation (encoder priming)
    uint64_t keepSamples = UINT64_MAX; // samples presented from there on (UINT64_MAX: to the end)
    std::vector<std::string> notes;    // what the reader ignored, for warnings
    std::vector<Mp4AudioTrack> audioTracks;
};

class Mp4Reader {
public:
    explicit Mp4Reader(ByteSource &src);
    ~Mp4Reader();
    Mp4Reader(const Mp4Reader &) = delete;
    Mp4Reader &operator=(const Mp4Reader &) = delete;

    // Reads the boxes up to the end of 'moov' and chooses the track: number
    // `track` among the audio tracks, or the first AAC one for 0. False with
    // a one-line message naming the box and byte offset otherwise.
    bool open(unsigned track, std::string &error);
    const Mp4Track &track() const;

    // The next access unit of the track; false at the end of the file, or
    // on an error (then error() is set).
    bool next(Mp4Sample &sample);
    const std::string &error() const;

    // Bytes skipped to find the next fragment after damage, and in how many places.
    uint64_t skippedBytes() const;
    size_t skipRegions() const;
    // Of a fragmented file read to its end: the samples the presentation
    // holds by the sample durations (the last frame's padding left out), as
    // a plain file's sample table tells it up front; UINT64_MAX if they do
    // not end within the last frame (then nothing is cut).
    uint64_t presentedAtEnd() const;
    // What was wrong with the fragments skipped as damaged, empty if none.
    std::string damageNote() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The largest 'moov' and 'moof' box read into memory.
constexpr uint64_t kMaxMp4MovieBytes = 64u << 20;
constexpr uint64_t kMaxMp4FragmentBytes = 16u << 20;

} // namespace host

#endif
