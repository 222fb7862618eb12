// SPDX-License-Identifier: BSD-2-Clause
// The containers aacdec reads, each known to the decoding loop only through
// a record: its name, a probe of the first bytes, and an open that returns a
// reader handing out one access unit at a time with the decoder's header
// record for it. One file per container (adts_demuxer.cpp, adif_demuxer.cpp,
// mp4_demuxer.cpp); a new container is a new file and a line in demuxers.cpp.
#ifndef AACD_HOST_DEMUXER_H
#define AACD_HOST_DEMUXER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include "host/text_out.h"
#include <string>
#include <vector>

#include "aacd.h"
#include "host/input/byte_source.h"

namespace host {

// Why the container makes an access unit unusable although it is there.
enum class UnitLoss {
    None,
    Header,  // its header or table entry cannot be used, or the unit cannot be found
    Crc,     // a CRC word covering it does not match
    Lost     // the container lost it (transport stream packets, a damaged LATM element): no data
};

struct AccessUnit {
    const uint8_t *data = nullptr;  // its bytes, valid until the next read (none for a lost unit)
    size_t size = 0;
    AACD_StreamHeader header{};     // the decoder's header record for it
    UnitLoss loss = UnitLoss::None;
    // Not delimited: the unit runs to the end of what is handed over, and
    // where the decoder stops reading locates the next one.
    bool needLength = false;
    uint64_t offset = 0;            // input byte it starts at
    int sampleRate = 0;             // the rate its own header gives (0: none)
    bool dropped = false;           // flagged lost by the caller: concealed as a --drop frame is
};

// Choices that change what a reader hands out.
struct InputOptions {
    bool crcCheck = false;          // ADTS CRC words checked, the units that fail flagged lost
    unsigned track = 0;             // the audio track to read (1-based, as --info lists them); 0: the first AAC one
};

// What a reader found when it opened the stream.
struct InputStart {
    int sampleRate = 0;             // of the first access unit
    int outputRate = 0;             // rate to write regardless of the decoder's (an explicit frequency), 0: the decoder's
    AACD_Mixdown matrixMixdown{};   // of the stream's program configuration, if it has one
    uint64_t skipSamples = 0;       // decoded sample frames before the presentation (an edit list)
    uint64_t keepSamples = UINT64_MAX; // sample frames presented from there on
    bool sbrSignalled = false;      // the configuration says SBR (HE-AAC), at twice the core's rate
    bool psSignalled = false;       // and parametric stereo (HE-AAC v2)
    std::vector<std::string> warnings;
};

// Counts a reader keeps about the stream's framing, for the summary.
struct InputReport {
    size_t skippedBytes = 0;        // bytes skipped without sync
    size_t skipRegions = 0;         // places where sync was lost
    std::string skippedWhat = "without ADTS sync";  // what the skipped bytes were, for the warning
    uint32_t repairedFrames = 0;    // frames whose block positions contradicted the frame
    uint32_t crcFrames = 0;         // frames whose CRC words were checked
    uint32_t crcFailedHeaders = 0;  // frames of several blocks whose header CRC failed
    uint32_t containerDamage = 0;   // places where the container lost or cut data (TS packets, PES lengths)
    std::vector<std::string> warnings;
    // Sample frames the presentation holds, as known only at the end of
    // the stream (a fragmented MP4's durations); UINT64_MAX: as InputStart said.
    uint64_t keepSamples = UINT64_MAX;
    // Bytes a reader fed from outside the session took in (the session's own
    // source counts them otherwise).
    size_t fedBytes = 0;
};

class InputReader {
public:
    virtual ~InputReader() = default;
    // The next access unit; false at the end of the stream or on an error
    // (then error() is set).
    virtual bool read(AccessUnit &unit) = 0;
    // What the decoder made of the unit just read: the bytes it consumed (0
    // if unknown) and whether decoding it failed.
    virtual void decoded(size_t usedBytes, bool failed) {
        (void)usedBytes;
        (void)failed;
    }
    // The counts, once reading stopped.
    virtual void finish(InputReport &report) { (void)report; }
    const std::string &error() const { return error_; }

protected:
    bool fail(const std::string &message) {
        error_ = message;
        return false;
    }
    std::string error_;
};

struct Demuxer {
    const char *name;               // "adts", "adif", "mp4"
    // True if the data (the first bytes of the input, or after an ID3 tag) starts like this container.
    bool (*probe)(const uint8_t *data, size_t size);
    // May follow a leading ID3 tag (elementary streams; not box files, whose offsets count from byte 0).
    bool afterId3;
    // Reads the stream's start from `start`; null with `error` set if it cannot be decoded.
    std::unique_ptr<InputReader> (*open)(ByteSource &src, uint64_t start, const InputOptions &options,
                                         InputStart &info, std::string &error);
    // Writes the --info description; false with `error` set if the stream cannot be decoded.
    bool (*describe)(ByteSource &src, uint64_t start, const InputOptions &options, TextOut &out,
                     std::string &error);
};

extern const Demuxer kAdtsDemuxer;
extern const Demuxer kAdifDemuxer;
extern const Demuxer kMp4Demuxer;
extern const Demuxer kTsDemuxer;
extern const Demuxer kLoasDemuxer;

// The demuxer of the input, told from its first bytes, and where its data
// starts (after an ID3 tag); null with a message naming the problem (empty
// input, a known format that is not AAC).
const Demuxer *identifyInput(ByteSource &src, uint64_t &start, std::string &error);

} // namespace host

#endif
