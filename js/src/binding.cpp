// SPDX-License-Identifier: BSD-2-Clause
// The WebAssembly side of the npm package: aacdec's decoding loop (host/)
// over bytes in memory, over bytes pushed as they arrive, or over access
// units of an AudioSpecificConfig pushed one at a time.
// Samples come out planar, in WAV channel order, as int16 or as float32
// (int / 2^15). Each job is one C++ object that JavaScript holds by address;
// its results are read through the accessors below.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/cli_options.h"
#include "host/decode_session.h"
#include "host/input/audio_config.h"
#include "host/input/byte_source.h"
#include "host/input/fed_stream.h"
#include "host/input/raw_units.h"
#include "host/output/wav.h"
#include "host/output_assembler.h"
#include "host/run_summary.h"
#include "host/stream_info.h"

// Waits (the wasm stack unwound by Asyncify, back to JavaScript) until
// JavaScript pushes bytes or ends the input; one stream per module instance.
extern "C" void aacdjs_wait_input();

namespace aacdjs {

enum PcmKind : int { kFloat32 = 0, kInt16 = 1 };
constexpr float kInt16Scale = 1.0f / 32768.0f;
constexpr int kPcmBits = 16;
// Samples per input byte reserved up front for a whole decode (128 kbit/s
// stereo at 44.1 kHz gives 5.5, HE-AAC at 48 kbit/s about 15), so that the
// channels do not copy themselves as they grow.
constexpr uint64_t kReservedSamplesPerByte = 8;
constexpr uint64_t kMaxReservedSamples = uint64_t(1) << 26;

// One channel's samples, grown without zero-filling the room it adds (the
// samples are written right after).
template <typename T>
class Plane {
public:
    void reserve(size_t n) {
        if (n <= capacity_) return;
        std::unique_ptr<T[]> more(new T[n]);
        if (size_ > 0) std::memcpy(more.get(), data_.get(), size_ * sizeof(T));
        data_ = std::move(more);
        capacity_ = n;
    }
    // Room for n more samples at the end, counted as written.
    T *extend(size_t n) {
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ + capacity_ / 2));
        T *at = data_.get() + size_;
        size_ += n;
        return at;
    }
    const T *data() const { return data_.get(); }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Planar samples in WAV order, taken frame by frame from the decoder's
// interleaved output; the format is fixed by the first frame.
class PlanarPcm {
public:
    explicit PlanarPcm(int kind) : kind_(kind) {}

    void reserveFor(uint64_t inputBytes) { reserveBytes_ = inputBytes; }

    void take(const int32_t *samples, size_t frames, int sampleRate, const std::vector<int> &indices) {
        if (channels_ == 0) {
            channels_ = static_cast<int>(indices.size());
            sampleRate_ = sampleRate;
            order_ = host::wavOrderFromDecoder(indices);
            f_.resize(size_t(channels_));
            s_.resize(size_t(channels_));
            const size_t room = size_t(std::min(reserveBytes_ * kReservedSamplesPerByte, kMaxReservedSamples) /
                                       uint64_t(channels_));
            for (int c = 0; c < channels_; ++c) kind_ == kInt16 ? s_[size_t(c)].reserve(room) : f_[size_t(c)].reserve(room);
        }
        const size_t n = size_t(channels_);
        for (size_t c = 0; c < n; ++c) {
            const int32_t *in = samples + order_[c];
            if (kind_ == kInt16) {
                int16_t *o = s_[c].extend(frames);
                for (size_t i = 0; i < frames; ++i) o[i] = static_cast<int16_t>(in[i * n]);
            } else {
                float *o = f_[c].extend(frames);
                for (size_t i = 0; i < frames; ++i) o[i] = static_cast<float>(in[i * n]) * kInt16Scale;
            }
        }
    }

    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    size_t frames() const {
        if (channels_ == 0) return 0;
        return kind_ == kInt16 ? s_[0].size() : f_[0].size();
    }
    const void *channel(int c) const {
        if (c < 0 || c >= channels_) return nullptr;
        return kind_ == kInt16 ? static_cast<const void *>(s_[size_t(c)].data())
                               : static_cast<const void *>(f_[size_t(c)].data());
    }
    // Forgets the samples taken so far (the format stays).
    void clear() {
        for (auto &v : f_) v.clear();
        for (auto &v : s_) v.clear();
    }

private:
    const int kind_;
    int channels_ = 0;
    int sampleRate_ = 0;
    uint64_t reserveBytes_ = 0;
    std::vector<int> order_;
    std::vector<Plane<float>> f_;
    std::vector<Plane<int16_t>> s_;
};

void appendJsonString(std::string &out, const std::string &s) {
    out += '"';
    for (const char ch : s) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += '"';
}

class Json {
public:
    Json &field(const char *name, const std::string &v) {
        key(name);
        appendJsonString(text_, v);
        return *this;
    }
    Json &field(const char *name, const char *v) { return field(name, std::string(v)); }
    Json &field(const char *name, bool v) {
        key(name);
        text_ += v ? "true" : "false";
        return *this;
    }
    Json &field(const char *name, double v) {
        key(name);
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.17g", v);
        text_ += digits;
        return *this;
    }
    Json &field(const char *name, uint64_t v) {
        key(name);
        text_ += std::to_string(v);
        return *this;
    }
    Json &field(const char *name, int v) {
        key(name);
        text_ += std::to_string(v);
        return *this;
    }
    Json &field(const char *name, uint32_t v) { return field(name, uint64_t(v)); }
    Json &field(const char *name, const std::vector<std::string> &v) {
        key(name);
        text_ += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) text_ += ',';
            appendJsonString(text_, v[i]);
        }
        text_ += ']';
        return *this;
    }
    std::string done() const { return text_ + "}"; }

private:
    void key(const char *name) {
        text_ += text_.size() > 1 ? "," : "";
        appendJsonString(text_, name);
        text_ += ':';
    }
    std::string text_ = "{";
};

// What a run of the decoding loop tells, as aacdec's summary and exit status
// give it.
std::string resultJson(const host::DecodeResult &r) {
    const std::vector<int> &indices = r.segments.empty() ? r.channelIndices : r.segments.back().channelIndices;
    std::vector<std::string> warnings = r.warnings;
    if (host::skippedTooMuch(r))
        warnings.push_back(std::to_string(r.skippedBytes) + " of " + std::to_string(r.streamBytes) +
                           " input bytes were skipped");
    return Json()
        .field("ok", r.ok)
        .field("error", r.error)
        .field("status", host::exitStatusOf(r))
        .field("summary", r.frames > 0 ? host::summaryLine(r) : std::string())
        .field("container", r.container)
        .field("format", indices.empty() ? std::string() : host::describeFormat(r.sampleRate, indices))
        .field("sampleRate", r.sampleRate)
        .field("channels", static_cast<int>(indices.size()))
        .field("coreSampleRate", r.coreSampleRate)
        .field("sbr", r.sbr)
        .field("ps", r.ps)
        .field("frames", r.frames)
        .field("badFrames", r.badFrames)
        .field("droppedFrames", r.concealedFrames)
        .field("silencedFrames", r.silencedFrames)
        .field("lostFrames", r.lostFrames)
        .field("sampleFrames", r.sampleFrames)
        .field("skippedBytes", uint64_t(r.skippedBytes))
        .field("streamBytes", uint64_t(r.streamBytes))
        .field("seconds", host::outputSeconds(r))
        .field("warnings", warnings)
        .done();
}

// A job JavaScript holds: samples, and a description once it is done.
struct Job {
    explicit Job(int kind) : pcm(kind) {}
    PlanarPcm pcm;
    std::string json;
    std::string text;
};

host::DecodeOptions optionsFor(PlanarPcm &pcm) {
    host::DecodeOptions o;
    o.bits = kPcmBits;
    o.sink = [&pcm](const int32_t *s, size_t n, const host::DecodeResult &r) {
        pcm.take(s, n, r.sampleRate, r.segments.empty() ? r.channelIndices : r.segments.back().channelIndices);
        return true;
    };
    return o;
}

// --- access units ----------------------------------------------------------

// aacdec's decoding loop over raw access units of one AudioSpecificConfig,
// pushed one at a time; the samples each completes are kept for JavaScript.
class UnitDecode {
public:
    UnitDecode(int kind, const host::AudioSpecificConfig &asc)
        : job(kind), asc_(asc), loop_(host::rawUnitsStart(asc_), optionsFor(job.pcm)) {}

    // One access unit, or a lost one (data null); the library's status.
    int decode(const uint8_t *data, size_t size) {
        loop_.decode(host::rawAccessUnit(asc_, data, size, offset_, data == nullptr));
        offset_ += size;
        return loop_.status();
    }
    // The loop stopped on an error (finish() gives it).
    bool stopped() const { return !loop_.running(); }
    void finish() {
        if (finished_) return;
        host::InputReport report;
        report.fedBytes = static_cast<size_t>(offset_);
        job.json = resultJson(loop_.finish(report));
        finished_ = true;
    }

    Job job;

private:
    const host::AudioSpecificConfig asc_;  // the units' header records point into it
    host::UnitLoop loop_;
    uint64_t offset_ = 0;
    bool finished_ = false;
};

// --- bytes pushed as they arrive ------------------------------------------

// aacdec's decoding loop over bytes that arrive in pieces: it reads them
// through a stdio stream, as from a pipe, and waits for more where it runs
// out, so the output is the one a pipe into aacdec gives.
class StreamDecode {
public:
    explicit StreamDecode(int kind) : job(kind) {}
    ~StreamDecode() {
        if (file_ != nullptr) std::fclose(file_);
    }

    bool open(const char *drop, std::string &error) {
        options_ = optionsFor(job.pcm);
        if (drop != nullptr && *drop != '\0' && !host::parseFrameList(drop, options_.dropFrames, error)) return false;
        file_ = host::openFedStream(this, [](void *self, char *buf, size_t size) -> ssize_t {
            return static_cast<StreamDecode *>(self)->readPushed(buf, size);
        });
        if (file_ == nullptr) {
            error = "cannot make an input stream";
            return false;
        }
        return true;
    }
    // The whole run; returns once the input has ended and the loop is done.
    void run() {
        host::ByteSource source(file_, "<pushed bytes>");
        job.json = resultJson(host::decodeSource(source, options_));
        finished_ = true;
    }
    void push(const uint8_t *data, size_t size) { pending_.insert(pending_.end(), data, data + size); }
    void close() { closed_ = true; }
    bool finished() const { return finished_; }
    // The loop is waiting for bytes (it has used all it was given).
    bool waiting() const { return !finished_ && pendingAt_ == pending_.size() && !closed_; }

    Job job;

private:
    ssize_t readPushed(char *buf, size_t size) {
        while (pendingAt_ == pending_.size() && !closed_) aacdjs_wait_input();
        const size_t n = std::min(size, pending_.size() - pendingAt_);
        std::memcpy(buf, pending_.data() + pendingAt_, n);
        pendingAt_ += n;
        if (pendingAt_ == pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
        }
        return static_cast<ssize_t>(n);
    }

    host::DecodeOptions options_;
    std::FILE *file_ = nullptr;
    std::vector<uint8_t> pending_;
    size_t pendingAt_ = 0;
    bool closed_ = false;
    bool finished_ = false;
};

} // namespace aacdjs

using namespace aacdjs;

extern "C" {

// A whole stream in memory; `drop`: aacdec's --drop list, or empty.
EMSCRIPTEN_KEEPALIVE Job *aacdjs_decode(const uint8_t *data, size_t size, int kind, const char *drop) {
    auto *job = new Job(kind);
    host::DecodeOptions o = optionsFor(job->pcm);
    std::string error;
    if (drop != nullptr && *drop != '\0' && !host::parseFrameList(drop, o.dropFrames, error)) {
        host::DecodeResult r;
        r.error = error;
        job->json = resultJson(r);
        return job;
    }
    job->pcm.reserveFor(size);
    host::ByteSource source(data, size);
    job->json = resultJson(host::decodeSource(source, o));
    return job;
}

// aacdec --info of a stream in memory: the text, and the error if any.
EMSCRIPTEN_KEEPALIVE Job *aacdjs_info(const uint8_t *data, size_t size) {
    auto *job = new Job(kInt16);
    host::ByteSource source(data, size);
    host::TextOut out;
    std::string error;
    const bool ok = host::printStreamInfo(source, out, error);
    job->text = out.text();
    job->json = Json().field("ok", ok).field("error", error).done();
    return job;
}

EMSCRIPTEN_KEEPALIVE const char *aacdjs_json(const Job *job) { return job->json.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *aacdjs_text(const Job *job) { return job->text.c_str(); }
EMSCRIPTEN_KEEPALIVE int aacdjs_channels(const Job *job) { return job->pcm.channels(); }
EMSCRIPTEN_KEEPALIVE int aacdjs_sample_rate(const Job *job) { return job->pcm.sampleRate(); }
EMSCRIPTEN_KEEPALIVE size_t aacdjs_frames(const Job *job) { return job->pcm.frames(); }
EMSCRIPTEN_KEEPALIVE const void *aacdjs_channel(const Job *job, int c) { return job->pcm.channel(c); }
EMSCRIPTEN_KEEPALIVE void aacdjs_clear(Job *job) { job->pcm.clear(); }
EMSCRIPTEN_KEEPALIVE void aacdjs_free(Job *job) { delete job; }

EMSCRIPTEN_KEEPALIVE UnitDecode *aacdjs_units_open(const uint8_t *config, size_t size, int kind, Job *status) {
    host::AudioSpecificConfig asc;
    std::string error;
    if (!host::parseAudioSpecificConfig(config, size, asc, error) || !host::checkDecodable(asc, error)) {
        status->json = Json().field("error", "AudioSpecificConfig: " + error).done();
        return nullptr;
    }
    return new UnitDecode(kind, asc);
}
// `data` null: the unit was lost, its frame is concealed. Returns the library's status.
EMSCRIPTEN_KEEPALIVE int aacdjs_units_decode(UnitDecode *d, const uint8_t *data, size_t size) {
    return d->decode(data, size);
}
EMSCRIPTEN_KEEPALIVE int aacdjs_units_stopped(const UnitDecode *d) { return d->stopped() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void aacdjs_units_finish(UnitDecode *d) { d->finish(); }
EMSCRIPTEN_KEEPALIVE Job *aacdjs_units_job(UnitDecode *d) { return &d->job; }
EMSCRIPTEN_KEEPALIVE void aacdjs_units_free(UnitDecode *d) { delete d; }

EMSCRIPTEN_KEEPALIVE StreamDecode *aacdjs_stream_open(int kind, const char *drop, Job *status) {
    auto *d = new StreamDecode(kind);
    std::string error;
    if (!d->open(drop, error)) {
        delete d;
        status->json = Json().field("error", error).done();
        return nullptr;
    }
    return d;
}
// Runs the loop until it first waits for bytes (then JavaScript resumes it).
EMSCRIPTEN_KEEPALIVE void aacdjs_stream_run(StreamDecode *d) { d->run(); }
EMSCRIPTEN_KEEPALIVE void aacdjs_stream_push(StreamDecode *d, const uint8_t *data, size_t size) { d->push(data, size); }
EMSCRIPTEN_KEEPALIVE void aacdjs_stream_close(StreamDecode *d) { d->close(); }
EMSCRIPTEN_KEEPALIVE int aacdjs_stream_finished(const StreamDecode *d) { return d->finished() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE Job *aacdjs_stream_job(StreamDecode *d) { return &d->job; }
EMSCRIPTEN_KEEPALIVE void aacdjs_stream_free(StreamDecode *d) { delete d; }
EMSCRIPTEN_KEEPALIVE Job *aacdjs_job_new() { return new Job(kInt16); }

EMSCRIPTEN_KEEPALIVE void *aacdjs_malloc(size_t n) { return std::malloc(n); }
EMSCRIPTEN_KEEPALIVE void aacdjs_release(void *p) { std::free(p); }

} // extern "C"
