// SPDX-License-Identifier: BSD-2-Clause
#include "host/output/output_files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/cli_options.h"

namespace host {

namespace {

// For "-" the open descriptor is asked, so a redirected stream shows the file behind it. False
// also when the file does not exist.
bool statOf(const std::string &name, int standardFd, struct stat &st) {
    return name == "-" ? fstat(standardFd, &st) == 0 : stat(name.c_str(), &st) == 0;
}

} // namespace

bool sameFile(const std::string &input, const std::string &output) {
    struct stat a, b;
    if (!statOf(input, STDIN_FILENO, a) || !statOf(output, STDOUT_FILENO, b)) return false;
    // Two ends of a pipe or terminal are not one file being overwritten.
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode)) return false;
    // Device and inode together identify a file, so links and different spellings of a path are
    // recognised.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool outputAllowed(const std::string &input, const std::string &output, bool overwrite, std::string &error) {
    // Checked even with overwrite set, since opening the output with "wb" would empty the input
    // before it is read.
    if (sameFile(input, output)) {
        error = (output == "-" ? std::string("standard output") : "output '" + output + "'") + " is the input file" +
                (input == "-" ? std::string() : " '" + input + "'");
        return false;
    }
    struct stat st;
    if (!overwrite && output != "-" && stat(output.c_str(), &st) == 0) {
        error = "output '" + output + "' exists (use -f to overwrite it)";
        return false;
    }
    return true;
}

// The result is dropped here; a caller who wants to know of a failed close calls finish() first.
// The second call then finds nothing to do.
OutputFiles::~OutputFiles() { finish(); }

bool OutputFiles::frame(const int32_t *pcm, size_t sampleFrames, const DecodeResult &r) {
    // Each segment gets its own file: one name and two segments mean that a new one has begun. The
    // first call needs at least one segment, or writer_ would be null.
    if (names_.size() < r.segments.size() && !open(r)) return false;
    if (!writer_->write(pcm, sampleFrames)) {
        error_ = "cannot write output '" + names_.back() + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFiles::open(const DecodeResult &r) {
    if (!closeCurrent()) return false;
    const std::string name = numberedOutputName(plan_.output, static_cast<unsigned>(r.segments.size()));
    // The first name was checked before decoding; later ones are checked here.
    if (names_.size() > 0 && !outputAllowed(plan_.input, name, plan_.overwrite, error_)) return false;
    std::FILE *f = name == "-" ? stdout : std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        error_ = "cannot open output '" + name + "': " + std::strerror(errno);
        return false;
    }
    // Stored before the header is written, so that closeCurrent() also closes the file if begin()
    // fails.
    file_ = f;
    names_.push_back(name);
    writer_ = std::make_unique<PcmFileWriter>(f, *plan_.kind);
    WavFormat fmt;
    fmt.sampleRate = r.segments.back().sampleRate;
    fmt.bits = plan_.bits;
    fmt.channelIndices = r.segments.back().channelIndices;
    if (!writer_->begin(fmt)) {
        error_ = "cannot write output '" + name + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFiles::closeCurrent() {
    bool ok = true;
    bool usable = true;
    if (writer_) {
        ok = writer_->finish();
        // An error already noted, such as a failed write in frame(), came first and is kept.
        if (!ok && error_.empty()) error_ = "cannot write output '" + names_.back() + "': " + std::strerror(errno);
        usable = ok || writer_->usableFrames() > 0;
        if (!ok && file_ != stdout) {
            error_ += usable ? " (it keeps the " + std::to_string(writer_->usableFrames()) +
                                   " whole sample frames written before)"
                             : " (removed: nothing usable was written)";
        }
        // The writer uses the same FILE, so it goes before the file is closed.
        writer_.reset();
    }
    if (file_ != nullptr && file_ != stdout) {
        // fclose writes out what is still buffered, so a full disk may show only here. It runs
        // even after an earlier failure, whose message then stays.
        if (std::fclose(file_) != 0 && ok) {
            ok = false;
            error_ = "cannot write output '" + names_.back() + "': " + std::strerror(errno);
        }
        // Removed only after closing, and only if finishing failed with no usable frame written.
        if (!usable) std::remove(names_.back().c_str());
    }
    file_ = nullptr;
    return ok;
}

bool OutputFiles::finish() { return closeCurrent(); }

} // namespace host
