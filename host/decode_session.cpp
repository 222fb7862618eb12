#include "host/decode_session.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "host/input/adts_blocks.h"
#include "host/input/adts_crc.h"
#include "host/input/audio_config.h"
#include "host/decoder_instance.h"
#include "host/input/foreign_format.h"
#include "host/input/mp4_track.h"
#include "host/output_assembler.h"
#include "host/input/stream.h"

namespace host {

namespace {

constexpr size_t kFrameSamples = 1024;
constexpr size_t kMaxChannels = 6;
constexpr size_t kPadBytes = 8;  // zero bytes after every block (the decoder may read 4)
// The most bytes handed to the decoder as one ADIF block or MP4 access unit:
// far above the largest raw_data_block of six channels (6 x 6144 bits).
constexpr size_t kMaxBlockBytes = ByteSource::kWindowBytes;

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
    Session(ByteSource &source, const DecodeOptions &options, const DecoderApi &api)
        : src_(source), options_(options), main_(api), probe_(api), loss_(options),
          assemblerOptions_(withSink(options, [this](const int32_t *pcm, size_t n, const DecodeResult &r) {
              return trimmed(pcm, n, r);
          })),
          assembler_(result_, assemblerOptions_), output_(kFrameSamples * kMaxChannels) {}

    DecodeResult run() {
        bool ok = decode();
        if (started_) {
            // The last decoded frame is still inside the decoder: flush it even
            // after an error so that the output covers every decoded frame.
            if (!flush() || !assembler_.finish()) {
                if (result_.error.empty()) result_.error = "output stopped";
                ok = false;
            }
            if (result_.channelIndices.empty() && ok) {
                result_.error = "no audio channels were decoded";
                ok = false;
            }
        }
        if (src_.failed()) {
            result_.error = src_.error();
            ok = false;
        }
        result_.streamBytes = static_cast<size_t>(src_.bytesSeen());
        if (result_.skippedBytes > 0)
            result_.warnings.push_back("skipped " + std::to_string(result_.skippedBytes) +
                                       " bytes without ADTS sync in " + std::to_string(skipRegions_) + " place(s)");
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
    // Why a frame call is flagged lost although the options keep it.
    enum class Loss {
        None,
        Header,  // the ADTS header (or MP4 table entry) cannot be used, or the block cannot be found
        Crc      // a CRC word covering the block does not match
    };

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

    // Tells the formats apart from the first bytes and decodes.
    bool decode() {
        if (options_.bits != 16 && options_.bits != 24)
            return fail("bad sample width " + std::to_string(options_.bits) + " (16 or 24)");
        InputFormat format = InputFormat::Adts;
        uint64_t start = 0;
        std::string error;
        if (!identifyInput(src_, format, start, error)) return fail(error);
        if (format == InputFormat::Mp4) return runMp4();
        if (format == InputFormat::Adif) return runAdif(start);
        return runAdts(start);
    }

    bool open() {
        std::string error;
        probeOpen_ = loss_.any();
        if (!main_.open(options_.bits, error) || (probeOpen_ && !probe_.open(options_.bits, error))) return fail(error);
        started_ = true;
        return true;
    }

    // Copies `n` bytes into the padded input buffer.
    const uint8_t *padded(const uint8_t *bytes, size_t n) {
        input_.assign(n + kPadBytes, 0);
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

    // One frame call. `loss`: why the stream itself makes the frame unusable.
    // `needLength`: the block is not delimited, so its length must come from
    // a decode even when the frame is flagged lost (the probe instance
    // decodes every such block, so that in-band configurations reach it too).
    // `where`: the frame's place in the input and the sampling rate its
    // header gives. Returns the bytes the block took (0 if unknown).
    size_t block(const uint8_t *input, Loss loss, bool needLength, const FramePlace &where) {
        const bool damaged = loss != Loss::None;
        const uint32_t n = result_.frames;
        previous_ = current_;
        current_ = where;
        const bool dropped = loss_.lost(n);
        size_t consumedBytes = 0;
        if (needLength && probeOpen_ && !damaged) {
            probe_.header() = main_.header();
            probe_.decode(input, false, probeOutput());
            consumedBytes = static_cast<size_t>(std::max(probe_.report().consumedBits, 0)) / 8;
        }
        if (dropped) ++result_.concealedFrames;
        if (loss == Loss::Header) ++result_.damagedHeaders;
        if (loss == Loss::Crc) ++result_.crcFailedBlocks;
        const int status = main_.decode(input, dropped || damaged, output_.data());
        if (!dropped && !damaged) consumedBytes = static_cast<size_t>(std::max(main_.report().consumedBits, 0)) / 8;
        if (status != 0 || damaged) ++result_.badFrames;
        lastFailed_ = status != 0 && !dropped && !damaged;
        ++result_.frames;
        if (!emitFor(n, status, previous_)) stopped_ = true;
        return consumedBytes;
    }

    // Output of call n belongs to frame n - 1; call 0's output is dropped.
    // `frame`: the place of frame n - 1.
    bool emitFor(uint32_t n, int status, const FramePlace &frame) {
        const bool abandoned = status == AACD_ERR_MS_STEREO || status == AACD_ERR_IS_STEREO ||
                               status == AACD_ERR_DEINTERLEAVE || status == AACD_ERR_SYNTHESIS;
        if (n == 0) return true;
        if (abandoned) return assembler_.silence(frame.offset);
        FrameFormat format;
        format.sampleRate = outputRate_ ? outputRate_ : frame.sampleRate > 0 ? frame.sampleRate : main_.report().sampleRate;
        format.numChannels = std::min(main_.report().numChannels, static_cast<int>(kMaxChannels));
        format.presentMask = main_.presentMask();
        return assembler_.frame(output_.data(), format, frame.offset);
    }

    bool flush() {
        if (stopped_) return false;
        if (result_.frames == 0) return true;
        static const uint8_t kNothing[kPadBytes] = {};
        const int status = main_.decode(kNothing, true, output_.data());
        return emitFor(result_.frames, status, current_);
    }

    bool runAdts(uint64_t start) {
        result_.crcChecked = options_.crcCheck;
        AdtsReader reader(src_, start, options_.crcCheck);
        AdtsFrame f;
        bool first = true;
        while (reader.next(f)) {
            const uint8_t *frame = src_.at(f.offset);
            if (first) {
                StreamPlan plan;
                if (!describeAdtsFrame(frame, f, plan)) return fail(plan.error);
                result_.sampleRate = plan.sampleRate;
                result_.matrixMixdown = plan.matrixMixdown;
                if (!open()) return false;
                first = false;
            }
            const bool damaged = !adtsHeaderDecodable(f.header) || f.lengthDamaged;
            const bool checked = options_.crcCheck && !f.header.protectionAbsent;
            const AdtsCrcVerdict crc = checked ? checkAdtsCrc(frame, f) : AdtsCrcVerdict{};
            // The header of several blocks failed its CRC: its block count is suspect too.
            const bool headerFailed = checked && f.blocks.size() > 1 && !crc.headerOk;
            if (headerFailed) ++result_.crcFailedHeaders;
            bool ok;
            if ((damaged || headerFailed) && lastBlocks_ > 0)
                ok = runLostFrame(f, lastBlocks_, damaged ? Loss::Header : Loss::Crc);
            else if (checked)
                ok = runCheckedBlocks(f, frame, damaged, crc);
            else if (!f.header.protectionAbsent && f.blocks.size() > 1)
                ok = runCrcBlocks(f, frame, damaged);
            else
                ok = runBlocks(f, frame, damaged);
            if (!ok) return false;
            if (checked) ++result_.crcFrames;
            if (!damaged && !headerFailed) lastBlocks_ = f.blocks.size();
        }
        result_.skippedBytes = reader.skippedBytes();
        skipRegions_ = reader.skipRegions();
        const size_t size = static_cast<size_t>(src_.bytesSeen());
        if (first) return fail(reader.truncated() ? truncatedMessage(reader.truncatedOffset(), size)
                                                  : "no ADTS or ADIF sync found");
        if (reader.truncated()) return fail(truncatedMessage(reader.truncatedOffset(), size));
        return true;
    }

    static FramePlace placeOf(const AdtsFrame &f) {
        return {f.offset, samplingRateOfIndex(f.header.samplingFrequencyIndex)};
    }

    // The ADTS-style header record of a frame's block of `bytes` bytes.
    void adtsHeader(const AdtsFrame &f, size_t bytes) { main_.header() = adtsStreamHeader(f.header, bytes); }

    // A frame whose header cannot be trusted (the decoder cannot use it, or
    // it failed its CRC): its block count is as suspect as its other fields,
    // so it stands for as many blocks as the last usable frame held, each
    // flagged lost, not for up to four.
    bool runLostFrame(const AdtsFrame &f, size_t blocks, Loss loss) {
        for (size_t i = 0; i < blocks; ++i) {
            adtsHeader(f, 0);
            block(padded(nullptr, 0), loss, false, placeOf(f));
            if (stopped_) return false;
        }
        return true;
    }

    // The blocks of a frame without a position table: delimited, or (several
    // blocks without CRC) each found where the decoder stopped reading the
    // one before.
    bool runBlocks(const AdtsFrame &f, const uint8_t *frame, bool damaged) {
        AdtsBlockWalk walk(f);
        for (const AdtsBlock &b : f.blocks) {
            const ByteSpan s = walk.span(b);
            adtsHeader(f, s.size());
            const Loss loss = damaged || !walk.located() ? Loss::Header : Loss::None;
            const size_t used = block(padded(frame + (s.begin - f.offset), s.size()), loss, !b.delimited, placeOf(f));
            if (stopped_) return false;
            walk.decoded(b, s, used);
        }
        return true;
    }

    // The blocks of a frame with CRC words, checked (--crc-check): a block
    // is decoded only if every CRC word that covers it matches, and found
    // only through a position table whose CRC matched. A header that fails
    // its CRC leaves none of the frame's blocks trusted.
    bool runCheckedBlocks(const AdtsFrame &f, const uint8_t *frame, bool damaged, const AdtsCrcVerdict &crc) {
        for (size_t i = 0; i < f.blocks.size(); ++i) {
            const AdtsBlock &b = f.blocks[i];
            const Loss loss = damaged ? Loss::Header : crc.blockOk[i] ? Loss::None : Loss::Crc;
            adtsHeader(f, b.length);
            block(padded(frame + (b.offset - f.offset), b.length), loss, false, placeOf(f));
            if (stopped_) return false;
        }
        return true;
    }

    // The blocks of a frame with CRC words and a position table. Each block
    // is decoded with the rest of the frame readable, so that where the
    // decoder stops reading checks the table: a block that decodes past the
    // start the table gives its successor, or a table that cannot describe
    // the frame, is damage of the table, and the decoder's end (plus the
    // block's CRC word) locates the next block. The frame counts as repaired.
    bool runCrcBlocks(const AdtsFrame &f, const uint8_t *frame, bool damaged) {
        constexpr size_t kCrcBytes = 2;
        const size_t n = f.blocks.size();
        const size_t last = f.offset + static_cast<size_t>(f.header.frameLength) - kCrcBytes;
        const bool haveTable = !f.positionsBroken;
        bool repaired = f.positionsBroken, located = true;
        size_t next = f.blocks.front().offset;
        for (size_t i = 0; i < n; ++i) {
            const size_t begin = std::min(next, last);
            adtsHeader(f, last - begin);
            const size_t used = block(padded(frame + (begin - f.offset), last - begin),
                                      damaged || !located ? Loss::Header : Loss::None, true, placeOf(f));
            if (stopped_) return false;
            if (i + 1 == n) break;
            const size_t tableNext = haveTable ? f.blocks[i + 1].offset : 0;
            const bool decoded = used > 0 && !lastFailed_ && begin + used + kCrcBytes < last;
            const size_t decodedNext = begin + used + kCrcBytes;
            if (decoded && (!haveTable || decodedNext > tableNext)) {
                repaired = repaired || haveTable;
                next = decodedNext;
            } else if (haveTable) {
                next = tableNext;
            } else {
                located = false;  // the rest of this frame cannot be found
            }
        }
        if (repaired) ++result_.repairedFrames;
        return true;
    }

    // ADIF: the header, then raw_data_blocks back to back, each found where
    // the decoder stopped reading the one before.
    bool runAdif(uint64_t start) {
        StreamPlan plan;
        const size_t size = src_.fill(start, ByteSource::kWindowBytes);
        if (!describeAdif(src_.at(start), size, plan)) return fail(plan.error);
        const AdifHeader &adif = plan.adif;
        result_.adif = true;
        result_.sampleRate = plan.sampleRate;
        if (!open()) return false;
        configs_ = adif.programConfigs;
        // The decoder follows the first configuration (its tag selects the program).
        if (!configs_.empty()) result_.matrixMixdown = configs_.front().matrixMixdown;
        uint64_t pos = start + adif.headerBytes;
        for (;;) {
            const size_t avail = src_.fill(pos, kMaxBlockBytes);
            if (avail == 0) break;
            AACD_StreamHeader &h = main_.header();
            h = AACD_StreamHeader{};
            h.numProgramConfigs = static_cast<int32_t>(configs_.size());
            h.programConfigs = configs_.data();
            h.frameLength = static_cast<int32_t>(avail);
            const size_t used = block(padded(src_.at(pos), avail), Loss::None, true, {static_cast<size_t>(pos), 0});
            if (stopped_) return false;
            if (lastFailed_) {
                // Nothing marks where the next block starts: what follows a
                // failed block cannot be found again.
                result_.warnings.push_back("stopped at byte " + std::to_string(pos) +
                                           ": the ADIF raw data block there failed to decode, and ADIF has no "
                                           "sync to resume from");
                return true;
            }
            if (used == 0 || used > avail)
                return fail("cannot locate the next raw data block at byte " + std::to_string(pos) +
                            " (the decoder consumed nothing)");
            pos += used;
        }
        return true;
    }

    bool runMp4() {
        Mp4Track track;
        std::string error;
        if (!readMp4Track(src_, track, error) || !checkDecodable(track.asc, error)) return fail(error);
        const AudioSpecificConfig &asc = track.asc;
        result_.mp4 = true;
        result_.sampleRate = static_cast<int>(asc.samplingFrequency);
        if (asc.sbrSignalled)
            result_.warnings.push_back(std::string("the file signals ") + (asc.psSignalled ? "SBR and PS (HE-AAC v2)" : "SBR (HE-AAC)") +
                                       ": decoding only its AAC LC core, at " + std::to_string(asc.samplingFrequency) +
                                       " Hz without the high band");
        if (asc.rateMapped) {
            outputRate_ = result_.sampleRate;
            result_.warnings.push_back("sampling frequency " + std::to_string(asc.samplingFrequency) +
                                       " Hz decoded with the tables of " +
                                       std::to_string(samplingRateOfIndex(asc.decoderSamplingIndex)) + " Hz");
        }
        if (asc.hasProgramConfig) result_.matrixMixdown = asc.programConfig.matrixMixdown;
        for (const std::string &n : track.notes) result_.warnings.push_back(n);
        skipLeft_ = track.skipSamples;
        keepLeft_ = track.keepSamples;
        if (!open()) return false;
        for (size_t i = 0; i < track.samples.size(); ++i) {
            const Mp4Sample &s = track.samples[i];
            AACD_StreamHeader &h = main_.header();
            fillStreamHeader(asc, h);
            if (s.size == 0 || s.size > kMaxBlockBytes) {
                // Empty or too long for any AAC frame: the table entry is damaged.
                h.frameLength = 0;
                block(padded(nullptr, 0), Loss::Header, false, {static_cast<size_t>(s.offset), 0});
            } else {
                sample_.resize(s.size);
                if (!src_.read(s.offset, sample_.data(), s.size))
                    return fail("the file ends inside sample " + std::to_string(i) + " of the AAC track (" +
                                std::to_string(s.size) + " bytes at byte " + std::to_string(s.offset) + ")");
                h.frameLength = static_cast<int32_t>(s.size);
                block(padded(sample_.data(), s.size), Loss::None, false, {static_cast<size_t>(s.offset), 0});
            }
            if (stopped_) return false;
        }
        return true;
    }

    int32_t *probeOutput() {
        probeOut_.resize(kFrameSamples * kMaxChannels);
        return probeOut_.data();
    }

    ByteSource &src_;
    const DecodeOptions &options_;
    DecodeResult result_;
    DecoderInstance main_;
    DecoderInstance probe_;   // finds the length of dropped blocks that are not delimited
    LossPlan loss_;
    DecodeOptions assemblerOptions_;        // the options, with the edit list's cut as the sink
    OutputAssembler assembler_;
    std::vector<int32_t> output_;
    std::vector<int32_t> probeOut_;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> sample_;
    std::vector<AACD_ProgramConfig> configs_;
    uint64_t skipLeft_ = 0;                 // decoded sample frames still to leave out
    uint64_t keepLeft_ = UINT64_MAX;        // sample frames still to hand out
    size_t skipRegions_ = 0;
    size_t lastBlocks_ = 0;                 // blocks of the last ADTS frame with a usable header
    int outputRate_ = 0;                    // rate written for an explicit frequency (0: the decoder's)
    bool probeOpen_ = false;
    bool started_ = false;
    bool stopped_ = false;
    bool lastFailed_ = false;               // the last block was decoded and failed
    FramePlace current_;   // the frame of the last call
    FramePlace previous_;  // and of the call before, whose output the last call gave
};

const DecoderApi kLibrary = {aacd_query_dec_mem, aacd_decoder_init, aacd_decode_frame};

} // namespace

const DecoderApi &libraryDecoder() { return kLibrary; }

DecodeResult decodeSource(ByteSource &source, const DecodeOptions &options, const DecoderApi &api) {
    Session s(source, options, api);
    return s.run();
}

DecodeResult decodeSource(ByteSource &source, const DecodeOptions &options) {
    return decodeSource(source, options, libraryDecoder());
}

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options, const DecoderApi &api) {
    ByteSource source(stream.data(), stream.size());
    return decodeSource(source, options, api);
}

DecodeResult decodeStream(const std::vector<uint8_t> &stream, const DecodeOptions &options) {
    return decodeStream(stream, options, libraryDecoder());
}

} // namespace host
