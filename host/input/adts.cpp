// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/adts.h"

#include <cstdint>

#include "host/input/adts_crc.h"
#include "host/input/bit_source.h"

namespace host {

namespace {

// Bytes in front of the first raw_data_block: header, position table, CRC.
size_t prefixBytes(const AdtsHeader &h) {
    size_t n = kAdtsHeaderBytes;
    if (!h.protectionAbsent) n += 2 * static_cast<size_t>(h.rawDataBlocks - 1) + 2;
    return n;
}

// Bytes of CRC words that follow the blocks of a frame (one per block in a
// multi-block CRC frame, none otherwise).
size_t trailerBytesPerBlock(const AdtsHeader &h) {
    return (!h.protectionAbsent && h.rawDataBlocks > 1) ? 2 : 0;
}

bool syncAt(const uint8_t *data, size_t size, size_t offset) {
    return offset + 2 <= size && data[offset] == 0xFF && (data[offset + 1] & 0xF6) == 0xF0;
}

// A full valid header that fits inside the data at `offset`.
bool frameFits(const uint8_t *data, size_t size, size_t offset, AdtsHeader &h) {
    if (offset + kAdtsHeaderBytes > size) return false;
    if (!parseAdtsHeader(data + offset, h)) return false;
    return offset + static_cast<size_t>(h.frameLength) <= size;
}

// A header at `offset` whose frame fits and is followed by another header
// (or by the exact end of the data).
bool confirmedAt(const uint8_t *data, size_t size, size_t offset, AdtsHeader &h) {
    if (!frameFits(data, size, offset, h)) return false;
    const size_t next = offset + static_cast<size_t>(h.frameLength);
    if (next == size) return true;
    AdtsHeader n;
    if (next + kAdtsHeaderBytes <= size) return parseAdtsHeader(data + next, n);
    return syncAt(data, size, next);
}

// Room for the header, its tables and CRC words, and one byte per block.
size_t minimumFrameBytes(const AdtsHeader &h) {
    return prefixBytes(h) + static_cast<size_t>(h.rawDataBlocks) * (1 + trailerBytesPerBlock(h));
}

// The fields of the fixed header that stay the same through a stream.
bool sameFixedHeader(const AdtsHeader &a, const AdtsHeader &b) {
    return a.id == b.id && a.protectionAbsent == b.protectionAbsent && a.profile == b.profile &&
           a.samplingFrequencyIndex == b.samplingFrequencyIndex && a.channelConfig == b.channelConfig;
}

// `frame` points at the frame's syncword; offsets are of the stream.
void splitBlocks(const uint8_t *frame, AdtsFrame &f) {
    const AdtsHeader &h = f.header;
    const size_t begin = f.offset + prefixBytes(h);
    const size_t end = f.offset + static_cast<size_t>(h.frameLength);
    const int n = h.rawDataBlocks;
    if (n == 1) {
        f.blocks.push_back({begin, end - begin, true});
        return;
    }
    if (h.protectionAbsent) {
        for (int i = 0; i < n; ++i) f.blocks.push_back({begin, end - begin, false});
        return;
    }
    // raw_data_block_position[i]: start of block i in bytes from the start of
    // block 0; every block is followed by its own CRC word.
    std::vector<size_t> starts{begin};
    BitSource bs(frame, static_cast<size_t>(h.frameLength), kAdtsHeaderBytes);
    for (int i = 1; i < n; ++i) starts.push_back(begin + bs.get(16));
    starts.push_back(end);
    for (int i = 0; i < n; ++i) {
        const size_t s = starts[static_cast<size_t>(i)];
        const size_t e = starts[static_cast<size_t>(i) + 1];
        if (e < s + trailerBytesPerBlock(h) || e > end) {
            f.positionsBroken = true;
            break;
        }
        f.blocks.push_back({s, e - s - trailerBytesPerBlock(h), true});
    }
    if (f.positionsBroken) {
        // Fall back to locating the blocks through the decoder.
        f.blocks.clear();
        for (int i = 0; i < n; ++i) f.blocks.push_back({begin, end - 2 - begin, false});
    }
}

// The most junk bytes between a frame and the next one for the next one to
// confirm the frame (some muxers and broken links leave a few there).
constexpr size_t kMaxGap = 64;

// Bytes of the stream the reader looks at from a candidate frame start: the
// longest frame, a gap and the header after it.
constexpr size_t kLookahead = 8191 + kMaxGap + kAdtsHeaderBytes;

// A frame at `offset` that fits and is followed, after 1..kMaxGap junk bytes,
// by a header with the same fixed fields.
bool confirmedAfterGap(const uint8_t *data, size_t size, size_t offset, AdtsHeader &h) {
    if (!frameFits(data, size, offset, h)) return false;
    const size_t end = offset + static_cast<size_t>(h.frameLength);
    for (size_t q = end + 1; q <= end + kMaxGap && q + kAdtsHeaderBytes <= size; ++q) {
        AdtsHeader n;
        if (syncAt(data, size, q) && parseAdtsHeader(data + q, n) && sameFixedHeader(h, n)) return true;
    }
    return false;
}

} // namespace

bool parseAdtsHeader(const uint8_t *p, AdtsHeader &h) {
    BitSource bs(p, kAdtsHeaderBytes);
    if (bs.get(12) != 0xFFF) return false;
    h.id = static_cast<int>(bs.get(1));
    h.layer = static_cast<int>(bs.get(2));
    h.protectionAbsent = static_cast<int>(bs.get(1));
    h.profile = static_cast<int>(bs.get(2));
    h.samplingFrequencyIndex = static_cast<int>(bs.get(4));
    h.privateBit = static_cast<int>(bs.get(1));
    h.channelConfig = static_cast<int>(bs.get(3));
    h.originalCopy = static_cast<int>(bs.get(1));
    h.home = static_cast<int>(bs.get(1));
    h.copyrightIdBit = static_cast<int>(bs.get(1));
    h.copyrightIdStart = static_cast<int>(bs.get(1));
    h.frameLength = static_cast<int>(bs.get(13));
    h.bufferFullness = static_cast<int>(bs.get(11));
    h.rawDataBlocks = static_cast<int>(bs.get(2)) + 1;
    if (h.layer != 0 || h.samplingFrequencyIndex == 15) return false;
    return static_cast<size_t>(h.frameLength) >= minimumFrameBytes(h);
}

bool looksLikeAdts(const uint8_t *data, size_t size, size_t offset) {
    AdtsHeader h;
    return confirmedAt(data, size, offset, h) || confirmedAfterGap(data, size, offset, h);
}

bool AdtsReader::next(AdtsFrame &f) {
    if (truncated_) return false;
    for (;;) {
        const size_t size = src_.fill(pos_, kLookahead);
        if (size == 0) return false;
        // The window holds the rest of the data when it is shorter than the
        // look-ahead, so `size` stands for the end of the data there.
        const uint8_t *data = src_.at(pos_);
        AdtsHeader h;
        // Directly after a frame or a short gap behind it, a header that
        // repeats the previous fixed header is taken without looking further (it may be the last frame
        // before garbage); anything else must be confirmed by the next
        // header, at its end or after a short gap of junk.
        bool accept = confirmedAt(data, size, 0, h);
        // CRC words that check confirm the header (and its length) by themselves.
        if (!accept && crcConfirms_ && frameFits(data, size, 0, h)) accept = adtsCrcConfirms(data, size, h);
        const bool nearLast = inSync_ || (haveLast_ && pos_ - lastEnd_ <= kMaxGap);
        bool lengthDamaged = false;
        if (!accept && nearLast && frameFits(data, size, 0, h) && sameFixedHeader(h, last_)) {
            accept = true;
            // Not confirmed by a header at its end: if a confirmed frame of the
            // same stream starts inside it, its length field is damaged, and
            // trusting it would swallow the frames it runs over.
            for (size_t q = minimumFrameBytes(h); q < static_cast<size_t>(h.frameLength); ++q) {
                AdtsHeader t;
                if (syncAt(data, size, q) && confirmedAt(data, size, q, t) && sameFixedHeader(t, h)) {
                    h.frameLength = static_cast<int>(q);
                    lengthDamaged = true;
                    break;
                }
            }
        }
        if (!accept) accept = confirmedAfterGap(data, size, 0, h);
        if (!accept && blockCheck_ && syncAt(data, size, 0) && frameFits(data, size, 0, h) &&
            (!haveLast_ || sameFixedHeader(h, last_)) && h.rawDataBlocks == 1)
            accept = blockCheck_(data, h);
        if (!accept && syncAt(data, size, 0) &&
            (kAdtsHeaderBytes > size || (parseAdtsHeader(data, h) && static_cast<size_t>(h.frameLength) > size))) {
            // A frame start that runs past the end: the truncated last frame,
            // unless a confirmed frame follows (then its length field lied).
            bool later = haveNext_ && nextConfirmed_ > pos_;
            if (!later && pos_ + 1 < noneFrom_) {
                for (size_t q = 1; q + 1 < size && !later; ++q) {
                    AdtsHeader t;
                    if (syncAt(data, size, q) && confirmedAt(data, size, q, t)) {
                        later = true;
                        nextConfirmed_ = pos_ + q;
                        haveNext_ = true;
                    }
                }
                if (!later) noneFrom_ = pos_ + 1;
            }
            if (!later) {
                truncated_ = true;
                truncatedOffset_ = static_cast<size_t>(pos_);
                return false;
            }
        }
        if (accept) {
            f = AdtsFrame{};
            f.offset = static_cast<size_t>(pos_);
            f.header = h;
            f.lengthDamaged = lengthDamaged;
            splitBlocks(data, f);
            pos_ += static_cast<size_t>(h.frameLength);
            last_ = h;
            haveLast_ = true;
            lastEnd_ = pos_;
            inSync_ = true;
            skipping_ = false;
            return true;
        }
        if (!skipping_) ++skipRegions_;
        skipping_ = true;
        inSync_ = false;
        ++skippedBytes_;
        ++pos_;
    }
}

AdtsStream parseAdtsStream(const uint8_t *data, size_t size) {
    ByteSource src(data, size);
    AdtsReader reader(src);
    AdtsStream out;
    AdtsFrame f;
    while (reader.next(f)) out.frames.push_back(std::move(f));
    out.skippedBytes = reader.skippedBytes();
    out.skipRegions = reader.skipRegions();
    out.truncated = reader.truncated();
    out.truncatedOffset = reader.truncatedOffset();
    return out;
}

int samplingRateOfIndex(int index) {
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    return (index >= 0 && index < 13) ? kRates[index] : 0;
}

} // namespace host
