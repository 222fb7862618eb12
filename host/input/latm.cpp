// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/latm.h"

#include "host/input/bit_source.h"

namespace host {

namespace {

// Finds LOAS frames in a byte source, unpacks the LATM element in each and hands out its payloads
// as access units. `LoasReader::next` locates a frame, `LatmUnits::add` passes it without its
// header to `LatmReader::parse`, and `LatmUnits::next` is then called until it returns false. The
// configuration outlives the element that brought it, since later elements may refer back to it.
// Payloads do not: the next parse overwrites them.
constexpr uint32_t kLoasSync = 0x2B7;
constexpr int kFrameLengthInElement = 0;   // frameLengthType: PayloadLengthInfo gives each length
constexpr int kFrameLengthFixed = 1;       // frameLengthType: frameLength in the configuration
constexpr uint32_t kFixedLengthBias = 20;  // a fixed payload is frameLength + 20 bytes
constexpr int kLengthEscape = 255;         // a length byte of 255 continues in the next byte

// LatmGetValue: a count of bytes (2 bits) less one, then that many bytes.
uint64_t latmValue(BitSource &bs) {
    // Bits 01 followed by bytes 01 02 mean two bytes and the value 258. At most four bytes are
    // read, so the result fits in 32 bits.
    const int bytes = static_cast<int>(bs.get(2)) + 1;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | bs.get(8);
    return v;
}

// Bits [from, from + n) of `bs`'s data as bytes (the last one zero-padded).
std::vector<uint8_t> bitsAsBytes(const uint8_t *data, size_t size, size_t from, size_t n) {
    // The source range may start in the middle of a byte, so bits are moved one at a time. For n =
    // 13 the result has two bytes, and the low three bits of the second stay zero.
    BitSource bs(data, size);
    bs.skip(from);
    std::vector<uint8_t> out((n + 7) / 8, 0);
    for (size_t i = 0; i < n; ++i)
        if (bs.get(1)) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

} // namespace

size_t loasFrameBytes(const uint8_t *p, size_t avail) {
    // The sync word is 11 bits: 0x56 shifted left by 3 is 0x2B0, and the top three bits of 0xE0
    // add 7. The other 13 bits are the length, so 56 E1 20 announces 0x120 = 288 bytes after the
    // header. The sum may exceed `avail`; callers compare the two.
    if (avail < kLoasHeaderBytes || (static_cast<uint32_t>(p[0]) << 3 | p[1] >> 5) != kLoasSync) return 0;
    return kLoasHeaderBytes + (static_cast<size_t>(p[1] & 0x1F) << 8 | p[2]);
}

// Eleven sync bits alone turn up by chance, so the first frame must be non-empty and either fill
// the data exactly or be followed by another sync. A frame cut off by the end of the data is
// refused.
bool looksLikeLoas(const uint8_t *data, size_t size) {
    const size_t first = loasFrameBytes(data, size);
    if (first <= kLoasHeaderBytes) return false;
    if (first == size) return true;
    return first < size && loasFrameBytes(data + first, size - first) > 0;
}

LatmStatus LatmReader::unsupported(const std::string &what) {
    message_ = "unsupported LATM multiplex: " + what + " (one program of one AAC layer is decoded)";
    return LatmStatus::Unsupported;
}

LatmStatus LatmReader::damaged(const std::string &what) {
    message_ = "damaged LATM AudioMuxElement: " + what;
    return LatmStatus::Damaged;
}

// Reads one AudioMuxElement: an optional new configuration, then one payload per subframe. A new
// configuration is built in a local and replaces `config_` only once it has been read whole, so a
// damaged one leaves the previous one in force.
LatmStatus LatmReader::parse(const uint8_t *data, size_t size) {
    BitSource bs(data, size);
    changed_ = false;
    count_ = 0;
    const bool useSameStreamMux = bs.get(1) != 0;
    if (!useSameStreamMux) {
        LatmConfig c;
        c.audioMuxVersion = static_cast<int>(bs.get(1));
        if (c.audioMuxVersion == 1 && bs.get(1) != 0) return unsupported("audioMuxVersionA 1");
        // The value is not used, but has to be read to reach the fields behind it.
        if (c.audioMuxVersion == 1) latmValue(bs);  // taraBufferFullness
        const bool sameTimeFraming = bs.get(1) != 0;
        c.subFrames = static_cast<int>(bs.get(6)) + 1;
        const int programs = static_cast<int>(bs.get(4)) + 1;
        if (programs > 1) return unsupported(std::to_string(programs) + " programs");
        const int layers = static_cast<int>(bs.get(3)) + 1;
        if (layers > 1) return unsupported(std::to_string(layers) + " layers");
        // Past the end the reader yields zero bits, which look like valid fields, so this is
        // checked before the audio configuration is parsed.
        if (bs.overrun()) return damaged("the StreamMuxConfig runs past the element's " + std::to_string(size) + " bytes");
        const size_t ascStart = bs.bitPos();
        size_t ascEnd = 8 * size, used = 0;
        if (c.audioMuxVersion == 1) {
            const uint64_t ascBits = latmValue(bs);
            // The overrun test must come first: with the position beyond the end, the unsigned
            // subtraction would wrap to a huge number.
            if (bs.overrun() || ascBits > 8 * size - bs.bitPos())
                return damaged("an AudioSpecificConfig of " + std::to_string(ascBits) + " bits runs past the element");
            ascEnd = bs.bitPos() + static_cast<size_t>(ascBits);
        }
        const size_t ascFrom = c.audioMuxVersion == 1 ? bs.bitPos() : ascStart;
        std::string error;
        if (!parseAudioSpecificConfigAt(data, size, ascFrom, ascEnd, c.asc, used, error))
            return damaged(error);
        // Version 1 gives the configuration's length: fill bits may follow it.
        bs.skip(c.audioMuxVersion == 1 ? ascEnd - ascFrom : used);
        // Keeps only the bits the parser used, so differing fill bits do not count as a changed
        // configuration.
        c.ascBytes = bitsAsBytes(data, size, ascFrom, used);
        if (!sameTimeFraming) return unsupported("streams of different time framing");
        c.frameLengthType = static_cast<int>(bs.get(3));
        if (c.frameLengthType == kFrameLengthInElement) {
            bs.skip(8);  // latmBufferFullness
        } else if (c.frameLengthType == kFrameLengthFixed) {
            c.frameLength = bs.get(9);
        } else {
            return unsupported("frameLengthType " + std::to_string(c.frameLengthType) + " (CELP or HVXC framing)");
        }
        c.otherDataPresent = bs.get(1) != 0;
        if (c.otherDataPresent) {
            if (c.audioMuxVersion == 1) {
                c.otherDataBits = latmValue(bs);
            } else {
                bool more = true;
                for (int i = 0; more && i < 8 && !bs.overrun(); ++i) {
                    more = bs.get(1) != 0;
                    // Each round reads a continuation flag and 8 bits: 1, 0x01, 0, 0x2C gives 300.
                    // Eight rounds fill the 64-bit value.
                    c.otherDataBits = c.otherDataBits << 8 | bs.get(8);
                }
            }
        }
        c.crcPresent = bs.get(1) != 0;
        // The CRC is stepped over, not compared.
        if (c.crcPresent) bs.skip(8);
        if (bs.overrun()) return damaged("the StreamMuxConfig runs past the element's " + std::to_string(size) + " bytes");
        // The first configuration is not a change, as there is nothing to compare it with.
        changed_ = haveConfig_ && (c.ascBytes != config_.ascBytes || c.subFrames != config_.subFrames ||
                                   c.frameLengthType != config_.frameLengthType || c.frameLength != config_.frameLength);
        config_ = std::move(c);
        haveConfig_ = true;
    } else if (!haveConfig_) {
        message_ = "LATM AudioMuxElement before any StreamMuxConfig";
        return LatmStatus::NoConfig;
    }
    // The vector only grows, so its buffers are reused. It can hold more entries than this element
    // has; `count_` tells how many are current.
    if (payloads_.size() < static_cast<size_t>(config_.subFrames)) payloads_.resize(static_cast<size_t>(config_.subFrames));
    for (int i = 0; i < config_.subFrames; ++i) {
        size_t bytes = 0;
        if (config_.frameLengthType == kFrameLengthInElement) {
            uint32_t b = 0;
            do {
                b = bs.get(8);
                // Length bytes 255, 255, 10 add up to 520; a byte below 255 ends the sum.
                bytes += b;
            } while (b == kLengthEscape && !bs.overrun());
        } else {
            bytes = config_.frameLength + kFixedLengthBias;
        }
        // Checked before the resize, so a bogus length cannot allocate more than the element's own
        // size.
        if (bs.overrun() || bytes > (8 * size - bs.bitPos()) / 8)
            return damaged("a payload of " + std::to_string(bytes) + " bytes runs past the element's " +
                           std::to_string(size) + " bytes");
        std::vector<uint8_t> &p = payloads_[static_cast<size_t>(i)];
        p.resize(bytes);
        // Payloads need not start on a byte boundary, so they are copied through the bit reader.
        for (size_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(bs.get(8));
        ++count_;
    }
    // Other data follows the payloads and is not read, but if it does not fit, the whole element
    // is reported as damaged.
    if (config_.otherDataPresent && config_.otherDataBits > 8 * size - bs.bitPos())
        return damaged("otherData of " + std::to_string(config_.otherDataBits) + " bits runs past the element");
    return LatmStatus::Ok;
}

// False means that decoding cannot go on and `error` is set. An element that is damaged or comes
// before any configuration is counted and returns true. `n` must be at least the header size, as
// the subtraction is unsigned.
bool LatmUnits::add(const uint8_t *p, size_t n, uint64_t offset, std::string &error) {
    index_ = count_ = 0;
    offset_ = offset;
    const LatmStatus status = reader_.parse(p + kLoasHeaderBytes, n - kLoasHeaderBytes);
    switch (status) {
    case LatmStatus::Unsupported:
        error = reader_.message() + " at byte " + std::to_string(offset);
        return false;
    case LatmStatus::NoConfig:
        ++unconfigured_;
        return true;
    case LatmStatus::Damaged:
        ++damaged_;
        // One lost unit is owed for each subframe the configuration announces. Without a
        // configuration that number is unknown, so none is added.
        if (reader_.haveConfig()) lostLeft_ += static_cast<uint32_t>(reader_.config().subFrames);
        return true;
    case LatmStatus::Ok:
        break;
    }
    if (reader_.configChanged() || count_ == 0) {
        std::string why;
        if (!checkDecodable(reader_.config().asc, why)) {
            error = why + " (LATM configuration at byte " + std::to_string(offset) + ")";
            return false;
        }
    }
    count_ = reader_.payloadCount();
    return true;
}

// Builds a unit without data, but with the stream's header fields where a configuration is known.
void LatmUnits::lost(AccessUnit &u, uint64_t offset) const {
    u = AccessUnit{};
    if (reader_.haveConfig()) fillStreamHeader(reader_.config().asc, u.header);
    u.header.frameLength = 0;
    u.loss = UnitLoss::Lost;
    u.offset = offset;
    u.sampleRate = reader_.haveConfig() ? static_cast<int>(reader_.config().asc.samplingFrequency) : 0;
}

bool LatmUnits::next(AccessUnit &u) {
    // Lost units go out before any payloads: a damaged element of two subframes gives two lost
    // units, then false.
    if (lostLeft_ > 0) {
        --lostLeft_;
        lost(u, offset_);
        return true;
    }
    if (index_ == count_) return false;
    const std::vector<uint8_t> &payload = reader_.payloads()[index_++];
    u = AccessUnit{};
    fillStreamHeader(reader_.config().asc, u.header);
    u.header.frameLength = static_cast<int32_t>(payload.size());
    // Points into the reader's own buffer, so the unit must be used before the next `add`.
    u.data = payload.data();
    u.size = payload.size();
    u.offset = offset_;
    u.sampleRate = static_cast<int>(reader_.config().asc.samplingFrequency);
    return true;
}

bool LoasReader::next(uint64_t &offset, size_t &bytes) {
    bool skipping = false;
    for (;;) {
        // Asks for a header beyond the largest frame, so that the sync of the following frame can
        // be checked too.
        const size_t avail = src_.fill(pos_, kMaxLoasFrameBytes + kLoasHeaderBytes);
        if (avail < kLoasHeaderBytes) {
            if (avail > 0) {
                skipped_ += avail;
                if (!skipping) ++regions_;
                // Moves past the leftover bytes so that another call does not count them twice.
                pos_ += avail;
            }
            return false;
        }
        const uint8_t *p = src_.at(pos_);
        const size_t n = loasFrameBytes(p, avail);
        // A frame counts when the next one follows it or it ends the data.
        const bool ends = n > kLoasHeaderBytes && n == avail;
        const bool cut = n > avail;
        const bool followed = n > kLoasHeaderBytes && n < avail && loasFrameBytes(p + n, avail - n) > 0;
        if (followed || ends) {
            offset = pos_;
            bytes = n;
            pos_ += n;
            return true;
        }
        // Only a frame expected right here is taken as truncated. While hunting, a sync with too
        // large a length may be chance, so the search goes on byte by byte.
        if (cut && !skipping) {
            // The data ends inside what looks like a frame.
            truncated_ = true;
            skipped_ += avail;
            ++regions_;
            pos_ += avail;
            return false;
        }
        // A run of skipped bytes counts as one region, however long it is.
        if (!skipping) ++regions_;
        skipping = true;
        ++skipped_;
        ++pos_;
    }
}

} // namespace host
