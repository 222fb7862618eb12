// SPDX-License-Identifier: BSD-2-Clause
// The input of aacdec, read through a window of fixed size: a file, a pipe
// or a buffer in memory. Memory use does not depend on the input's length.
#ifndef AACD_HOST_BYTE_SOURCE_H
#define AACD_HOST_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

class ByteSource {
public:
    // The most bytes one fill() can make readable at once.
    static constexpr size_t kWindowBytes = 1 << 14;

    // A buffer in memory, not copied: it must outlive the source.
    ByteSource(const uint8_t *data, size_t size);
    // The same for a copy of the input's bytes [base, base + size): positions
    // stay those of the input (a box read into memory keeps its offsets).
    ByteSource(const uint8_t *data, size_t size, uint64_t base);
    // An open file or pipe, not closed by the source. `name` is for messages.
    ByteSource(std::FILE *file, const std::string &name);
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;

    // Makes [pos, pos + n) readable, n <= kWindowBytes, and returns how many
    // of those bytes the input has (fewer only at its end, or after a read
    // error). A pipe cannot go back before the start of the last fill.
    size_t fill(uint64_t pos, size_t n);
    // The byte at `pos`, valid after a fill that covered it until the next fill.
    const uint8_t *at(uint64_t pos) const { return window_ + (pos - windowStart_); }
    // Copies n bytes at pos; false if the input does not have them all.
    bool read(uint64_t pos, uint8_t *out, size_t n);

    // Random access (files and memory): then size() is the input's length.
    bool seekable() const { return seekable_; }
    uint64_t size() const { return size_; }
    // Bytes seen so far: the length once the end was reached.
    uint64_t bytesSeen() const { return seen_; }
    // A read error of the file, with its message; the data then ends early.
    bool failed() const { return !error_.empty(); }
    const std::string &error() const { return error_; }

private:
    size_t readFile(uint8_t *out, size_t n);

    std::FILE *file_ = nullptr;
    std::string name_;
    std::vector<uint8_t> buffer_;   // the window of a file or pipe
    const uint8_t *window_ = nullptr;
    uint64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
    uint64_t filePos_ = 0;          // where the next fread of the file reads
    bool atEnd_ = false;            // the file has no bytes beyond the window
    bool seekable_ = true;
    uint64_t size_ = 0;
    uint64_t seen_ = 0;
    std::string error_;
};

} // namespace host

#endif
