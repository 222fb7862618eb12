// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/stream.h"

#include <cstdio>

#include "common/aac_constants.h"
#include "host/input/audio_config.h"
#include "host/input/bit_source.h"

namespace host {

// The default branch takes 7 and also any value outside 0 to 6; describeAdtsFrame counts 7 as
// eight channels.
std::string layoutOfChannelConfig(int channelConfig) {
    switch (channelConfig) {
    case 0: return "given by an in-band program config";
    case 1: return "mono (C)";
    case 2: return "stereo (L R)";
    case 3: return "3.0 (C L R)";
    case 4: return "4.0 (C L R BC)";
    case 5: return "5.0 (C L R BL BR)";
    case 6: return "5.1 (C L R BL BR LFE)";
    default: return "7.1 (not supported by the decoder)";
    }
}

std::string layoutOfConfig(const AACD_ProgramConfig &pc) {
    std::string s = std::to_string(channelsOfConfig(pc)) + " channels:";
    // sep is a space until the first non-empty group has been written and ", " afterwards, so
    // empty groups leave no stray comma.
    const char *sep = " ";
    auto list = [&](const char *name, const AACD_ElementList &l) {
        if (l.count <= 0) return;
        s += sep;
        s += name;
        // The cap of 16 keeps the isCpe index at 15 or below even if count is larger. An SCE
        // followed by a CPE in front gives "front SCE+CPE".
        for (int k = 0; k < l.count && k < 16; ++k) s += std::string(k ? "+" : " ") + (l.isCpe[k] ? "CPE" : "SCE");
        sep = ", ";
    };
    list("front", pc.front);
    list("side", pc.side);
    list("back", pc.back);
    // LFE is named once, however many the config has; the total at the start of the text comes
    // from channelsOfConfig.
    if (pc.lfe.count > 0) s += std::string(sep) + "LFE";
    return s;
}

// Checks every program config but describes the plan by the first one alone, so an unsupported
// later config also refuses the stream. On failure the format and the parsed header stay in the
// plan beside the error.
bool describeAdif(const uint8_t *data, size_t size, StreamPlan &plan) {
    plan.format = StreamFormat::Adif;
    if (!parseAdifHeader(data, size, plan.adif, plan.error)) return false;
    for (size_t i = 0; i < plan.adif.programConfigs.size(); ++i) {
        const AACD_ProgramConfig &pc = plan.adif.programConfigs[i];
        const size_t at = plan.adif.configOffsets[i];
        if (pc.profile != kProfileLc) {
            plan.error = "unsupported object type " + std::to_string(pc.profile) +
                         " (only AAC-LC, 1) in the ADIF program config at byte " + std::to_string(at);
            return false;
        }
        if (!aacd::isSamplingIndex(pc.samplingFrequencyIndex)) {
            plan.error = "unsupported sampling frequency index " + std::to_string(pc.samplingFrequencyIndex) +
                         " in the ADIF program config at byte " + std::to_string(at);
            return false;
        }
        // programConfigFits writes its reason into plan.error, and the byte offset is appended to
        // that text.
        if (!programConfigFits(pc, plan.error)) {
            plan.error += ", in the ADIF program config at byte " + std::to_string(at);
            return false;
        }
    }
    const AACD_ProgramConfig &first = plan.adif.programConfigs.front();
    plan.sampleRate = samplingRateOfIndex(first.samplingFrequencyIndex);
    plan.channels = channelsOfConfig(first);
    plan.layout = layoutOfConfig(first);
    return true;
}

// The rate comes from the ADTS header even when an in-band config supplies the channels. The
// profile and rate index are checked before the plan's rate, channels and layout are written.
bool describeAdtsFrame(const uint8_t *frame, const AdtsFrame &f, StreamPlan &plan) {
    if (f.header.profile != kProfileLc) {
        plan.error = "unsupported ADTS profile " + std::to_string(f.header.profile) +
                     " (only AAC-LC, profile 1) in the frame at byte " + std::to_string(f.offset);
        return false;
    }
    if (!aacd::isSamplingIndex(f.header.samplingFrequencyIndex)) {
        plan.error = "unsupported sampling frequency index " + std::to_string(f.header.samplingFrequencyIndex) +
                     " in the ADTS frame at byte " + std::to_string(f.offset);
        return false;
    }
    plan.sampleRate = samplingRateOfIndex(f.header.samplingFrequencyIndex);
    const int cc = f.header.channelConfig;
    // Configuration 7 means eight channels, and 1 to 6 equal their channel count. 0 stays 0 unless
    // the in-band config below replaces it.
    plan.channels = cc == 7 ? 8 : cc;
    plan.layout = layoutOfChannelConfig(cc);
    if (cc == 0 && !f.blocks.empty()) {
        // The layout is in a program_config_element leading the first block.
        const AdtsBlock &b = f.blocks.front();
        // Both offsets count from the same origin while frame points at the frame's first byte: a
        // block at 1007 in a frame at 1000 starts at frame + 7.
        BitSource bs(frame + (b.offset - f.offset), b.length);
        // Element id 5 is a program_config_element. Reading the three id bits also leaves the
        // source where readProgramConfig has to start.
        if (bs.get(3) == 5) {
            AACD_ProgramConfig pc;
            readProgramConfig(bs, pc);
            // A config that runs past the block is ignored: the function still returns true, with
            // 0 channels and the in-band layout text.
            if (!bs.overrun()) {
                if (pc.profile != kProfileLc) {
                    plan.error = "unsupported object type " + std::to_string(pc.profile) +
                                 " (only AAC-LC, 1) in the program config of the ADTS frame at byte " +
                                 std::to_string(f.offset);
                    return false;
                }
                if (!programConfigFits(pc, plan.error)) {
                    plan.error += ", in the program config of the ADTS frame at byte " + std::to_string(f.offset);
                    return false;
                }
                plan.channels = channelsOfConfig(pc);
                plan.layout = layoutOfConfig(pc) + " (in-band program config)";
                plan.matrixMixdown = pc.matrixMixdown;
            }
        }
    }
    return true;
}

// at must not exceed size, because the subtraction is unsigned. A frame at 1000 in a 1200-byte
// stream reports 200 bytes.
std::string truncatedMessage(size_t at, size_t size) {
    return "truncated ADTS frame at byte " + std::to_string(at) + ": the stream ends after " +
           std::to_string(size - at) + " of its bytes";
}

void printLayout(const StreamPlan &plan, TextOut &out) {
    out << "sampling rate: " << plan.sampleRate << " Hz\n";
    out << "channels:      " << plan.channels << "\n";
    out << "layout:        " << plan.layout << "\n";
}

std::string infoSeconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

long infoKbits(double bytes, double duration) {
    // Adding 0.5 before the cast rounds a positive rate to the nearest integer: 16100 bytes over 1
    // s is 128.8 kbit/s, giving 129. The test also avoids dividing by zero.
    return duration > 0 ? static_cast<long>(bytes * 8.0 / duration / 1000.0 + 0.5) : 0;
}

} // namespace host
