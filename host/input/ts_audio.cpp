// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/ts_audio.h"

#include <cmath>

#include "host/input/adts.h"
#include "host/input/latm.h"

namespace host {

namespace {

constexpr uint64_t kPtsModulo = uint64_t{1} << 33;
constexpr double kPtsHz = 90000.0;
constexpr double kFrameSamples = 1024.0;

} // namespace

size_t TsAudioReader::headerBytes() const { return coding_ == TsCoding::Loas ? kLoasHeaderBytes : kAdtsHeaderBytes; }

size_t TsAudioReader::frameBytes(const uint8_t *p, size_t avail) const {
    if (coding_ == TsCoding::Loas) {
        const size_t n = loasFrameBytes(p, avail);
        return n > kLoasHeaderBytes ? n : 0;
    }
    AdtsHeader h;
    return parseAdtsHeader(p, h) ? static_cast<size_t>(h.frameLength) : 0;
}

uint32_t TsAudioReader::framesOf(const uint8_t *p) const {
    if (coding_ == TsCoding::Loas) return static_cast<uint32_t>(loasFrames_);
    return static_cast<uint32_t>(p[6] & 3) + 1;  // number_of_raw_data_blocks_in_frame + 1
}

// Compares the PES's time stamp with the frames since the base: frames
// missing (up to kMaxLostSeconds) were lost and are to be concealed, also
// where the continuity counters did not show it (16 packets lost wrap them
// around); any other mismatch, or a discontinuity the stream flags, is a
// jump of the time stamps (a new base).
void TsAudioReader::account(const TsPes &pes, uint32_t carryFrames) {
    if (!pes.hasPts) return;
    stamps_ = true;
    if (!haveBase_ || rate_ <= 0 || pes.discontinuity) {
        if (haveBase_ && pes.discontinuity) ++jumps_;
        haveBase_ = true;
        basePts_ = pes.pts;
        framesSinceBase_ = -static_cast<int64_t>(carryFrames);
        return;
    }
    const uint64_t ticks = (pes.pts - basePts_ + kPtsModulo) % kPtsModulo;
    const int64_t expected = std::llround(static_cast<double>(ticks) * rate_ / (kPtsHz * kFrameSamples));
    const int64_t missing = expected - framesSinceBase_ - carryFrames;
    const int64_t most = static_cast<int64_t>(kMaxLostSeconds) * rate_ / static_cast<int64_t>(kFrameSamples);
    if (missing > 0 && missing <= most) {
        pendingLost_ += static_cast<uint32_t>(missing);
        framesSinceBase_ += missing;
    } else if (missing != 0) {
        ++jumps_;
        basePts_ = pes.pts;
        framesSinceBase_ = -static_cast<int64_t>(carryFrames);
    }
}

bool TsAudioReader::load() {
    // What is left of the buffer is the start of a frame that goes on in the next PES.
    std::vector<uint8_t> carry(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), buf_.end());
    TsPes pes;
    if (!demux_.next(pes)) {
        if (!carry.empty()) {
            // The data ends inside a frame.
            ++broken_;
            skipped_ += carry.size();
        }
        buf_.clear();
        pos_ = 0;
        return false;
    }
    uint32_t carryFrames = 0;
    if (!carry.empty() && carry.size() >= headerBytes() && frameBytes(carry.data(), carry.size()) > 0)
        carryFrames = framesOf(carry.data());
    account(pes, carryFrames);
    buf_ = std::move(carry);
    countedAtStart_ = carryFrames > 0;
    gapAt_ = pes.gapAt == SIZE_MAX ? SIZE_MAX : buf_.size() + pes.gapAt;
    buf_.insert(buf_.end(), pes.data.begin(), pes.data.end());
    pos_ = 0;
    pesOffset_ = pes.offset;
    return true;
}

bool TsAudioReader::next(TsUnit &u) {
    u = TsUnit{};
    if (!started_) {
        started_ = true;
        if (!load()) ended_ = true;
        // Some muxers label ADTS as LATM (stream type 0x11): the first
        // payload's framing decides.
        AdtsHeader h;
        const bool adts = buf_.size() >= kAdtsHeaderBytes && parseAdtsHeader(buf_.data(), h);
        const bool loas = loasFrameBytes(buf_.data(), buf_.size()) > kLoasHeaderBytes;
        if (coding_ == TsCoding::Private) coding_ = loas ? TsCoding::Loas : TsCoding::Adts;
        if (coding_ == TsCoding::Loas && adts && !loas) {
            coding_ = TsCoding::Adts;
            relabelled_ = true;
        }
    }
    for (;;) {
        if (pendingLost_ > 0) {
            u.lostFrames = pendingLost_;
            u.offset = pesOffset_;
            lostTotal_ += pendingLost_;
            pendingLost_ = 0;
            return true;
        }
        if (ended_) return false;
        const size_t end = gapAt_ == SIZE_MAX ? buf_.size() : gapAt_;
        const size_t left = end - pos_;
        if (left < headerBytes()) {
            if (gapAt_ != SIZE_MAX) {
                // The bytes before a gap: a frame cut by it, or nothing.
                skipped_ += left;
                pos_ = gapAt_;
                gapAt_ = SIZE_MAX;
                if (left > 0) ++broken_;
                continue;
            }
            if (!load()) ended_ = true;
            continue;
        }
        const uint8_t *p = buf_.data() + pos_;
        const size_t n = frameBytes(p, left);
        if (n > 0 && n <= left) {
            // Confirmed by the next header, or by the end of the payload.
            const size_t after = left - n;
            if (after == 0 || after < headerBytes() || frameBytes(p + n, after) > 0) {
                if (!(countedAtStart_ && pos_ == 0)) framesSinceBase_ += framesOf(p);
                countedAtStart_ = false;
                u.data = p;
                u.size = n;
                u.offset = pesOffset_;
                pos_ += n;
                return true;
            }
        } else if (n > left) {
            if (gapAt_ == SIZE_MAX) {
                if (!load()) ended_ = true;  // goes on in the next PES
                continue;
            }
            // Cut by the gap: lost; resume after the gap.
            ++broken_;
            if (!stamps_) pendingLost_ += framesOf(p);
            skipped_ += left;
            pos_ = gapAt_;
            gapAt_ = SIZE_MAX;
            countedAtStart_ = false;
            continue;
        }
        ++skipped_;
        ++pos_;
        countedAtStart_ = false;
    }
}

} // namespace host
