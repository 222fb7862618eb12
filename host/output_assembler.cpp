// SPDX-License-Identifier: BSD-2-Clause
#include "host/output_assembler.h"

#include <algorithm>

#include "common/aac_constants.h"
#include "host/downmix.h"

namespace host {

namespace {

// Turns decoded frames of possibly changing format into a run of uniform segments, replacing stray
// or missing frames with zeros. frame() applies the optional stereo downmix and passes the result
// to take(), which emits it, holds it back or settles a frame held earlier. Until startSegment()
// sets haveFormat_, first_ and held_ store the undecided frames and silence is only counted; from
// then on current_ rules and held_ alone delays a frame. Output ends in emit(), which updates
// result_ and feeds the sink or appends to result_.pcm. finish() has to come last, because frames
// may still be held.
constexpr int kChannelIndices = aacd::kMaxChannels;
constexpr int kStereoLeft = 1, kStereoRight = 2;  // decoder channel indices of a stereo pair

// Walks the bits upwards, so the indices come out ascending; bits from kChannelIndices on are
// ignored. A mask of 0x26 (bits 1, 2 and 5) gives {1, 2, 5}.
std::vector<int> indicesOfMask(uint32_t mask) {
    std::vector<int> v;
    for (int i = 0; i < kChannelIndices; ++i)
        if (mask & (1u << i)) v.push_back(i);
    return v;
}

const char *nameOfChannelIndex(int index) {
    static const char *const kNames[kChannelIndices] = {"C", "L", "R", "Ls", "Rs", "LFE"};
    return index >= 0 && index < kChannelIndices ? kNames[index] : "?";
}

} // namespace

std::string describeFormat(int sampleRate, const std::vector<int> &channelIndices) {
    std::string s = std::to_string(sampleRate) + " Hz, " + std::to_string(channelIndices.size()) +
                    (channelIndices.size() == 1 ? " channel (" : " channels (");
    for (size_t k = 0; k < channelIndices.size(); ++k) {
        if (k) s += ' ';
        s += nameOfChannelIndex(channelIndices[k]);
    }
    return s + ")";
}

OutputAssembler::Format OutputAssembler::formatOf(const FrameFormat &f) const {
    Format format;
    format.sampleRate = f.sampleRate;
    format.frameSamples = f.frameSamples;
    format.channelIndices = indicesOfMask(f.presentMask);
    // For example, 2 channels with a mask of 0x1 become (1 << 2) - 1 = 3, so indices 0 and 1. The
    // min() keeps the shift within the known channels.
    if (static_cast<int>(format.channelIndices.size()) != f.numChannels) {
        // Entries and count disagree: trust the count, in index order.
        format.channelIndices = indicesOfMask((1u << std::min(f.numChannels, kChannelIndices)) - 1);
    }
    return format;
}

bool OutputAssembler::frame(const int32_t *samples, const FrameFormat &f, uint64_t inputOffset) {
    // No channels means there is nothing to play: the frame counts as damage, the default of
    // silence().
    if (f.numChannels <= 0) return silence(inputOffset);
    Format format = formatOf(f);
    if (options_.downmix && downmixApplies(format.channelIndices)) {
        mixed_.resize(2 * format.frameSamples);
        downmixToStereo(samples, format.frameSamples, format.channelIndices,
                        stereoMixFor(format.channelIndices, result_.matrixMixdown), options_.bits, mixed_.data());
        // samples now points into mixed_, which the next downmixed frame overwrites; holding a
        // frame is still possible because hold() copies it.
        samples = mixed_.data();
        format.channelIndices = {kStereoLeft, kStereoRight};
    }
    return take(samples, format, inputOffset);
}

bool OutputAssembler::take(const int32_t *samples, const Format &format, uint64_t inputOffset) {
    if (!haveFormat_) return takeBeforeFormat(samples, format, inputOffset);
    if (held_.valid) {
        if (format == held_.format) {
            // release() makes the held format current_, so the comparison further down succeeds
            // and this frame follows the held one.
            if (!release()) return false;
        } else {
            // One frame whose format matches neither neighbour: damage.
            held_.valid = false;
            ++result_.formatGlitches;
            // The silence has the length and channels of current_, not those of the dropped frame.
            // With current format A and then B, C, C, B turns to silence, C is held, and the
            // second C releases it.
            if (!emitSilence(held_.inputOffset)) return false;
        }
    }
    if (format == current_) return emit(samples, inputOffset);
    // Held back until the next frame shows whether the format lasts.
    hold(held_, samples, format, inputOffset);
    return true;
}

bool OutputAssembler::takeBeforeFormat(const int32_t *samples, const Format &format, uint64_t inputOffset) {
    if (!first_.valid) {
        hold(first_, samples, format, inputOffset);
        return true;
    }
    if (format == first_.format) {
        // The first format lasts; a frame held between is damage.
        if (held_.valid) {
            held_.valid = false;
            ++result_.formatGlitches;
            addPendingSilence(held_.inputOffset, true);
        }
        return startWithFirst() && emit(samples, inputOffset);
    }
    if (!held_.valid) {
        hold(held_, samples, format, inputOffset);
        return true;
    }
    // The first frame matches neither the frame after it nor this one: damage.
    ++result_.formatGlitches;
    addPendingSilence(first_.inputOffset, true);
    // The later frame becomes the new candidate. held_ must be marked empty before the call below,
    // which then either starts the output or fills held_ again, so the recursion goes one level
    // deep.
    std::swap(first_, held_);
    held_.valid = false;
    return takeBeforeFormat(samples, format, inputOffset);
}

bool OutputAssembler::startWithFirst() {
    first_.valid = false;
    // The segment has to exist before any silence is emitted, since emitSilence() takes its size
    // from current_. Its offset is that of the earliest pending silence, if there is any.
    startSegment(first_.format, pendingSilent_ ? pendingOffset_ : first_.inputOffset);
    for (; pendingSilent_ > 0; --pendingSilent_)
        if (!emitSilence(pendingOffset_, false)) return false;
    return emit(first_.samples.data(), first_.inputOffset);
}

bool OutputAssembler::release() {
    // Cleared first, so a change that is refused is not tried again by a later finish(); the
    // samples themselves stay in the slot for emit().
    held_.valid = false;
    return changeTo(held_.format, held_.inputOffset) && emit(held_.samples.data(), held_.inputOffset);
}

void OutputAssembler::hold(HeldFrame &slot, const int32_t *samples, const Format &format, uint64_t inputOffset) {
    slot.valid = true;
    slot.format = format;
    slot.inputOffset = inputOffset;
    slot.samples.assign(samples, samples + format.frameSamples * format.channelIndices.size());
}

void OutputAssembler::addPendingSilence(uint64_t inputOffset, bool damage) {
    if (damage) ++result_.silencedFrames;
    // Only the first pending frame sets the offset; later ones just raise the count.
    if (pendingSilent_++ == 0) pendingOffset_ = inputOffset;
}

bool OutputAssembler::resolveHeld() {
    // Nothing more tells whether held frames were damage: take them as formats.
    if (first_.valid && !startWithFirst()) return false;
    return !held_.valid || release();
}

bool OutputAssembler::silence(uint64_t inputOffset, bool damage) {
    // Held frames go out first to keep the order. A single frame of a new format followed by a
    // missing one is therefore accepted as a change, and the silence takes that new format.
    if (!resolveHeld()) return false;
    if (!haveFormat_) {
        addPendingSilence(inputOffset, damage);
        return true;
    }
    return emitSilence(inputOffset, damage);
}

void OutputAssembler::headerFormat(const FrameFormat &f) {
    headerFormat_ = formatOf(f);
    if (options_.downmix && downmixApplies(headerFormat_.channelIndices))
        headerFormat_.channelIndices = {kStereoLeft, kStereoRight};
}

bool OutputAssembler::finish() {
    if (!resolveHeld()) return false;
    // Without a header format there is no frame size or channel count for the silence, so finish()
    // succeeds with no segment written.
    if (haveFormat_ || pendingSilent_ == 0 || headerFormat_.channelIndices.empty()) return true;
    // No frame was decoded: the silence takes the format the header gives.
    startSegment(headerFormat_, pendingOffset_);
    for (; pendingSilent_ > 0; --pendingSilent_)
        if (!emitSilence(pendingOffset_, false)) return false;
    return true;
}

bool OutputAssembler::changeTo(const Format &format, uint64_t inputOffset) {
    if (!options_.split) {
        result_.error = "the format changes at byte " + std::to_string(inputOffset) + " (frame " +
                        std::to_string(result_.outputFrames) + ") from " +
                        describeFormat(current_.sampleRate, current_.channelIndices) + " to " +
                        describeFormat(format.sampleRate, format.channelIndices) +
                        "; the output ends there (--split writes each format to a file of its own)";
        return false;
    }
    // The first segment counts too: with splitMax 2, one change is allowed and the second is
    // refused.
    if (result_.segments.size() >= options_.splitMax) {
        result_.error = "--split: the format changes again at byte " + std::to_string(inputOffset) + " (frame " +
                        std::to_string(result_.outputFrames) + ") after " + std::to_string(options_.splitMax) +
                        " files; the output ends there (--split-max N allows more)";
        return false;
    }
    startSegment(format, inputOffset);
    return true;
}

void OutputAssembler::startSegment(const Format &format, uint64_t inputOffset) {
    haveFormat_ = true;
    current_ = format;
    // These fields of result_ follow the newest segment, and are set before its first frame
    // because the sink is handed result_.
    result_.sampleRate = format.sampleRate;
    result_.channels = static_cast<int>(format.channelIndices.size());
    result_.channelIndices = format.channelIndices;
    OutputSegment segment;
    segment.sampleRate = format.sampleRate;
    segment.channelIndices = format.channelIndices;
    segment.frameSamples = static_cast<uint32_t>(format.frameSamples);
    segment.inputOffset = inputOffset;
    result_.segments.push_back(segment);
}

bool OutputAssembler::emitSilence(uint64_t inputOffset, bool damage) {
    if (damage) ++result_.silencedFrames;
    silence_.assign(current_.frameSamples * current_.channelIndices.size(), 0);
    return emit(silence_.data(), inputOffset);
}

bool OutputAssembler::emit(const int32_t *samples, uint64_t inputOffset) {
    // Needs a started segment and samples laid out as current_. The counters rise before the sink
    // runs, so it sees the present frame included, and a frame it refuses stays counted.
    ++result_.segments.back().frames;
    ++result_.outputFrames;
    result_.inputPosition = inputOffset;
    if (options_.sink) return options_.sink(samples, current_.frameSamples, result_);
    result_.pcm.insert(result_.pcm.end(), samples, samples + current_.frameSamples * current_.channelIndices.size());
    return true;
}

} // namespace host
