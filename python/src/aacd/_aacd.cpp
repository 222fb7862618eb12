// SPDX-License-Identifier: BSD-2-Clause
// The extension behind `import aacd`: aacdec's decoding loop (host/) over a
// file, a buffer or bytes fed as they arrive, with the samples in WAV
// channel order. Decoding runs without the GIL; one object is used by one
// thread at a time, distinct objects in parallel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/decode_session.h"
#include "host/input/byte_source.h"
#include "host/output/wav.h"
#include "host/stream_info.h"

namespace py = pybind11;

namespace {

constexpr size_t kFrameSamples = 1024;
// Samples per input byte reserved for a whole decode: 128 kbit/s stereo at
// 44.1 kHz gives 5.5, HE-AAC at 48 kbit/s about 15.
constexpr uint64_t kReservedSamplesPerByte = 8;
constexpr uint64_t kMaxReservedSamples = uint64_t(1) << 28;

// Samples of every frame the loop hands out, reordered to WAV order; the
// format is fixed by the first frame (a change ends the decoding unless the
// loop splits, which the binding does not ask for).
struct PcmCollector {
    std::vector<int32_t> pcm;
    int channels = 0;
    int sampleRate = 0;
    std::vector<int> order;
    std::vector<int32_t> reordered;  // one frame in WAV order, reused

    void take(const int32_t *samples, size_t frames, const host::DecodeResult &r) {
        if (channels == 0) {
            const std::vector<int> &indices = r.segments.empty() ? r.channelIndices : r.segments.back().channelIndices;
            channels = r.channels;
            sampleRate = r.sampleRate;
            order = host::wavOrderFromDecoder(indices);
        }
        const size_t count = frames * size_t(channels);
        if (std::is_sorted(order.begin(), order.end())) {  // mono, stereo: already in WAV order
            pcm.insert(pcm.end(), samples, samples + count);
            return;
        }
        reordered.resize(count);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < size_t(channels); ++c)
                reordered[i * size_t(channels) + c] = samples[i * size_t(channels) + size_t(order[c])];
        pcm.insert(pcm.end(), reordered.begin(), reordered.end());
    }
};

py::dict resultDict(const host::DecodeResult &r) {
    py::dict d;
    d["ok"] = r.ok;
    d["error"] = r.error;
    d["frames"] = r.frames;
    d["bad_frames"] = r.badFrames;
    d["silenced_frames"] = r.silencedFrames;
    d["skipped_bytes"] = r.skippedBytes;
    d["stream_bytes"] = r.streamBytes;
    d["warnings"] = r.warnings;
    return d;
}

py::array_t<int32_t> toArray(std::vector<int32_t> &&pcm, int channels) {
    auto *owned = new std::vector<int32_t>(std::move(pcm));
    py::capsule free(owned, [](void *p) { delete static_cast<std::vector<int32_t> *>(p); });
    const py::ssize_t ch = channels > 0 ? channels : 1;
    const py::ssize_t frames = py::ssize_t(owned->size()) / ch;
    return py::array_t<int32_t>({frames, ch}, {ch * py::ssize_t(sizeof(int32_t)), py::ssize_t(sizeof(int32_t))},
                                owned->data(), free);
}

// Decodes a whole source: (samples int32 [frames, channels], rate, result dict).
py::tuple decodeWith(host::ByteSource &source, int bits) {
    PcmCollector pcm;
    // Room for the samples of a typical bit rate up front, so that the
    // collection does not copy itself as it grows (pages never written are
    // never touched).
    if (source.seekable())
        pcm.pcm.reserve(size_t(std::min<uint64_t>(source.size() * kReservedSamplesPerByte, kMaxReservedSamples)));
    host::DecodeOptions options;
    options.bits = bits;
    options.sink = [&pcm](const int32_t *s, size_t n, const host::DecodeResult &r) {
        pcm.take(s, n, r);
        return true;
    };
    host::DecodeResult r;
    {
        py::gil_scoped_release release;
        r = host::decodeSource(source, options);
    }
    const int channels = pcm.channels;
    const int rate = pcm.sampleRate;
    return py::make_tuple(toArray(std::move(pcm.pcm), channels), rate, resultDict(r));
}

py::tuple decodeBytes(py::buffer data, int bits) {
    const py::buffer_info info = data.request();
    const auto *p = static_cast<const uint8_t *>(info.ptr);
    std::vector<uint8_t> bytes(p, p + info.size * info.itemsize);
    host::ByteSource source(bytes.data(), bytes.size());
    return decodeWith(source, bits);
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::unique_ptr<std::FILE, FileCloser> openFile(const std::string &path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw py::value_error("cannot open input '" + path + "': " + std::strerror(errno));
    return f;
}

py::tuple decodeFile(const std::string &path, int bits) {
    auto f = openFile(path);
    host::ByteSource source(f.get(), path);
    return decodeWith(source, bits);
}

// aacdec --info's text: (ok, text, error).
py::tuple infoWith(host::ByteSource &source) {
    std::ostringstream out;
    std::string error;
    bool ok;
    {
        py::gil_scoped_release release;
        ok = host::printStreamInfo(source, out, error);
    }
    return py::make_tuple(ok, out.str(), error);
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

// A decoding loop on its own thread over a byte source that the other side
// fills (a pipe in memory, read through a stdio stream), with the decoded
// samples collected for the other side to take.
class BackgroundDecode {
public:
    BackgroundDecode(int bits, size_t maxPendingFrames) : bits_(bits), maxPending_(maxPendingFrames) {}
    ~BackgroundDecode() { stop(); }

    // Starts decoding from a stdio stream (a file) or from fed bytes.
    void startFile(std::unique_ptr<std::FILE, FileCloser> file, const std::string &name) {
        file_ = std::move(file);
        name_ = name;
        thread_ = std::thread([this] { run(); });
    }
    void startFed() {
        cookie_io_functions_t io{};
        io.read = [](void *self, char *buf, size_t size) -> ssize_t {
            return static_cast<BackgroundDecode *>(self)->readFed(buf, size);
        };
        std::FILE *f = fopencookie(this, "rb", io);
        if (f == nullptr) throw std::runtime_error("cannot make an input stream");
        file_.reset(f);
        name_ = "<fed bytes>";
        thread_ = std::thread([this] { run(); });
    }

    // Adds bytes and waits until the loop has used everything it can.
    void feed(const uint8_t *data, size_t size) {
        std::unique_lock<std::mutex> lock(mutex_);
        input_.insert(input_.end(), data, data + size);
        changed_.notify_all();
        changed_.wait(lock, [this] { return finished_ || (input_.empty() && waiting_); });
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
    std::vector<int32_t> take(size_t maxFrames, bool wait, bool &end) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait)
            changed_.wait(lock, [&] { return finished_ || frames() >= std::max<size_t>(maxFrames, 1); });
        const size_t n = maxFrames == 0 ? frames() : std::min(maxFrames, frames());
        std::vector<int32_t> out(pcm_.pcm.begin(), pcm_.pcm.begin() + long(n * size_t(pcm_.channels)));
        pcm_.pcm.erase(pcm_.pcm.begin(), pcm_.pcm.begin() + long(n * size_t(pcm_.channels)));
        end = finished_ && pcm_.pcm.empty();
        changed_.notify_all();
        return out;
    }
    int channels() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pcm_.channels;
    }
    int sampleRate() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pcm_.sampleRate;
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
    size_t frames() const { return pcm_.channels > 0 ? pcm_.pcm.size() / size_t(pcm_.channels) : 0; }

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
            if (maxPending_ > 0) changed_.wait(lock, [this] { return cancelled_ || frames() < maxPending_; });
            if (cancelled_) return false;
            pcm_.take(s, n, r);
            changed_.notify_all();
            return true;
        };
        host::ByteSource source(file_.get(), name_);
        host::DecodeResult r = host::decodeSource(source, options);
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(r);
        finished_ = true;
        changed_.notify_all();
    }

    const int bits_;
    const size_t maxPending_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string name_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> input_;
    bool inputClosed_ = false;
    bool waiting_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    PcmCollector pcm_;
    host::DecodeResult result_;
};

// aacd.Decoder's engine: bytes in, samples out as they are decoded.
class FedDecoder {
public:
    explicit FedDecoder(int bits) : decode_(bits, 0) { decode_.startFed(); }

    py::array_t<int32_t> feed(py::buffer data) {
        const py::buffer_info info = data.request();
        const auto *p = static_cast<const uint8_t *>(info.ptr);
        std::vector<int32_t> out;
        bool end;
        {
            py::gil_scoped_release release;
            decode_.feed(p, size_t(info.size * info.itemsize));
            out = decode_.take(0, false, end);
        }
        return toArray(std::move(out), decode_.channels());
    }
    py::tuple flush() {
        std::vector<int32_t> out;
        bool end;
        {
            py::gil_scoped_release release;
            decode_.close();
            out = decode_.take(0, false, end);
        }
        return py::make_tuple(toArray(std::move(out), decode_.channels()), decode_.sampleRate(),
                              resultDict(decode_.result()));
    }
    int sampleRate() { return decode_.sampleRate(); }
    int channels() { return decode_.channels(); }

private:
    BackgroundDecode decode_;
};

// aacd.stream's engine: a file decoded ahead by at most two blocks.
class BlockReader {
public:
    BlockReader(const std::string &path, int bits, size_t framesPerBlock)
        : block_(framesPerBlock * kFrameSamples), decode_(bits, 2 * framesPerBlock * kFrameSamples) {
        decode_.startFile(openFile(path), path);
    }
    // The next block, or None at the end; the result dict comes with the last.
    py::object next() {
        std::vector<int32_t> out;
        bool end;
        {
            py::gil_scoped_release release;
            out = decode_.take(block_, true, end);
        }
        if (out.empty() && end) return py::none();
        return toArray(std::move(out), decode_.channels());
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
};

} // namespace

PYBIND11_MODULE(_aacd, m) {
    m.doc() = "aacd decoding engine (use the aacd package)";
    m.def("decode_bytes", &decodeBytes, py::arg("data"), py::arg("bits"));
    m.def("decode_file", &decodeFile, py::arg("path"), py::arg("bits"));
    m.def("info_bytes", &infoBytes, py::arg("data"));
    m.def("info_file", &infoFile, py::arg("path"));
    py::class_<FedDecoder>(m, "FedDecoder")
        .def(py::init<int>(), py::arg("bits"))
        .def("feed", &FedDecoder::feed)
        .def("flush", &FedDecoder::flush)
        .def_property_readonly("sample_rate", &FedDecoder::sampleRate)
        .def_property_readonly("channels", &FedDecoder::channels);
    py::class_<BlockReader>(m, "BlockReader")
        .def(py::init<const std::string &, int, size_t>(), py::arg("path"), py::arg("bits"), py::arg("frames_per_block"))
        .def("next", &BlockReader::next)
        .def("result", &BlockReader::result)
        .def("close", &BlockReader::close)
        .def_property_readonly("sample_rate", &BlockReader::sampleRate);
}
