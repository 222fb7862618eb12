// SPDX-License-Identifier: BSD-2-Clause
// ADTS framing: header fields, raw_data_block boundaries, resynchronisation.
#ifndef AACD_HOST_ADTS_H
#define AACD_HOST_ADTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/aac_constants.h"
#include "host/input/byte_source.h"

namespace host {

// The fixed and variable ADTS header fields, as coded.
struct AdtsHeader {
    int id = 0;                  // 1: MPEG-2, 0: MPEG-4
    int layer = 0;
    int protectionAbsent = 1;
    int profile = 0;             // profile_ObjectType; 1 = Low Complexity
    int samplingFrequencyIndex = 0;
    int privateBit = 0;
    int channelConfig = 0;
    int originalCopy = 0;
    int home = 0;
    int copyrightIdBit = 0;
    int copyrightIdStart = 0;
    int frameLength = 0;         // aac_frame_length: bytes of the whole frame, header included
    int bufferFullness = 0;
    int rawDataBlocks = 1;       // number_of_raw_data_blocks_in_frame + 1
};

constexpr size_t kAdtsHeaderBytes = 7;
// profile_ObjectType of AAC LC: ADTS headers and program configs code the object type less one.
constexpr int kProfileLc = aacd::kObjectTypeLc - 1;

// Parses the 7 header bytes at p (at least 7 readable). Returns false if the
// bytes cannot start a frame: no syncword, layer not 0, reserved sampling
// index 15, or a frame length too short for its own header.
bool parseAdtsHeader(const uint8_t *p, AdtsHeader &h);

// One raw_data_block of a frame. A delimited block has a known length; the
// blocks of a multi-block frame without CRC are not delimited: `offset` is
// then the frame's first block byte and `length` runs to the end of the
// frame, and the decoder's consumed-bit count locates the next block.
struct AdtsBlock {
    size_t offset = 0;
    size_t length = 0;
    bool delimited = true;
};

struct AdtsFrame {
    size_t offset = 0;           // byte offset of the syncword in the stream
    AdtsHeader header;
    std::vector<AdtsBlock> blocks;
    bool positionsBroken = false; // CRC frame whose block position table is inconsistent
    bool lengthDamaged = false;  // its length field ran over the next frame: cut where that one starts
};

struct AdtsStream {
    std::vector<AdtsFrame> frames;
    size_t skippedBytes = 0;     // garbage bytes skipped between or after frames
    size_t skipRegions = 0;      // number of places where sync was lost
    bool truncated = false;      // the last frame runs past the end of the data
    size_t truncatedOffset = 0;
};

// True if the data at `offset` looks like an ADTS frame start (used to tell
// ADTS from ADIF and to find the first frame).
bool looksLikeAdts(const uint8_t *data, size_t size, size_t offset);

// Reads an ADTS stream frame by frame through a ByteSource. A header is
// accepted when a further header follows at its end or it ends the data
// exactly, or when a header with the same fixed fields follows a few junk
// bytes after its end; directly or a few bytes after a frame, also when it
// repeats that frame's fixed header (the last frame before garbage). With
// `crcConfirms`, a frame whose CRC words check (host/adts_crc.h) needs no
// further confirmation. A header that runs past the end of the data, with no
// confirmed frame after it, is a truncated last frame.
//
// A block check, where one is set, confirms a frame (with the fixed header
// of the frames before it, if any) that has no header at its end even after
// a long run of junk: the check decodes its single raw data block and tells
// whether the block fills the frame exactly.
using AdtsBlockCheck = std::function<bool(const uint8_t *frame, const AdtsHeader &h)>;

class AdtsReader {
public:
    explicit AdtsReader(ByteSource &source, uint64_t start = 0, bool crcConfirms = false)
        : src_(source), pos_(start), crcConfirms_(crcConfirms) {}
    void setBlockCheck(AdtsBlockCheck check) { blockCheck_ = std::move(check); }

    // The next frame, its bytes readable through source.at(f.offset) until
    // the next call. False at the end of the data (see truncated()).
    bool next(AdtsFrame &f);

    size_t skippedBytes() const { return skippedBytes_; }
    size_t skipRegions() const { return skipRegions_; }
    bool truncated() const { return truncated_; }
    size_t truncatedOffset() const { return truncatedOffset_; }

private:
    ByteSource &src_;
    uint64_t pos_ = 0;
    bool crcConfirms_ = false;
    AdtsBlockCheck blockCheck_;
    bool inSync_ = false;
    bool skipping_ = false;
    AdtsHeader last_;
    bool haveLast_ = false;
    uint64_t lastEnd_ = 0;       // end of the last frame read
    // Memo of the look-ahead for confirmed frames after a truncated-looking
    // one: the next one found, or the point from which none exists.
    uint64_t nextConfirmed_ = 0;
    bool haveNext_ = false;
    uint64_t noneFrom_ = UINT64_MAX;
    size_t skippedBytes_ = 0;
    size_t skipRegions_ = 0;
    bool truncated_ = false;
    size_t truncatedOffset_ = 0;
};

// Splits a whole ADTS stream held in memory into frames and blocks.
AdtsStream parseAdtsStream(const uint8_t *data, size_t size);

// Sampling rate in Hz of a sampling-frequency index (0..12), 0 otherwise.
int samplingRateOfIndex(int index);

} // namespace host

#endif
