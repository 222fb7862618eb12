// SPDX-License-Identifier: BSD-2-Clause
// The extension behind `import aacd`: aacdec's decoding loop (host/) over a
// file, a buffer, bytes fed as they arrive or access units fed one at a
// time, with the samples in WAV channel order and in the caller's sample
// type. Decoding runs without the GIL; one object is used by one thread at
// a time, distinct objects in parallel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "host/decode_session.h"
#include "host/input/audio_config.h"
#include "host/input/adts.h"
#include "host/input/byte_source.h"
#include "host/input/demuxer.h"
#include "host/input/fed_stream.h"
#include "host/input/raw_units.h"
#include "host/output/wav.h"
#include "host/pcm_pack.h"
#include "host/stream_info.h"

namespace py = pybind11;

namespace {

constexpr size_t kFrameSamples = 1024;
// Samples per input byte reserved for a whole decode: 128 kbit/s stereo at
// 44.1 kHz gives 5.5, HE-AAC at 48 kbit/s about 15. The block grows beyond
// it if need be.
constexpr uint64_t kReservedSamplesPerByte = 8;
constexpr uint64_t kMaxReservedSamples = uint64_t(1) << 28;

// Transparent huge pages of x86-64 and AArch64 with 4 KiB pages.
constexpr uintptr_t kHugePageBytes = uintptr_t(2) << 20;

enum class SampleType { Int16, Int32, Float32 };

SampleType sampleTypeOf(const std::string &name) {
    if (name == "int16") return SampleType::Int16;
    if (name == "int32") return SampleType::Int32;
    if (name == "float32") return SampleType::Float32;
    throw py::value_error("dtype must be \"int16\", \"int32\" or \"float32\", not \"" + name + "\"");
}

size_t bytesPerSample(SampleType t) { return t == SampleType::Int16 ? 2 : 4; }

// Samples in one malloc'd block, handed to numpy without a copy. realloc
// grows a large block by remapping its pages, not by copying them.
class SampleBlock {
public:
    SampleBlock() = default;
    SampleBlock(const SampleBlock &) = delete;
    SampleBlock &operator=(const SampleBlock &) = delete;
    SampleBlock(SampleBlock &&o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    SampleBlock &operator=(SampleBlock &&o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        return *this;
    }
    ~SampleBlock() { std::free(data_); }

    bool reserve(size_t bytes) {
        if (bytes <= capacity_) return true;
        void *p = std::realloc(data_, bytes);
        if (p == nullptr) return false;
        data_ = static_cast<uint8_t *>(p);
        capacity_ = bytes;
        hugePages();
        return true;
    }
    // Room for `bytes` more at the end; null if memory runs out.
    uint8_t *append(size_t bytes) {
        if (size_ + bytes > capacity_ && !reserve(std::max(size_ + bytes, capacity_ + capacity_ / 2))) return nullptr;
        uint8_t *p = data_ + size_;
        size_ += bytes;
        return p;
    }
    size_t size() const { return size_; }
    const uint8_t *data() const { return data_; }
    // Moves the first `bytes` into a block of their own.
    SampleBlock takeFront(size_t bytes) {
        SampleBlock front;
        if (bytes == 0) return front;
        if (bytes == size_) return std::move(*this);
        if (!front.reserve(bytes)) throw std::bad_alloc();
        std::memcpy(front.append(bytes), data_, bytes);
        std::memmove(data_, data_ + bytes, size_ - bytes);
        size_ -= bytes;
        return front;
    }

    // A (frames, channels) array that owns the block.
    py::array toArray(SampleType type, int channels) && {
        const py::ssize_t ch = channels > 0 ? channels : 1;
        const py::ssize_t width = py::ssize_t(bytesPerSample(type));
        const py::ssize_t frames = py::ssize_t(size_) / (ch * width);
        if (capacity_ > size_ && size_ > 0) {
            // Give back what the reservation did not use.
            if (void *p = std::realloc(data_, size_)) data_ = static_cast<uint8_t *>(p);
        }
        py::dtype dtype = type == SampleType::Int16   ? py::dtype::of<int16_t>()
                          : type == SampleType::Int32 ? py::dtype::of<int32_t>()
                                                      : py::dtype::of<float>();
        if (data_ == nullptr) return py::array(dtype, {frames, ch});
        uint8_t *owned = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        py::capsule free(owned, [](void *p) { std::free(p); });
        return py::array(dtype, {frames, ch}, {ch * width, width}, owned, free);
    }

private:
    // Large pages for a large block: a page fault per 4 KiB written cost
    // more than the decoding's own output work.
    void hugePages() {
        if (capacity_ < kHugePageBytes) return;
        const auto begin = (reinterpret_cast<uintptr_t>(data_) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        const auto end = (reinterpret_cast<uintptr_t>(data_) + capacity_) & ~(kHugePageBytes - 1);
        if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }

    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Samples of every frame the loop hands out, in WAV order and the caller's
// sample type; the format is fixed by the first frame (a change ends the
// decoding unless the loop splits, which the binding does not ask for).
struct PcmCollector {
    explicit PcmCollector(SampleType t, int bits) : type(t), bits(bits) {}

    const SampleType type;
    const int bits;
    SampleBlock block;
    int channels = 0;
    int sampleRate = 0;
    std::vector<int> order;
    bool inOrder = true;    // WAV order is the decoder's (mono, stereo)
    bool outOfMemory = false;

    size_t frames() const { return channels > 0 ? block.size() / (size_t(channels) * bytesPerSample(type)) : 0; }

    // False when memory runs out (the decoding then stops).
    bool take(const int32_t *samples, size_t frames, const host::DecodeResult &r) {
        if (channels == 0) {
            if (r.channels <= 0) return true;  // no format yet: nothing to hold
            const std::vector<int> &indices = r.segments.empty() ? r.channelIndices : r.segments.back().channelIndices;
            channels = r.channels;
            sampleRate = r.sampleRate;
            order = host::wavOrderFromDecoder(indices);
            inOrder = std::is_sorted(order.begin(), order.end());
        }
        const size_t ch = size_t(channels);
        const size_t count = frames * ch;
        uint8_t *out = block.append(count * bytesPerSample(type));
        if (out == nullptr) {
            outOfMemory = true;
            return false;
        }
        switch (type) {
        case SampleType::Int16:
            // The little-endian 16-bit PCM that aacdec writes is int16 here.
            host::packPcmSamples(samples, frames, channels, order.data(), 16, out);
            break;
        case SampleType::Int32: {
            auto *o = reinterpret_cast<int32_t *>(out);
            if (inOrder) {
                std::memcpy(o, samples, count * sizeof(int32_t));
                break;
            }
            for (size_t i = 0; i < frames; ++i)
                for (size_t c = 0; c < ch; ++c) o[i * ch + c] = samples[i * ch + size_t(order[c])];
            break;
        }
        case SampleType::Float32: {
            // A power of two: the product is exactly int / 2^(bits - 1).
            const float scale = 1.0f / float(int32_t(1) << (bits - 1));
            auto *o = reinterpret_cast<float *>(out);
            if (inOrder) {  // one loop the compiler vectorises
                for (size_t i = 0; i < count; ++i) o[i] = float(samples[i]) * scale;
                break;
            }
            for (size_t i = 0; i < frames; ++i)
                for (size_t c = 0; c < ch; ++c) o[i * ch + c] = float(samples[i * ch + size_t(order[c])]) * scale;
            break;
        }
        }
        return true;
    }
};

py::dict resultDict(const host::DecodeResult &r) {
    py::dict d;
    d["ok"] = r.ok;
    d["error"] = r.error;
    d["frames"] = r.frames;
    d["bad_frames"] = r.badFrames;
    d["lost_frames"] = r.concealedFrames + r.lostFrames;
    d["silenced_frames"] = r.silencedFrames;
    d["skipped_bytes"] = r.skippedBytes;
    d["stream_bytes"] = r.streamBytes;
    d["warnings"] = r.warnings;
    return d;
}

host::DecodeResult withMemoryError(host::DecodeResult r, const PcmCollector &pcm) {
    if (pcm.outOfMemory) {
        r.ok = false;
        r.error = "out of memory for the decoded samples";
    }
    return r;
}

// Decodes a whole source: (samples [frames, channels], rate, result dict).
py::tuple decodeWith(host::ByteSource &source, const std::string &dtype, int bits) {
    PcmCollector pcm(sampleTypeOf(dtype), bits);
    if (source.seekable())
        pcm.block.reserve(size_t(std::min<uint64_t>(source.size() * kReservedSamplesPerByte, kMaxReservedSamples)) *
                          bytesPerSample(pcm.type));
    host::DecodeOptions options;
    options.bits = bits;
    options.sink = [&pcm](const int32_t *s, size_t n, const host::DecodeResult &r) { return pcm.take(s, n, r); };
    host::DecodeResult r;
    {
        py::gil_scoped_release release;
        r = withMemoryError(host::decodeSource(source, options), pcm);
    }
    const int channels = pcm.channels;
    const int rate = pcm.sampleRate;
    return py::make_tuple(std::move(pcm.block).toArray(pcm.type, channels), rate, resultDict(r));
}

py::tuple decodeBytes(py::buffer data, const std::string &dtype, int bits) {
    const py::buffer_info info = data.request();
    const auto *p = static_cast<const uint8_t *>(info.ptr);
    std::vector<uint8_t> bytes(p, p + info.size * info.itemsize);
    host::ByteSource source(bytes.data(), bytes.size());
    return decodeWith(source, dtype, bits);
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::unique_ptr<std::FILE, FileCloser> openFile(const std::string &path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw py::value_error("cannot open input '" + path + "': " + std::strerror(errno));
    return f;
}

py::tuple decodeFile(const std::string &path, const std::string &dtype, int bits) {
    auto f = openFile(path);
    host::ByteSource source(f.get(), path);
    return decodeWith(source, dtype, bits);
}

// aacdec --info's text: (ok, text, error).
py::tuple infoWith(host::ByteSource &source) {
    host::TextOut out;
    std::string error;
    bool ok;
    {
        py::gil_scoped_release release;
        ok = host::printStreamInfo(source, out, error);
    }
    return py::make_tuple(ok, out.text(), error);
}

py::tuple infoBytes(py::buffer data) {
    const py::buffer_info info = data.request();
    const auto *p = static_cast<const uint8_t *>(info.ptr);
    std::vector<uint8_t> bytes(p, p + info.size * info.itemsize);
    host::ByteSource source(bytes.data(), bytes.size());
    return infoWith(source);
}

py::tuple infoFile(const std::string &path) {
    auto f = openFile(path);
    host::ByteSource source(f.get(), path);
    return infoWith(source);
}

// One access unit as the caller fed it.
struct FedUnit {
    std::vector<uint8_t> bytes;
    bool lost = false;
};

// A decoding loop on its own thread over input that the other side feeds
// (bytes through a stdio stream, or access units), or over a file, with the
// decoded samples collected for the other side to take.
class BackgroundDecode {
public:
    using Body = std::function<host::DecodeResult(BackgroundDecode &, const host::DecodeOptions &)>;

    BackgroundDecode(SampleType type, int bits, size_t maxPendingFrames)
        : bits_(bits), maxPending_(maxPendingFrames), pcm_(type, bits) {}
    ~BackgroundDecode() { stop(); }

    void start(Body body) {
        body_ = std::move(body);
        thread_ = std::thread([this] { run(); });
    }

    // A stdio stream that reads the fed bytes.
    std::FILE *fedStream() {
        return host::openFedStream(this, [](void *self, char *buf, size_t size) -> ssize_t {
            return static_cast<BackgroundDecode *>(self)->readFed(buf, size);
        });
    }

    // Adds bytes, or a unit, and waits until the loop has used everything it can.
    void feed(const uint8_t *data, size_t size) {
        std::unique_lock<std::mutex> lock(mutex_);
        input_.insert(input_.end(), data, data + size);
        changed_.notify_all();
        changed_.wait(lock, [this] { return finished_ || (input_.empty() && waiting_); });
    }
    void feedUnit(FedUnit unit) {
        std::unique_lock<std::mutex> lock(mutex_);
        units_.push_back(std::move(unit));
        changed_.notify_all();
        changed_.wait(lock, [this] { return finished_ || (units_.empty() && waiting_); });
    }
    // The next fed unit, waiting for it; false at the end of the input.
    bool nextUnit(FedUnit &unit) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !units_.empty() || inputClosed_; });
        waiting_ = false;
        if (units_.empty()) return false;
        unit = std::move(units_.front());
        units_.pop_front();
        return true;
    }

    // Ends the input and waits for the loop to finish.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inputClosed_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    // Up to maxFrames sample frames decoded so far (all with maxFrames 0);
    // waits for them, or for the end, when `wait` is set.
    SampleBlock take(size_t maxFrames, bool wait, bool &end) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait)
            changed_.wait(lock, [&] { return finished_ || pcm_.frames() >= std::max<size_t>(maxFrames, 1); });
        const size_t n = maxFrames == 0 ? pcm_.frames() : std::min(maxFrames, pcm_.frames());
        SampleBlock out = pcm_.block.takeFront(n * size_t(pcm_.channels) * bytesPerSample(pcm_.type));
        end = finished_ && pcm_.block.size() == 0;
        changed_.notify_all();
        return out;
    }
    SampleType type() const { return pcm_.type; }
    int channels() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pcm_.channels;
    }
    int sampleRate() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pcm_.sampleRate;
    }
    // Whether the loop has ended (then result() is final).
    bool finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    host::DecodeResult result() {
        std::lock_guard<std::mutex> lock(mutex_);
        return result_;
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
            inputClosed_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    ssize_t readFed(char *buf, size_t size) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !input_.empty() || inputClosed_; });
        waiting_ = false;
        const size_t n = std::min(size, input_.size());
        std::copy(input_.begin(), input_.begin() + long(n), buf);
        input_.erase(input_.begin(), input_.begin() + long(n));
        return ssize_t(n);
    }

    void run() {
        host::DecodeOptions options;
        options.bits = bits_;
        options.sink = [this](const int32_t *s, size_t n, const host::DecodeResult &r) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Bounded memory for a reader that takes blocks as it goes.
            if (maxPending_ > 0) changed_.wait(lock, [this] { return cancelled_ || pcm_.frames() < maxPending_; });
            if (cancelled_) return false;
            const bool ok = pcm_.take(s, n, r);
            changed_.notify_all();
            return ok;
        };
        host::DecodeResult r = body_(*this, options);
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = withMemoryError(std::move(r), pcm_);
        finished_ = true;
        changed_.notify_all();
    }

    const int bits_;
    const size_t maxPending_;
    Body body_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> input_;
    std::deque<FedUnit> units_;
    bool inputClosed_ = false;
    bool waiting_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    PcmCollector pcm_;
    host::DecodeResult result_;
};

// The access units of a decoder fed frame by frame: raw units of the
// AudioSpecificConfig given once, or ADTS frames, each read by aacdec's
// ADTS reader into its raw data blocks. A unit flagged lost is concealed;
// an ADTS frame that cannot be read is concealed as damaged.
class FedUnits : public host::InputReader {
public:
    // `asc` null: the units are ADTS frames.
    FedUnits(BackgroundDecode &feed, const host::AudioSpecificConfig *asc) : feed_(feed), asc_(asc) {}

    // The start of the stream: from the configuration, or the first frame.
    bool open(host::InputStart &info, std::string &error) {
        if (asc_ != nullptr) {
            info = host::rawUnitsStart(*asc_);
            return true;
        }
        if (!feed_.nextUnit(unit_)) {
            error = "no frame was given";
            return false;
        }
        if (!openFrame(info, error)) {
            error = "the first frame is not an ADTS frame aacd decodes: " + error;
            return false;
        }
        pending_ = true;
        return true;
    }

    bool read(host::AccessUnit &u) override {
        if (asc_ != nullptr) {
            if (!feed_.nextUnit(unit_)) return false;
            u = host::rawAccessUnit(*asc_, unit_.bytes.data(), unit_.bytes.size(), offset_, unit_.lost);
            offset_ += unit_.bytes.size();
            return true;
        }
        while (true) {
            if (frame_ && frame_->read(u)) {
                u.dropped = unit_.lost;
                last_ = u.header;
                return true;
            }
            if (damagedPending_) {
                // A frame that cannot be read: one unit concealed in the format of the last.
                damagedPending_ = false;
                u = host::AccessUnit{};
                u.header = last_;
                u.header.frameLength = 0;
                u.loss = unit_.lost ? host::UnitLoss::None : host::UnitLoss::Header;
                u.dropped = unit_.lost;
                u.offset = frameStart_;
                return true;
            }
            endFrame();
            if (!pending_) {
                if (!feed_.nextUnit(unit_)) return false;
                host::InputStart ignored;
                std::string error;
                if (!openFrame(ignored, error)) {
                    ++damagedFrames_;
                    damagedPending_ = true;
                }
            }
            pending_ = false;
        }
    }
    void decoded(size_t usedBytes, bool failed) override {
        if (frame_) frame_->decoded(usedBytes, failed);
    }
    void finish(host::InputReport &report) override {
        endFrame();
        report.skippedBytes = skippedBytes_;
        report.skipRegions = skipRegions_;
        report.fedBytes = static_cast<size_t>(offset_);
        if (damagedFrames_ > 0)
            report.warnings.push_back(std::to_string(damagedFrames_) +
                                      " fed frame(s) that are not ADTS frames: concealed");
    }

private:
    // Opens aacdec's ADTS reader on the bytes of unit_ alone, at their place in the input.
    bool openFrame(host::InputStart &info, std::string &error) {
        frameStart_ = offset_;
        offset_ += unit_.bytes.size();
        source_ = std::make_unique<host::ByteSource>(unit_.bytes.data(), unit_.bytes.size(), frameStart_);
        frame_ = host::kAdtsDemuxer.open(*source_, frameStart_, host::InputOptions{}, info, error);
        return frame_ != nullptr;
    }
    void endFrame() {
        if (!frame_) return;
        host::InputReport r;
        frame_->finish(r);
        skippedBytes_ += r.skippedBytes;
        skipRegions_ += r.skipRegions;
        frame_.reset();
    }

    BackgroundDecode &feed_;
    const host::AudioSpecificConfig *asc_;
    FedUnit unit_;                                // the unit being read
    std::unique_ptr<host::ByteSource> source_;    // over unit_'s bytes
    std::unique_ptr<host::InputReader> frame_;    // its ADTS reader
    bool pending_ = false;                        // unit_ is the first frame, opened by open()
    bool damagedPending_ = false;                 // unit_ cannot be read: one damaged unit to hand out
    AACD_StreamHeader last_{};                    // the header of the last unit read
    uint64_t offset_ = 0;                         // input bytes fed before the next unit
    uint64_t frameStart_ = 0;
    size_t skippedBytes_ = 0;
    size_t skipRegions_ = 0;
    uint32_t damagedFrames_ = 0;
};

// aacd.Decoder's engine: bytes or access units in, samples out as they are
// decoded.
class FedDecoder {
public:
    // `config`: an AudioSpecificConfig for raw access units; empty for bytes
    // or ADTS frames (which of them is told by the first call).
    ~FedDecoder() { decode_.stop(); }  // before the stream it reads is closed

    FedDecoder(const std::string &dtype, int bits, py::bytes config)
        : decode_(sampleTypeOf(dtype), bits, 0), config_(config) {
        if (!config_.empty()) {
            std::string error;
            const auto *p = reinterpret_cast<const uint8_t *>(config_.data());
            if (!host::parseAudioSpecificConfig(p, config_.size(), asc_, error) ||
                !host::checkDecodable(asc_, error))
                throw py::value_error(error);
            startUnits(&asc_);
        }
    }

    py::array feed(py::buffer data) {
        checkOpen();
        if (mode_ == Mode::Units) throw py::value_error("this decoder takes frames (decode_frame), not bytes");
        if (mode_ == Mode::None) {
            std::FILE *f = decode_.fedStream();
            if (f == nullptr) throw std::runtime_error("cannot make an input stream");
            fed_.reset(f);
            decode_.start([this](BackgroundDecode &, const host::DecodeOptions &options) {
                host::ByteSource source(fed_.get(), "<fed bytes>");
                return host::decodeSource(source, options);
            });
            mode_ = Mode::Bytes;
        }
        const py::buffer_info info = data.request();
        const auto *p = static_cast<const uint8_t *>(info.ptr);
        SampleBlock out;
        bool end;
        {
            py::gil_scoped_release release;
            decode_.feed(p, size_t(info.size * info.itemsize));
            out = decode_.take(0, false, end);
        }
        return std::move(out).toArray(decode_.type(), decode_.channels());
    }
    py::array decodeFrame(py::buffer data, bool lost) {
        checkOpen();
        if (mode_ == Mode::Bytes) throw py::value_error("this decoder takes bytes (feed), not frames");
        if (mode_ == Mode::None) startUnits(nullptr);
        const py::buffer_info info = data.request();
        const auto *p = static_cast<const uint8_t *>(info.ptr);
        FedUnit unit;
        unit.bytes.assign(p, p + info.size * info.itemsize);
        unit.lost = lost;
        SampleBlock out;
        bool end;
        {
            py::gil_scoped_release release;
            decode_.feedUnit(std::move(unit));
            out = decode_.take(0, false, end);
        }
        return std::move(out).toArray(decode_.type(), decode_.channels());
    }
    py::tuple flush() {
        checkOpen();
        flushed_ = true;
        SampleBlock out;
        bool end;
        {
            py::gil_scoped_release release;
            decode_.close();
            out = decode_.take(0, false, end);
        }
        host::DecodeResult r = mode_ == Mode::None ? noInput() : decode_.result();
        return py::make_tuple(std::move(out).toArray(decode_.type(), decode_.channels()), decode_.sampleRate(),
                              resultDict(r));
    }
    // The result once the decoding stopped before the end of the input (an
    // error), else None.
    py::object stoppedResult() {
        if (mode_ == Mode::None || !decode_.finished()) return py::none();
        return resultDict(decode_.result());
    }
    int sampleRate() { return decode_.sampleRate(); }
    int channels() { return decode_.channels(); }

private:
    enum class Mode { None, Bytes, Units };

    void checkOpen() const {
        if (flushed_) throw py::value_error("the decoder was flushed: its input has ended");
    }

    void startUnits(const host::AudioSpecificConfig *asc) {
        decode_.start([asc](BackgroundDecode &feed, const host::DecodeOptions &options) {
            FedUnits units(feed, asc);
            host::InputStart start;
            host::DecodeResult r;
            if (!units.open(start, r.error)) return r;
            return host::decodeUnits(units, start, options);
        });
        mode_ = Mode::Units;
    }
    static host::DecodeResult noInput() {
        host::DecodeResult r;
        r.error = "empty input";
        return r;
    }

    BackgroundDecode decode_;
    std::string config_;
    host::AudioSpecificConfig asc_;
    std::unique_ptr<std::FILE, FileCloser> fed_;
    Mode mode_ = Mode::None;
    bool flushed_ = false;
};

// aacd.stream's engine: a file decoded ahead by at most two blocks.
class BlockReader {
public:
    BlockReader(const std::string &path, const std::string &dtype, int bits, size_t framesPerBlock)
        : block_(framesPerBlock * kFrameSamples),
          decode_(sampleTypeOf(dtype), bits, 2 * framesPerBlock * kFrameSamples), file_(openFile(path)), path_(path) {
        decode_.start([this](BackgroundDecode &, const host::DecodeOptions &options) {
            host::ByteSource source(file_.get(), path_);
            return host::decodeSource(source, options);
        });
    }
    ~BlockReader() { decode_.stop(); }  // before the file it reads is closed

    // The next block, or None at the end; the result dict comes with the last.
    py::object next() {
        SampleBlock out;
        bool end;
        {
            py::gil_scoped_release release;
            out = decode_.take(block_, true, end);
        }
        if (out.size() == 0 && end) return py::none();
        return std::move(out).toArray(decode_.type(), decode_.channels());
    }
    py::dict result() {
        py::gil_scoped_release release;
        decode_.close();
        py::gil_scoped_acquire acquire;
        return resultDict(decode_.result());
    }
    int sampleRate() { return decode_.sampleRate(); }
    void close() {
        py::gil_scoped_release release;
        decode_.stop();
    }

private:
    const size_t block_;
    BackgroundDecode decode_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
};

} // namespace

PYBIND11_MODULE(_aacd, m) {
    m.doc() = "aacd decoding engine (use the aacd package)";
    m.def("decode_bytes", &decodeBytes, py::arg("data"), py::arg("dtype"), py::arg("bits"));
    m.def("decode_file", &decodeFile, py::arg("path"), py::arg("dtype"), py::arg("bits"));
    m.def("info_bytes", &infoBytes, py::arg("data"));
    m.def("info_file", &infoFile, py::arg("path"));
    py::class_<FedDecoder>(m, "FedDecoder")
        .def(py::init<const std::string &, int, py::bytes>(), py::arg("dtype"), py::arg("bits"), py::arg("config"))
        .def("feed", &FedDecoder::feed)
        .def("decode_frame", &FedDecoder::decodeFrame, py::arg("frame"), py::arg("lost"))
        .def("flush", &FedDecoder::flush)
        .def("stopped_result", &FedDecoder::stoppedResult)
        .def_property_readonly("sample_rate", &FedDecoder::sampleRate)
        .def_property_readonly("channels", &FedDecoder::channels);
    py::class_<BlockReader>(m, "BlockReader")
        .def(py::init<const std::string &, const std::string &, int, size_t>(), py::arg("path"), py::arg("dtype"),
             py::arg("bits"), py::arg("frames_per_block"))
        .def("next", &BlockReader::next)
        .def("result", &BlockReader::result)
        .def("close", &BlockReader::close)
        .def_property_readonly("sample_rate", &BlockReader::sampleRate);
}
