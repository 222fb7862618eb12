// SPDX-License-Identifier: BSD-2-Clause
// aacdec's output files: the checks before anything is written (not the
// input, no silent overwrite of a name aacdec chose) and one WAV or raw
// file per output segment.
#ifndef AACD_HOST_OUTPUT_FILES_H
#define AACD_HOST_OUTPUT_FILES_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/decode_session.h"
#include "host/output/wav.h"

namespace host {

// True if both names ("-": standard input for `input`, standard output for
// `output`) are the same file: same device and inode, so also through a
// symbolic or hard link. False if either does not exist.
bool sameFile(const std::string &input, const std::string &output);

// Checks that `output` may be written: it is not the input, and if it
// exists, `overwrite` allows it. Returns false with a message otherwise.
bool outputAllowed(const std::string &input, const std::string &output, bool overwrite, std::string &error);

struct OutputPlan {
    std::string input;
    std::string output;          // "-" for standard output
    bool overwrite = true;       // existing files may be replaced
    const PcmOutput *kind = &kWavOutput;
    int bits = 16;
};

class OutputFiles {
public:
    explicit OutputFiles(const OutputPlan &plan) : plan_(plan) {}
    ~OutputFiles();
    OutputFiles(const OutputFiles &) = delete;
    OutputFiles &operator=(const OutputFiles &) = delete;

    // The sink of the decoding loop: opens the file of a new segment (the
    // previous one is finished first) and writes the frame.
    bool frame(const int32_t *pcm, size_t sampleFrames, const DecodeResult &r);
    // Completes the open file (sizes patched). Safe to call more than once.
    bool finish();

    const std::string &error() const { return error_; }
    const std::vector<std::string> &names() const { return names_; }

private:
    bool open(const DecodeResult &r);
    bool closeCurrent();

    OutputPlan plan_;
    std::FILE *file_ = nullptr;
    std::unique_ptr<PcmFileWriter> writer_;
    std::vector<std::string> names_;
    std::string error_;
};

} // namespace host

#endif
