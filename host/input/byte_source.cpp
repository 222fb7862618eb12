// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace host {

// Serves reads at absolute positions through one window that starts at `windowStart_` and holds
// `windowBytes_` bytes. For memory the window is the caller's buffer; for a file or pipe it is
// `buffer_`, which `fill` slides, refills after a seek, or reads forward through `readFile`.
// `read` builds larger copies out of repeated fills. A pointer from `at` is good only until the
// next `fill`, which may move or overwrite the buffer.
ByteSource::ByteSource(const uint8_t *data, size_t size)
    : window_(data), windowBytes_(size), atEnd_(true), size_(size), seen_(size) {}

ByteSource::ByteSource(const uint8_t *data, size_t size, uint64_t base)
    : window_(data), windowStart_(base), windowBytes_(size), atEnd_(true), size_(base + size), seen_(base + size) {}

ByteSource::ByteSource(std::FILE *file, const std::string &name)
    : file_(file), name_(name), buffer_(kWindowBytes) {
    window_ = buffer_.data();
    struct stat st;
    // A regular file not at offset 0 is treated as a pipe, because seeks use absolute offsets and
    // positions here count from the first byte read.
    seekable_ = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && ftello(file) == 0;
    if (seekable_) size_ = static_cast<uint64_t>(st.st_size);
}

size_t ByteSource::readFile(uint8_t *out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const size_t r = std::fread(out + got, 1, n - got, file_);
        if (r == 0) {
            if (std::ferror(file_)) error_ = "cannot read input '" + name_ + "': " + std::strerror(errno);
            atEnd_ = true;
            break;
        }
        got += r;
    }
    filePos_ += got;
    // Seeking back lowers `filePos_`, so the maximum keeps the furthest point reached.
    seen_ = std::max(seen_, filePos_);
    return got;
}

size_t ByteSource::fill(uint64_t pos, size_t n) {
    n = std::min(n, kWindowBytes);
    const uint64_t windowEnd = windowStart_ + windowBytes_;
    if (file_ == nullptr) {
        // Memory: the window is the whole buffer.
        return pos >= windowEnd || pos < windowStart_ ? 0 : static_cast<size_t>(std::min<uint64_t>(n, windowEnd - pos));
    }
    if (pos >= windowStart_ && pos + n <= windowEnd) return n;
    if (pos >= windowStart_ && pos <= windowEnd) {
        // Keep what the window has from pos on, read the rest behind it.
        const size_t keep = static_cast<size_t>(windowEnd - pos);
        // With a window of [0, 16384), a fill at 16000 moves the last 384 bytes to the front,
        // leaving room for 16000 new ones. The ranges can overlap, hence memmove.
        std::memmove(buffer_.data(), buffer_.data() + (pos - windowStart_), keep);
        windowStart_ = pos;
        windowBytes_ = keep;
    } else if (seekable_) {
        if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) {
            error_ = "cannot seek in input '" + name_ + "': " + std::strerror(errno);
            return 0;
        }
        filePos_ = pos;
        // The end may have been reached earlier at another position; without this reset nothing
        // would be read after the seek.
        atEnd_ = false;
        windowStart_ = pos;
        windowBytes_ = 0;
    } else if (pos > windowEnd) {
        // A pipe: read up to pos and forget it.
        windowStart_ = windowEnd;
        windowBytes_ = 0;
        while (windowStart_ < pos && !atEnd_) {
            const size_t step = static_cast<size_t>(std::min<uint64_t>(pos - windowStart_, kWindowBytes));
            windowStart_ += readFile(buffer_.data(), step);
        }
        if (windowStart_ < pos) return 0;
    } else {
        error_ = "input '" + name_ + "' is a pipe and cannot be read backwards (give a file)";
        return 0;
    }
    // Reads as much as the buffer has room for, not just `n`, so that small fills that follow are
    // served from memory.
    if (!atEnd_ && windowBytes_ < n) windowBytes_ += readFile(buffer_.data() + windowBytes_, kWindowBytes - windowBytes_);
    return std::min(n, windowBytes_);
}

bool ByteSource::read(uint64_t pos, uint8_t *out, size_t n) {
    while (n > 0) {
        const size_t step = std::min(n, kWindowBytes);
        // On failure `out` may already hold the earlier full steps.
        if (fill(pos, step) < step) return false;
        std::memcpy(out, at(pos), step);
        out += step;
        pos += step;
        n -= step;
    }
    return true;
}

} // namespace host
