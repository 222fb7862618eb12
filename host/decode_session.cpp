// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode_session.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "common/aac_constants.h"
#include "decoder/cpu_paths.h"
#include "host/decoder_instance.h"
#include "host/he_aac_core.h"
#include "host/input/demuxer.h"
#include "host/output_assembler.h"

namespace host {

namespace {

constexpr size_t kFrameSamples = aacd::kFrameLines;
constexpr size_t kMaxChannels = aacd::kMaxChannels;

// The options with the sink replaced by `sink`.
DecodeOptions withSink(const DecodeOptions &o, FrameSink sink) {
    DecodeOptions c = o;
    c.sink = std::move(sink);
    return c;
}

// Where a frame sits in the input, and the sampling rate its header gives
// (0 if none): the rate of the frame, which the report of the call that
// outputs it one call later may already give for the next frame.
struct FramePlace {
    size_t offset = 0;
    int sampleRate = 0;
};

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
    // `fed`, `fedStart`: units handed out by the caller's reader, in place
    // of a demuxer found from the source's bytes.
    Session(ByteSource &source, const DecodeOptions &options, const DecoderApi &api, InputReader *fed = nullptr,
            const InputStart *fedStart = nullptr)
        : src_(source), options_(options), main_(api), probe_(api), loss_(options),
          assemblerOptions_(withSink(options, [this](const int32_t *pcm, size_t n, const DecodeResult &r) {
              return trimmed(pcm, n, r);
          })),
          assembler_(result_, assemblerOptions_), fed_(fed), fedStart_(fedStart) {}

    DecodeResult run() { return end(start() && readUnits()); }

    // Finds the container, or takes the fed start, and opens the decoders.
    bool start() {
        if (options_.bits != 16 && options_.bits != 24)
            return fail("bad sample width " + std::to_string(options_.bits) + " (16 or 24)");
        InputStart info;
        if (fed_ != nullptr) {
            info = *fedStart_;
            result_.container = "units";
        } else {
            uint64_t start = 0;
            std::string error;
            const Demuxer *demuxer = identifyInput(src_, start, error);
            if (demuxer == nullptr) return fail(error);
            InputOptions inputOptions;
            inputOptions.crcCheck = options_.crcCheck;
            inputOptions.track = options_.track;
            result_.crcChecked = options_.crcCheck;
            reader_ = demuxer->open(src_, start, inputOptions, info, error);
            if (!reader_) return fail(error);
            result_.container = demuxer->name;
        }
        result_.adif = result_.container == "adif";
        result_.mp4 = result_.container == "mp4";
        result_.sampleRate = info.sampleRate;
        result_.matrixMixdown = info.matrixMixdown;
        for (const std::string &w : info.warnings) result_.warnings.push_back(w);
        outputRate_ = info.outputRate;
        skipLeft_ = info.skipSamples;
        keepLeft_ = info.keepSamples;
        if (info.sbrSignalled && options_.coreOnly)
            result_.warnings.push_back(std::string("the file signals ") +
                                       (info.psSignalled ? "SBR and PS (HE-AAC v2)" : "SBR (HE-AAC)") +
                                       ": decoding only its AAC LC core (--core-only), at " +
                                       std::to_string(info.sampleRate) + " Hz without the high band");
        return open(info.sbrSignalled, info.psSignalled);
    }

    // Decodes what the reader hands out, until it has no more.
    bool readUnits() {
        InputReader &reader = fed_ != nullptr ? *fed_ : *reader_;
        AccessUnit u;
        while (reader.read(u)) {
            main_.header() = u.header;
            const size_t used = block(padded(u.data, u.size), u.loss, u.dropped, u.needLength,
                                      {static_cast<size_t>(u.offset), u.sampleRate});
            if (stopped_) return false;
            reader.decoded(used, lastFailed_);
        }
        return reader.error().empty() || fail(reader.error());
    }

    // The library's status of the last frame call.
    int lastStatus() const { return lastStatus_; }

    // After the last unit (or an error): the last frame out, the counts.
    DecodeResult end(bool ok) {
        inputCounts();
        if (started_) {
            // The last decoded frame is still inside the decoder: flush it even
            // after an error so that the output covers every decoded frame.
            if (!flush() || !assembler_.finish()) {
                if (result_.error.empty()) result_.error = "output stopped";
                ok = false;
            }
            if (result_.channelIndices.empty() && ok) {
                result_.error = result_.concealedFrames == result_.frames && !headerFormatKnown_
                                    ? "every frame was dropped (--drop, --loss-rate) and the stream gives no "
                                      "channel layout without a decoded frame: nothing was written"
                                    : "no audio channels were decoded";
                ok = false;
            }
        }
        if (src_.failed()) {
            result_.error = src_.error();
            ok = false;
        }
        result_.streamBytes = fed_ != nullptr ? fedBytes_ : static_cast<size_t>(src_.bytesSeen());
        if (result_.skippedBytes > 0)
            result_.warnings.push_back("skipped " + std::to_string(result_.skippedBytes) +
                                       " bytes " + skippedWhat_ + " in " + std::to_string(skipRegions_) + " place(s)");
        if (result_.repairedFrames > 0)
            result_.warnings.push_back(std::to_string(result_.repairedFrames) +
                                       " ADTS frame(s) with a block position table that contradicts the frame; "
                                       "their blocks were located by decoding");
        crcWarnings();
        if (result_.formatGlitches > 0)
            result_.warnings.push_back(std::to_string(result_.formatGlitches) +
                                       " single frame(s) of a format unlike the frames on both sides; "
                                       "written as silence");
        result_.ok = ok;
        return std::move(result_);
    }

private:
    void crcWarnings() {
        if (!options_.crcCheck || result_.frames == 0) return;
        if (result_.crcFrames == 0)
            result_.warnings.push_back("--crc-check: no ADTS frame carries CRC words, nothing was checked");
        if (result_.crcFailedBlocks > 0)
            result_.warnings.push_back(std::to_string(result_.crcFailedBlocks) +
                                       " raw data block(s) failed the CRC check and were concealed");
        if (result_.crcFailedHeaders > 0)
            result_.warnings.push_back(std::to_string(result_.crcFailedHeaders) +
                                       " ADTS frame(s) of several blocks whose header CRC failed: "
                                       "all their blocks were concealed");
    }

    bool fail(const std::string &message) {
        result_.error = message;
        return false;
    }

    // The reader's counts, after the last unit.
    void inputCounts() {
        InputReader *reader = fed_ != nullptr ? fed_ : reader_.get();
        if (reader == nullptr) return;
        InputReport r;
        reader->finish(r);
        result_.skippedBytes = r.skippedBytes;
        skipRegions_ = r.skipRegions;
        skippedWhat_ = r.skippedWhat;
        result_.containerDamage = r.containerDamage;
        fedBytes_ = r.fedBytes;
        result_.repairedFrames = r.repairedFrames;
        result_.crcFrames = r.crcFrames;
        result_.crcFailedHeaders = r.crcFailedHeaders;
        for (const std::string &w : r.warnings) result_.warnings.push_back(w);
        // The last frame, still in the decoder, is cut to the presentation's end.
        if (r.keepSamples != UINT64_MAX)
            keepLeft_ = std::min(keepLeft_, r.keepSamples - std::min(r.keepSamples, result_.sampleFrames));
    }

    // `signalled`, `ps`: the configuration says SBR, and parametric stereo;
    // else SBR is looked for in the first frames (see host/he_aac_core.h).
    bool open(bool signalled = false, bool ps = false) {
        std::string error;
        // Fed units may be flagged lost one by one.
        probeOpen_ = loss_.any() || fed_ != nullptr;
        if (!main_.open(options_.bits, options_.coreOnly, signalled, ps, outputRate_, options_.sbrCpuPath, error) ||
            (probeOpen_ && !probe_.open(options_.bits, error)))
            return fail(error);
        started_ = true;
        return true;
    }

    // Copies `n` bytes into the padded input buffer.
    const uint8_t *padded(const uint8_t *bytes, size_t n) {
        input_.assign(n + kBlockPadBytes, 0);
        if (n > 0) std::memcpy(input_.data(), bytes, n);
        return input_.data();
    }

    // The edit list's cut of the decoded samples, then to the caller.
    bool trimmed(const int32_t *pcm, size_t n, const DecodeResult &r) {
        const size_t ch = r.channelIndices.size();
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(skipLeft_, n));
        skipLeft_ -= skip;
        pcm += skip * ch;
        n = static_cast<size_t>(std::min<uint64_t>(n - skip, keepLeft_));
        keepLeft_ -= n;
        if (n == 0) return true;
        result_.sampleFrames += n;
        if (options_.sink) return options_.sink(pcm, n, r);
        result_.pcm.insert(result_.pcm.end(), pcm, pcm + n * ch);
        return true;
    }

    // One frame call. `loss`: why the stream itself makes the frame unusable;
    // `flagged`: the caller flags it lost (as the options' drops do).
    // `needLength`: the block is not delimited, so its length must come from
    // a decode even when the frame is flagged lost (the probe instance
    // decodes every such block, so that in-band configurations reach it too).
    // `where`: the frame's place in the input and the sampling rate its
    // header gives. Returns the bytes the block took (0 if unknown).
    size_t block(const uint8_t *input, UnitLoss loss, bool flagged, bool needLength, const FramePlace &where) {
        const bool damaged = loss != UnitLoss::None;
        const uint32_t n = result_.frames;
        previous_ = current_;
        current_ = where;
        const bool dropped = loss_.lost(n) || flagged;
        size_t consumedBytes = 0;
        if (needLength && probeOpen_ && !damaged) {
            probe_.header() = main_.header();
            probe_.decode(input, false, probeOutput());
            consumedBytes = static_cast<size_t>(std::max(probe_.report().consumedBits, 0)) / 8;
        }
        previousDropped_ = currentDropped_;
        currentDropped_ = dropped;
        if (dropped) {
            ++result_.concealedFrames;
            noteHeaderFormat(where.sampleRate);
        }
        if (loss == UnitLoss::Header) ++result_.damagedHeaders;
        if (loss == UnitLoss::Crc) ++result_.crcFailedBlocks;
        if (loss == UnitLoss::Lost) ++result_.lostFrames;
        // Output of call n belongs to frame n - 1 (call 0's is none).
        const int status = main_.decode(input, dropped || damaged, previous_.offset, previous_.sampleRate, previousDropped_);
        if (!dropped && !damaged) consumedBytes = static_cast<size_t>(std::max(main_.report().consumedBits, 0)) / 8;
        lastStatus_ = status;
        if (status != 0 || damaged) ++result_.badFrames;
        lastFailed_ = status != 0 && !dropped && !damaged;
        ++result_.frames;
        if (!emitOutputs()) stopped_ = true;
        return consumedBytes;
    }

    // The format an ADTS-style header gives (rate and channel configuration),
    // for the silence of frames dropped before any was decoded. Program
    // configurations give none here: their layout comes from the decoder.
    void noteHeaderFormat(int headerRate) {
        const AACD_StreamHeader &h = main_.header();
        const int rate = outputRate_ ? outputRate_ : headerRate > 0 ? headerRate : result_.sampleRate;
        if (h.numProgramConfigs != 0 || rate <= 0) return;
        // Decoder channel indices (C, L, R, Ls, Rs, LFE) of channel configurations 1..6;
        // 0: no fixed layout (configuration 0 or 4, whose back channel has no index of its own).
        static const uint32_t kMaskOfConfig[7] = {0, 0x01, 0x06, 0x07, 0, 0x1F, 0x3F};
        if (h.channelConfig < 1 || h.channelConfig > 6 || kMaskOfConfig[h.channelConfig] == 0) return;
        FrameFormat f;
        f.sampleRate = rate;
        f.presentMask = kMaskOfConfig[h.channelConfig];
        f.numChannels = __builtin_popcount(f.presentMask);
        assembler_.headerFormat(f);
        headerFormatKnown_ = true;
    }

    // The frames the last call completed, to the assembler.
    bool emitOutputs() {
        for (std::string &w : main_.takeWarnings()) result_.warnings.push_back(std::move(w));
        if (!main_.error().empty()) return fail(main_.error());
        if (main_.sbr() && !result_.sbr) {
            result_.sbr = true;
            // The edit list counts samples at the core's rate.
            skipLeft_ *= 2;
            if (keepLeft_ != UINT64_MAX) keepLeft_ *= 2;
        }
        result_.ps = main_.ps();
        result_.sbrFound = main_.sbrFound();
        if (result_.coreSampleRate == 0) result_.coreSampleRate = main_.coreRate();
        for (const CoreOutput &o : main_.outputs()) {
            // Concealed on request before any frame was decoded: no layout yet, and no damage.
            const bool ok = o.dropped && (o.silent || o.format.numChannels <= 0) ? assembler_.silence(o.tag, false)
                            : o.silent ? assembler_.silence(o.tag)
                                       : assembler_.frame(o.samples, o.format, o.tag);
            if (!ok) return false;
        }
        return true;
    }

    bool flush() {
        if (stopped_) return false;
        if (result_.frames == 0) return true;
        main_.finish(current_.offset, current_.sampleRate, currentDropped_);
        return emitOutputs();
    }

    int32_t *probeOutput() {
        probeOut_.resize(kFrameSamples * kMaxChannels);
        return probeOut_.data();
    }

    ByteSource &src_;
    const DecodeOptions &options_;
    DecodeResult result_;
    HeAacCore main_;
    DecoderInstance probe_;   // finds the length of dropped blocks that are not delimited
    LossPlan loss_;
    DecodeOptions assemblerOptions_;        // the options, with the edit list's cut as the sink
    OutputAssembler assembler_;
    std::vector<int32_t> probeOut_;
    std::vector<uint8_t> input_;
    std::unique_ptr<InputReader> reader_;
    InputReader *fed_;
    const InputStart *fedStart_;
    uint64_t skipLeft_ = 0;                 // decoded sample frames still to leave out
    uint64_t keepLeft_ = UINT64_MAX;        // sample frames still to hand out
    size_t skipRegions_ = 0;
    size_t fedBytes_ = 0;  // what a fed reader took in
    std::string skippedWhat_;
    int lastStatus_ = 0;
    int outputRate_ = 0;                    // rate written for an explicit frequency (0: the decoder's)
    bool probeOpen_ = false;
    bool started_ = false;
    bool stopped_ = false;
    bool lastFailed_ = false;               // the last block was decoded and failed
    bool currentDropped_ = false;           // the frame of the last call was dropped on request
    bool previousDropped_ = false;          // and that of the call before
    bool headerFormatKnown_ = false;        // a header gave the format of dropped frames
    FramePlace current_;   // the frame of the last call
    FramePlace previous_;  // and of the call before, whose output the last call gave
};

// The unit a UnitLoop was just given, as the reader its session pulls from.
class GivenUnit : public InputReader {
public:
    void give(const AccessUnit &unit) {
        unit_ = unit;
        given_ = true;
    }
    bool read(AccessUnit &unit) override {
        if (!given_) return false;
        unit = unit_;
        given_ = false;
        return true;
    }
    void finish(InputReport &report) override { report = report_; }
    void setReport(const InputReport &report) { report_ = report; }

private:
    AccessUnit unit_;
    bool given_ = false;
    InputReport report_;
};

int libraryQuery(void *, AACD_Setup *setup) { return aacd_query_dec_mem(setup); }
int libraryInit(void *, AACD_Setup *setup) { return aacd_decoder_init(setup); }
int libraryDecode(void *, AACD_Setup *setup, AACD_FrameReport *report, int32_t *output, const uint8_t *input,
                  void *extra) {
    return aacd_decode_frame(setup, report, output, input, extra);
}

int pinnedInit(void *context, AACD_Setup *setup) {
    const int status = aacd_decoder_init(setup);
    if (status != AACD_OK) return status;
    return aacd::selectCpuPath(setup, static_cast<const PinnedDecoder *>(context)->path) ? AACD_OK : kPathRefused;
}

const DecoderApi kLibrary = {libraryQuery, libraryInit, libraryDecode};

} // namespace

const DecoderApi &libraryDecoder() { return kLibrary; }

DecoderApi PinnedDecoder::api() { return {libraryQuery, pinnedInit, libraryDecode, this}; }

DecodeResult decodeSource(ByteSource &source, const DecodeOptions &options, const DecoderApi &api) {
    Session s(source, options, api);
    return s.run();
}

DecodeResult decodeSource(ByteSource &source, const DecodeOptions &options) {
    return decodeSource(source, options, libraryDecoder());
}

DecodeResult decodeUnits(InputReader &reader, const InputStart &start, const DecodeOptions &options) {
    ByteSource none(nullptr, 0);
    Session s(none, options, libraryDecoder(), &reader, &start);
    return s.run();
}

struct UnitLoop::State {
    State(const InputStart &s, const DecodeOptions &o)
        : start(s), options(o), session(none, options, libraryDecoder(), &unit, &start) {}
    InputStart start;
    DecodeOptions options;
    ByteSource none{nullptr, 0};
    GivenUnit unit;
    Session session;
    bool running = false;
};

UnitLoop::UnitLoop(const InputStart &start, const DecodeOptions &options)
    : state_(std::make_unique<State>(start, options)) {
    state_->running = state_->session.start();
}

UnitLoop::~UnitLoop() = default;

bool UnitLoop::decode(const AccessUnit &unit) {
    if (!state_->running) return false;
    state_->unit.give(unit);
    state_->running = state_->session.readUnits();
    return state_->running;
}

bool UnitLoop::running() const { return state_->running; }

int UnitLoop::status() const { return state_->session.lastStatus(); }

DecodeResult UnitLoop::finish(const InputReport &report) {
    state_->unit.setReport(report);
    return state_->session.end(state_->running);
}

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options, const DecoderApi &api) {
    ByteSource source(stream.data(), stream.size());
    return decodeSource(source, options, api);
}

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options) {
    return decodeStream(stream, options, libraryDecoder());
}

} // namespace host
