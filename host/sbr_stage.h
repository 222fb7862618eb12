// SPDX-License-Identifier: BSD-2-Clause
// The SBR decoder behind an AAC core that runs in SBR mode: the link records
// the core fills, the element layout the SBR decoder is set up with, and the
// SBR decoder instance with its memory.
#ifndef AACD_HOST_SBR_STAGE_H
#define AACD_HOST_SBR_STAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "aacd.h"
#include "aacd_sbr.h"

namespace host {

// Decoder channel indices: centre, front pair, back pair, LFE.
constexpr int kCentreIndex = 0;
constexpr int kLeftIndex = 1;
constexpr int kRightIndex = 2;
constexpr int kLfeIndex = 5;

// What the core hands over in SBR mode: one frame call's payloads and time
// signals (channel i at timeSignal + 2048 * i).
class SbrLinkBuffers {
public:
    SbrLinkBuffers() : time_(kTimeWords, 0) {}
    SbrLinkBuffers(const SbrLinkBuffers &) = delete;
    SbrLinkBuffers &operator=(const SbrLinkBuffers &) = delete;

    // Points the setup's link at these buffers and switches SBR mode on; the
    // setup must hold an initialised instance (the mode is read on every call).
    void attach(AACD_Setup &setup);

    const AACD_SbrPayloadBuffer &payloads() const { return payloads_; }
    const int32_t *timeSignal() const { return time_.data(); }

    static constexpr size_t kTimeWords = 6 * SBRD_FRAME_SAMPLES;

private:
    AACD_SbrPayloadBuffer payloads_{};
    AACD_SbrPayloadBuffer new_{};
    AACD_SbrPayloadBuffer held_{};
    std::vector<int32_t> time_;
};

// The SBR elements of a core layout (bit i of presentMask: decoder channel
// index i present) and where their channels go in the output: a single
// channel element (centre), a channel pair (front pair), or both. With
// `ps`, a lone single channel element is output as a stereo pair (L R).
// False, with `why` set, for layouts of more than two SBR elements or with
// an LFE channel, which SBR does not extend.
struct SbrLayout {
    SBRD_Config config{};
    uint32_t outputMask = 0;   // decoder channel indices of the output channels
};
bool sbrLayoutOf(uint32_t presentMask, int coreSampleRate, int pcmBits, bool ps, SbrLayout &layout, std::string &why);

// One SBR decoder in memory of its own.
class SbrStage {
public:
    // `cpuPath`: the kernel path to pin it to (decoder/cpu_paths.h), -1 for
    // the fastest this CPU runs.
    bool open(const SBRD_Config &config, int32_t cpuPath, std::string &error);
    bool isOpen() const { return decoder_ != nullptr; }
    // One output frame from what one core call left in `link`; coreFrameBad:
    // the core reported that frame as damaged or lost. Writes
    // SBRD_FRAME_SAMPLES x numOutChannels words to `out`.
    int decode(const SbrLinkBuffers &link, bool coreFrameBad, int32_t *out);
    // The same from copies of the link records.
    int decode(const AACD_SbrPayloadBuffer &payloads, const int32_t *timeSignal, bool coreFrameBad, int32_t *out);
    const SBRD_Config &config() const { return config_; }
    const SBRD_FrameReport &report() const { return report_; }

private:
    SBRD_Config config_{};
    SBRD_FrameReport report_{};
    std::vector<uint8_t> memory_;
    SBRD_Decoder *decoder_ = nullptr;
};

} // namespace host

#endif
