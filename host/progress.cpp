// SPDX-License-Identifier: BSD-2-Clause
#include "host/progress.h"

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Keeps a one-line status display current by overwriting it in place with carriage returns.
// update() throttles itself by the clock and remembers the width it drew, which the next update()
// uses for padding and finish() for blanking. progressWanted() decides whether a display makes
// sense and reports the input's size.
constexpr double kRedrawSeconds = 0.25;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Setting lastDraw_ one interval before start_ lets the first update() draw without waiting.
// Members initialise in declaration order, so clock_ is ready when start_ calls it.
ProgressLine::ProgressLine(std::FILE *out, uint64_t totalBytes, Clock clock)
    : out_(out), total_(totalBytes), clock_(std::move(clock)), start_(clock_()), lastDraw_(start_ - kRedrawSeconds) {}

ProgressLine::ProgressLine(std::FILE *out, uint64_t totalBytes) : ProgressLine(out, totalBytes, steadySeconds) {}

std::string ProgressLine::text(uint64_t inputBytes, uint64_t totalBytes, double audioSeconds, double elapsedSeconds) {
    // A zero total gives 0 instead of a division by zero, and input past the total stays at 100;
    // 50 of 200 bytes gives 25.
    const uint64_t percent = totalBytes > 0 ? (inputBytes >= totalBytes ? 100 : inputBytes * 100 / totalBytes) : 0;
    char buf[96];
    if (elapsedSeconds > 0.0)
        std::snprintf(buf, sizeof buf, "%3u%% %.1f s of audio, %.0fx real time", static_cast<unsigned>(percent),
                      audioSeconds, audioSeconds / elapsedSeconds);
    else
        std::snprintf(buf, sizeof buf, "%3u%% %.1f s of audio", static_cast<unsigned>(percent), audioSeconds);
    return buf;
}

void ProgressLine::update(uint64_t inputBytes, double audioSeconds) {
    const double now = clock_();
    if (now - lastDraw_ < kRedrawSeconds) return;
    lastDraw_ = now;
    const std::string line = "aacdec: " + text(inputBytes, total_, audioSeconds, now - start_);
    // Pad over the rest of a longer previous line.
    const size_t pad = drawnWidth_ > line.size() ? drawnWidth_ - line.size() : 0;
    std::fprintf(out_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(out_);
    drawnWidth_ = line.size();
}

void ProgressLine::finish() {
    // Width 0 means nothing is drawn, so repeated calls write nothing.
    if (drawnWidth_ == 0) return;
    std::fprintf(out_, "\r%*s\r", static_cast<int>(drawnWidth_), "");
    std::fflush(out_);
    drawnWidth_ = 0;
}

bool progressWanted(const std::string &input, bool quiet, uint64_t &inputSize) {
    if (quiet || input == "-" || !isatty(STDERR_FILENO)) return false;
    struct stat st;
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    inputSize = static_cast<uint64_t>(st.st_size);
    return true;
}

} // namespace host
