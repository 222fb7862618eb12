// SPDX-License-Identifier: BSD-2-Clause
// The progress line aacdec keeps on a terminal: share of the input read and
// decoding speed, drawn at the first update and then a few times a second,
// erased at the end.
#ifndef AACD_HOST_PROGRESS_H
#define AACD_HOST_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace host {

class ProgressLine {
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    // `totalBytes`: size of the input file.
    ProgressLine(std::FILE *out, uint64_t totalBytes, Clock clock);
    ProgressLine(std::FILE *out, uint64_t totalBytes);

    // `inputBytes` read so far, `audioSeconds` decoded so far.
    void update(uint64_t inputBytes, double audioSeconds);
    // Erases the line.
    void finish();

    // The text of one redraw, e.g. "42% 12.3 s of audio, 85x real time".
    static std::string text(uint64_t inputBytes, uint64_t totalBytes, double audioSeconds, double elapsedSeconds);

private:
    std::FILE *out_;
    uint64_t total_;
    Clock clock_;
    double start_;
    double lastDraw_;
    size_t drawnWidth_ = 0;
};

// Whether to show it: standard error is a terminal and the input a regular file.
bool progressWanted(const std::string &input, bool quiet, uint64_t &inputSize);

} // namespace host

#endif
