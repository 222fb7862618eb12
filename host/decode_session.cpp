#include "host/decode_session.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "host/decoder_instance.h"
#include "host/output_assembler.h"
#include "host/stream.h"

namespace host {

namespace {

constexpr size_t kFrameSamples = 1024;
constexpr size_t kMaxChannels = 6;
constexpr size_t kPadBytes = 8;  // zero bytes after every block (the decoder may read 4)

// Which frames the options flag as lost.
class LossPlan {
public:
    explicit LossPlan(const DecodeOptions &o)
        : drops_(o.dropFrames), rate_(o.lossRate), rng_(o.seed) {}
    bool any() const { return !drops_.empty() || rate_ > 0.0; }
    // Called once per frame in order; the generator advances on every frame
    // so that a seed gives the same pattern whatever the drop list.
    bool lost(uint32_t frame) {
        const double u = static_cast<double>(rng_()) / 4294967296.0;
        return drops_.contains(frame) || (rate_ > 0.0 && u < rate_);
    }

private:
    const FrameRanges &drops_;
    double rate_;
    std::mt19937 rng_;
};

class Session {
public:
    Session(const std::vector<uint8_t> &stream, const DecodeOptions &options, const DecoderApi &api)
        : stream_(stream), options_(options), main_(api), probe_(api), loss_(options),
          assembler_(result_, options), output_(kFrameSamples * kMaxChannels) {}

    DecodeResult run() {
        result_.streamBytes = stream_.size();
        if (options_.bits != 16 && options_.bits != 24) {
            result_.error = "bad sample width " + std::to_string(options_.bits) + " (16 or 24)";
            return std::move(result_);
        }
        const StreamPlan plan = planStream(stream_.data(), stream_.size());
        if (!plan.ok) {
            result_.error = plan.error;
            return std::move(result_);
        }
        result_.adif = plan.format == StreamFormat::Adif;
        result_.sampleRate = plan.sampleRate;
        std::string error;
        bool undelimited = result_.adif;
        for (const AdtsFrame &f : plan.adts.frames)
            for (const AdtsBlock &b : f.blocks) undelimited = undelimited || !b.delimited;
        probeOpen_ = loss_.any() && undelimited;
        if (!main_.open(options_.bits, error) || (probeOpen_ && !probe_.open(options_.bits, error))) {
            result_.error = error;
            return std::move(result_);
        }
        bool ok = result_.adif ? runAdif(plan) : runAdts(plan);
        // The last decoded frame is still inside the decoder: flush it even
        // after an error so that the output covers every decoded frame.
        if (!flush() || !assembler_.finish()) {
            if (result_.error.empty()) result_.error = "output stopped";
            ok = false;
        }
        if (ok && plan.format == StreamFormat::Adts && plan.adts.truncated) {
            result_.error = truncatedMessage(plan, stream_.size());
            ok = false;
        }
        if (result_.channelIndices.empty() && ok) {
            result_.error = "no audio channels were decoded";
            ok = false;
        }
        if (plan.adts.skippedBytes > 0) {
            result_.skippedBytes = plan.adts.skippedBytes;
            result_.warnings.push_back("skipped " + std::to_string(plan.adts.skippedBytes) +
                                       " bytes without ADTS sync in " + std::to_string(plan.adts.skipRegions) +
                                       " place(s)");
        }
        if (result_.formatGlitches > 0)
            result_.warnings.push_back(std::to_string(result_.formatGlitches) +
                                       " single frame(s) of another format between frames of the same format; "
                                       "written as silence");
        result_.ok = ok;
        return std::move(result_);
    }

private:
    // Copies [begin, end) of the stream into the padded input buffer.
    const uint8_t *padded(size_t begin, size_t end) {
        input_.assign(end - begin + kPadBytes, 0);
        if (end > begin) std::memcpy(input_.data(), stream_.data() + begin, end - begin);
        return input_.data();
    }

    // One frame call. `damaged`: the stream itself makes the frame unusable.
    // `needLength`: the block is not delimited, so its length must come from
    // a decode even when the frame is flagged lost (the probe instance
    // decodes every such block, so that in-band configurations reach it too).
    // `offset`: where the frame starts in the input. Returns the bytes the
    // block took (0 if unknown).
    size_t block(const uint8_t *input, bool damaged, bool needLength, size_t offset) {
        const uint32_t n = result_.frames;
        previousOffset_ = currentOffset_;
        currentOffset_ = offset;
        const bool dropped = loss_.lost(n);
        size_t consumedBytes = 0;
        if (needLength && probeOpen_ && !damaged) {
            probe_.header() = main_.header();
            probe_.decode(input, false, probeOutput());
            consumedBytes = static_cast<size_t>(std::max(probe_.report().consumedBits, 0)) / 8;
        }
        if (dropped) ++result_.concealedFrames;
        if (damaged) ++result_.damagedHeaders;
        const int status = main_.decode(input, dropped || damaged, output_.data());
        if (!dropped && !damaged) consumedBytes = static_cast<size_t>(std::max(main_.report().consumedBits, 0)) / 8;
        if (status != 0 || damaged) ++result_.badFrames;
        ++result_.frames;
        if (!emitFor(n, status, previousOffset_)) stopped_ = true;
        return consumedBytes;
    }

    // Output of call n belongs to frame n - 1; call 0's output is dropped.
    // `offset`: input byte of frame n - 1.
    bool emitFor(uint32_t n, int status, size_t offset) {
        const bool abandoned = status == AACD_ERR_MS_STEREO || status == AACD_ERR_IS_STEREO ||
                               status == AACD_ERR_DEINTERLEAVE || status == AACD_ERR_SYNTHESIS;
        if (n == 0) return true;
        if (abandoned) return assembler_.silence(offset);
        FrameFormat format;
        format.sampleRate = main_.report().sampleRate;
        format.numChannels = std::min(main_.report().numChannels, static_cast<int>(kMaxChannels));
        format.presentMask = main_.presentMask();
        return assembler_.frame(output_.data(), format, offset);
    }

    bool flush() {
        if (stopped_) return false;
        if (result_.frames == 0) return true;
        static const uint8_t kNothing[kPadBytes] = {};
        const int status = main_.decode(kNothing, true, output_.data());
        return emitFor(result_.frames, status, currentOffset_);
    }

    bool runAdts(const StreamPlan &plan) {
        AACD_StreamHeader &h = main_.header();
        for (const AdtsFrame &f : plan.adts.frames) {
            const bool damaged = f.header.profile != 1 || f.header.samplingFrequencyIndex > 11;
            const size_t end = f.offset + static_cast<size_t>(f.header.frameLength);
            size_t next = f.blocks.empty() ? end : f.blocks.front().offset;
            bool located = true;
            for (const AdtsBlock &b : f.blocks) {
                h = AACD_StreamHeader{};
                h.numProgramConfigs = 0;
                h.channelConfig = f.header.channelConfig;
                h.samplingFrequencyIndex = f.header.samplingFrequencyIndex;
                size_t begin = b.offset, stop = b.offset + b.length;
                if (!b.delimited) {
                    begin = next;
                    stop = std::max(next, b.offset + b.length);
                }
                h.frameLength = static_cast<int32_t>(stop - begin);
                const size_t used = block(padded(begin, stop), damaged || !located, !b.delimited, f.offset);
                if (stopped_) return false;
                if (!b.delimited) {
                    if (used == 0) located = false;  // the rest of this frame cannot be found
                    next = std::min(begin + used, stop);
                }
            }
        }
        return true;
    }

    bool runAdif(const StreamPlan &plan) {
        configs_ = plan.adif.programConfigs;
        // The decoder follows the first configuration (its tag selects the program).
        if (!configs_.empty()) result_.matrixMixdown = configs_.front().matrixMixdown;
        const size_t size = stream_.size();
        std::vector<uint8_t> whole(size + kPadBytes, 0);
        std::memcpy(whole.data(), stream_.data(), size);
        size_t pos = plan.adif.headerBytes;
        while (pos < size) {
            AACD_StreamHeader &h = main_.header();
            h = AACD_StreamHeader{};
            h.numProgramConfigs = static_cast<int32_t>(configs_.size());
            h.programConfigs = configs_.data();
            h.frameLength = static_cast<int32_t>(std::min<size_t>(size - pos, INT32_MAX));
            const size_t used = block(whole.data() + pos, false, true, pos);
            if (stopped_) return false;
            if (used == 0 || used > size - pos) {
                result_.error = "cannot locate the next raw data block at byte " + std::to_string(pos) +
                                " (the decoder consumed nothing)";
                return false;
            }
            pos += used;
        }
        return true;
    }

    int32_t *probeOutput() {
        probeOut_.resize(kFrameSamples * kMaxChannels);
        return probeOut_.data();
    }

    const std::vector<uint8_t> &stream_;
    const DecodeOptions &options_;
    DecodeResult result_;
    DecoderInstance main_;
    DecoderInstance probe_;   // finds the length of dropped blocks that are not delimited
    LossPlan loss_;
    OutputAssembler assembler_;
    std::vector<int32_t> output_;
    std::vector<int32_t> probeOut_;
    std::vector<uint8_t> input_;
    std::vector<AACD_ProgramConfig> configs_;
    bool probeOpen_ = false;
    bool stopped_ = false;
    size_t currentOffset_ = 0;   // input byte of the frame of the last call
    size_t previousOffset_ = 0;  // and of the call before, whose output the last call gave
};

const DecoderApi kLibrary = {aacd_query_dec_mem, aacd_decoder_init, aacd_decode_frame};

} // namespace

const DecoderApi &libraryDecoder() { return kLibrary; }

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options, const DecoderApi &api) {
    Session s(stream, options, api);
    return s.run();
}

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options) {
    return decodeStream(stream, options, libraryDecoder());
}

} // namespace host
