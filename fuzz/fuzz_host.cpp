// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: aacdec's whole decoding loop on a file in memory, on disk or in a pipe, the
// stream readers (ADTS, ADIF, MP4 plain and fragmented) and --info included, with the output written by the WAV
// writer into an in-memory file.
//
// Input layout:
//   byte 0        options: bit 0 24-bit output, bit 1 raw PCM instead of
//                 WAV, bit 2 a pipe-like output (no seeking back to patch
//                 the header), bits 3..5 loss rate in eighths of 1/2,
//                 bit 6 drop frame 1 (and --info of audio track 2), bit 7
//                 mix down to stereo
//   byte 1        more options: bit 0 --crc-check (decode and --info),
//                 bits 1..2 the input: 0 memory, 1 a file (memfd, read
//                 through stdio as aacdec reads a file), 2 a stream that
//                 cannot seek (as a pipe), 3 memory
//   then          the file
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/decode_session.h"
#include "host/stream_info.h"
#include "host/output/wav.h"

namespace {

// An output file held in memory: a memfd is a regular, seekable file; an
// open_memstream stream is not, as for a pipe.
class MemoryFile {
public:
    explicit MemoryFile(bool seekable) {
        if (seekable) {
            const int fd = memfd_create("fuzz_host_wav", 0);
            file_ = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
        } else {
            file_ = open_memstream(&text_, &size_);
        }
        if (file_ == nullptr) __builtin_trap();
    }
    ~MemoryFile() {
        std::fclose(file_);
        std::free(text_);
    }
    std::FILE *file() { return file_; }
    // Size of what was written so far.
    size_t size() {
        std::fflush(file_);
        if (text_ != nullptr) return size_;
        const long end = (std::fseek(file_, 0, SEEK_END), std::ftell(file_));
        return end < 0 ? 0 : static_cast<size_t>(end);
    }
    // Little-endian 32-bit word at `offset` (seekable files only).
    uint32_t word(long offset) {
        uint8_t b[4] = {};
        if (std::fseek(file_, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, file_) != 4) __builtin_trap();
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

private:
    std::FILE *file_ = nullptr;
    char *text_ = nullptr;
    size_t size_ = 0;
};

// The input as aacdec meets it: bytes in memory, a regular file, or a
// stream that cannot seek back (stdio over read-only cookie functions).
class InputFile {
public:
    enum Kind { Memory = 0, File = 1, Pipe = 2 };
    InputFile(Kind kind, const uint8_t *data, size_t size) : data_(data), size_(size) {
        if (kind == File) {
            const int fd = memfd_create("fuzz_host_input", 0);
            file_ = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
            if (file_ == nullptr || std::fwrite(data, 1, size, file_) != size || std::fseek(file_, 0, SEEK_SET) != 0)
                __builtin_trap();
        } else if (kind == Pipe) {
            cookie_io_functions_t io = {};
            io.read = &InputFile::readPipe;
            file_ = fopencookie(this, "rb", io);
            if (file_ == nullptr) __builtin_trap();
        }
    }
    ~InputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    // A source over the input, from its start (called once).
    std::unique_ptr<host::ByteSource> source() {
        if (file_ == nullptr) return std::make_unique<host::ByteSource>(data_, size_);
        return std::make_unique<host::ByteSource>(file_, "fuzz input");
    }

private:
    static ssize_t readPipe(void *cookie, char *buf, size_t n) {
        InputFile &in = *static_cast<InputFile *>(cookie);
        // Short reads, as a pipe gives them.
        n = std::min(n, std::min(in.size_ - in.read_, kPipeChunk));
        std::memcpy(buf, in.data_ + in.read_, n);
        in.read_ += n;
        return static_cast<ssize_t>(n);
    }
    static constexpr size_t kPipeChunk = 4096;
    const uint8_t *data_;
    size_t size_;
    size_t read_ = 0;
    std::FILE *file_ = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint8_t more = data[1];
    const bool raw = flags & 0x02;
    const bool seekable = !(flags & 0x04);
    const bool crcCheck = more & 0x01;
    const InputFile::Kind kind = static_cast<InputFile::Kind>(((more >> 1) & 0x03) % 3);
    const uint8_t *stream = data + 2;
    const size_t streamSize = size - 2;

    host::DecodeOptions options;
    options.bits = (flags & 0x01) ? 24 : 16;
    options.lossRate = ((flags >> 3) & 0x07) / 16.0;
    if (flags & 0x40) options.dropFrames.add(1, 1);
    options.downmix = flags & 0x80;
    options.crcCheck = crcCheck;
    MemoryFile out(seekable);
    host::PcmFileWriter writer(out.file(), raw ? host::kRawOutput : host::kWavOutput);
    bool begun = false;
    int channels = 0;
    uint64_t sampleFrames = 0;
    options.sink = [&](const int32_t *pcm, size_t frames, const host::DecodeResult &r) {
        if (!begun) {
            host::WavFormat format;
            format.sampleRate = r.sampleRate;
            format.bits = options.bits;
            format.channelIndices = r.channelIndices;
            channels = format.channels();
            if (channels < 1 || channels > 6 || !writer.begin(format)) __builtin_trap();
            begun = true;
        }
        sampleFrames += frames;
        return writer.write(pcm, frames);
    };
    {
        // --info on the same bytes, for the track bit 6 chooses (a pipe gets its own copy).
        InputFile copy(kind, stream, streamSize);
        std::unique_ptr<host::ByteSource> src = copy.source();
        host::TextOut info;
        std::string error;
        if (!src || (!host::printStreamInfo(*src, info, error, crcCheck, (flags & 0x40) ? 2 : 0) && error.empty()))
            __builtin_trap();
    }
    InputFile input(kind, stream, streamSize);
    std::unique_ptr<host::ByteSource> src = input.source();
    if (!src) __builtin_trap();
    const host::DecodeResult r = host::decodeSource(*src, options);
    if (!r.ok && r.error.empty()) __builtin_trap();  // every failure names its problem
    if (r.badFrames > r.frames) __builtin_trap();
    if (!begun) return 0;
    if (!writer.finish()) __builtin_trap();

    const uint64_t expected = sampleFrames * uint64_t(channels) * uint64_t(options.bits / 8);
    if (writer.dataBytes() != expected) __builtin_trap();
    const size_t written = out.size();
    if (written < expected) __builtin_trap();
    if (!raw && seekable) {
        // RIFF size is the file less its first 8 bytes; the data chunk ends the file.
        if (out.word(4) + 8u != written) __builtin_trap();
        if (out.word(static_cast<long>(written - expected - 4)) != expected) __builtin_trap();
    }
    if (raw && written != expected) __builtin_trap();
    return 0;
}
