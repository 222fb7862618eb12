// SPDX-License-Identifier: BSD-2-Clause
#include "host/run_summary.h"

#include <cstdio>

namespace host {

double outputSeconds(const DecodeResult &r) {
    // An MP4 track holds one format, and its edit list cuts the priming and
    // padding out of the frames: the samples handed out are the duration.
    if (r.mp4 && r.segments.size() == 1 && r.segments[0].sampleRate > 0)
        return static_cast<double>(r.sampleFrames) / r.segments[0].sampleRate;
    double s = 0.0;
    for (const OutputSegment &seg : r.segments)
        if (seg.sampleRate > 0) s += static_cast<double>(seg.frames) * seg.frameSamples / seg.sampleRate;
    return s;
}

bool skippedTooMuch(const DecodeResult &r) {
    return r.streamBytes > 0 &&
           static_cast<double>(r.skippedBytes) * 100.0 > kSkippedPercentDamage * static_cast<double>(r.streamBytes);
}

int exitStatusOf(const DecodeResult &r) {
    if (!r.ok) return kExitError;
    const bool damaged = r.badFrames > 0 || r.damagedHeaders > 0 || r.silencedFrames > 0 || r.containerDamage > 0 ||
                         skippedTooMuch(r);
    return damaged ? kExitDamaged : kExitClean;
}

std::string summaryLine(const DecodeResult &r) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", outputSeconds(r));
    std::string s = std::to_string(r.outputFrames) + " frames, " + std::to_string(r.badFrames) + " bad, " +
                    std::to_string(r.concealedFrames) + " dropped (concealed), " + std::to_string(r.silencedFrames) +
                    " silenced, ";
    // Shown whenever CRC words were checked, so that 0 says they all matched.
    if (r.crcChecked && r.crcFrames > 0) s += std::to_string(r.crcFailedBlocks) + " failed CRC, ";
    s += seconds;
    if (r.segments.size() > 1) return s + ", " + std::to_string(r.segments.size()) + " formats";
    return s + ", " + std::to_string(r.sampleRate) + " Hz, " + std::to_string(r.channels) + " channel(s)";
}

} // namespace host
