// SPDX-License-Identifier: BSD-2-Clause
// Command line of aacdec.
#ifndef AACD_HOST_CLI_OPTIONS_H
#define AACD_HOST_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_ranges.h"
#include "host/output/wav.h"

namespace host {

struct CliOptions {
    std::string input;           // "-" for standard input
    std::string output;          // "-" for standard output; empty with --info or when not given
    bool outputDerived = false;  // no OUTPUT given: named after INPUT (see derivedOutputName)
    int bits = 16;
    const PcmOutput *pcmOutput = &kWavOutput; // the kind of output file (--raw: kRawOutput)
    bool info = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool force = false;          // overwrite an existing output whose name aacdec chose
    bool split = false;          // a new numbered output file at each format change
    unsigned splitMax = 100;     // --split-max N: the most files --split writes
    bool downmix = false;        // more than two channels mixed down to stereo
    bool coreOnly = false;       // HE-AAC: only the AAC core, at its own rate
    bool crcCheck = false;       // ADTS CRC words checked, blocks that fail concealed
    FrameRanges dropFrames;
    double lossRate = 0.0;
    uint32_t seed = 1;
    unsigned track = 0;          // --track N: the audio track numbered N by --info (0: the first AAC track)
    std::string cpu;             // kernel path to pin the decoder to; empty: the fastest
};

// Parses a frame list such as "10,20-27" (0-based frame numbers and
// inclusive ranges) and adds it to `frames`. Returns false with a message on
// an empty item, a reversed range, a non-number or a number beyond 32 bits.
bool parseFrameList(const std::string &text, FrameRanges &frames, std::string &error);

// Parses argv[1..]. Returns false with a one-line message on a bad option,
// a bad value or a wrong number of file arguments.
bool parseCommandLine(const std::vector<std::string> &args, CliOptions &options, std::string &error);

// OUTPUT when none is given: INPUT with its extension replaced by that of
// the output kind (.wav, .raw), in the same folder: "music/in.m4a" -> "music/in.wav".
std::string derivedOutputName(const std::string &input, const PcmOutput &kind);

// Name of output file `number` (1-based) of a split run: the first is
// `output` itself, then "out.wav" -> "out.2.wav", "out" -> "out.2".
std::string numberedOutputName(const std::string &output, unsigned number);

std::string usageText();

} // namespace host

#endif
