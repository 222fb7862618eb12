// SPDX-License-Identifier: BSD-2-Clause
// aacdec: decodes an AAC-LC or HE-AAC stream (ADTS, ADIF, LOAS/LATM, MP4 or MPEG-TS)
// to WAV or raw PCM.
// Exit status: see host/run_summary.h.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "aacd.h"
#include "decoder/cpu_paths.h"
#include "host/cli_options.h"
#include "host/decode_session.h"
#include "host/output_assembler.h"
#include "host/output/output_files.h"
#include "host/progress.h"
#include "host/run_summary.h"
#include "host/stream_info.h"

namespace {

// Prints the message and hands back status 1, so that callers can report and leave in one return
// statement.
int fail(const std::string &message) {
    std::cerr << "aacdec: " << message << "\n";
    return 1;
}

// Closes an input file, not stdin.
struct InputCloser {
    void operator()(std::FILE *f) const {
        if (f != nullptr && f != stdin) std::fclose(f);
    }
};

// Up to this many files of --split are listed with their formats; more are counted.
constexpr size_t kListedFiles = 8;

// Maps a --cpu name to a path this build has and this CPU runs; an empty
// name leaves `path` at -1, the library's own choice.
bool chooseCpuPath(const std::string &name, int32_t &path, std::string &error) {
    // Set first, so path is also -1 when the function fails.
    path = -1;
    if (name.empty()) return true;
    for (int32_t p = 0; p < aacd::kPathCount; ++p) {
        if (name != aacd::cpuPathName(p)) continue;
        // A known name that this CPU cannot run leaves the loop and ends in the same error as an
        // unknown name.
        if (!aacd::cpuRunsPath(p)) break;
        path = p;
        return true;
    }
    error = "--cpu " + name + ": this build or this CPU has no such path";
    return false;
}

// Runs the stages in order: parse the options, answer help and version, check the output, open the
// input, then either print the stream information or decode. Failures before decoding return at
// once; from there on, results are collected first and errors are reported at the end, after the
// summary.
int run(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    host::CliOptions o;
    std::string error;
    if (!host::parseCommandLine(args, o, error)) return fail(error);
    if (o.help) {
        std::cout << host::usageText();
        return host::kExitClean;
    }
    if (o.version) {
        std::cout << "aacdec " << AACDEC_VERSION << "\nlibrary: " << aacd_decode_versionInfo() << "\n";
        return host::kExitClean;
    }
    // Tested before the input is opened. With --info no output is written, so the check is
    // skipped. An output name given by the user may be overwritten as it is; a derived name needs
    // force.
    if (!o.info && !host::outputAllowed(o.input, o.output, !o.outputDerived || o.force, error)) return fail(error);
    std::unique_ptr<std::FILE, InputCloser> in(o.input == "-" ? stdin : std::fopen(o.input.c_str(), "rb"));
    if (!in) return fail("cannot open input '" + o.input + "': " + std::strerror(errno));
    // source gets the bare pointer while in keeps ownership; in is declared first and so is
    // destroyed last.
    host::ByteSource source(in.get(), o.input);
    if (o.info) {
        host::TextOut info;
        const bool ok = host::printStreamInfo(source, info, error, o.crcCheck, o.track);
        // Printed even when reading failed, so whatever was gathered before the error is still
        // shown.
        std::cout << info.text();
        return ok ? host::kExitClean : fail(error);
    }
    int32_t cpuPath = -1;
    // Comes after the --info branch, so a bad --cpu name is reported only when decoding.
    if (!chooseCpuPath(o.cpu, cpuPath, error)) return fail(error);

    host::OutputPlan plan;
    plan.input = o.input;
    plan.output = o.output;
    plan.overwrite = !o.outputDerived || o.force;
    plan.kind = o.pcmOutput;
    plan.bits = o.bits;
    host::OutputFiles files(plan);

    uint64_t inputSize = 0;
    std::unique_ptr<host::ProgressLine> progress;
    // progress stays null when no progress line is wanted, hence the tests before each use.
    // inputSize is passed in to be filled by the same call.
    if (host::progressWanted(o.input, o.quiet, inputSize))
        progress = std::make_unique<host::ProgressLine>(stderr, inputSize);

    host::DecodeOptions d;
    d.bits = o.bits;
    d.dropFrames = o.dropFrames;
    d.lossRate = o.lossRate;
    d.seed = o.seed;
    d.split = o.split;
    d.splitMax = o.splitMax;
    d.downmix = o.downmix;
    d.coreOnly = o.coreOnly;
    d.sbrCpuPath = cpuPath;
    d.crcCheck = o.crcCheck;
    d.track = o.track;
    // The lambda holds references to progress and files, so both must outlive decodeSource. Its
    // result is that of files.frame, which hands the outcome of the write back to the decoding
    // loop.
    d.sink = [&](const int32_t *pcm, size_t frames, const host::DecodeResult &r) {
        if (progress) progress->update(r.inputPosition, host::outputSeconds(r));
        return files.frame(pcm, frames, r);
    };
    host::PinnedDecoder pinned{cpuPath};
    // The path chosen with --cpu goes both here and into d.sbrCpuPath, so the core and SBR
    // decoders get the same choice. pinned is a local of run and remains alive during the decode.
    const host::DecoderApi api = cpuPath >= 0 ? pinned.api() : host::libraryDecoder();
    const host::DecodeResult r = host::decodeSource(source, d, api);
    // Called whether or not decoding succeeded, and before names() and error() are read below.
    files.finish();
    if (progress) progress->finish();
    // Quiet mode drops the warnings and the summary but not the errors further down. With no frame
    // decoded there is nothing to summarise.
    if (!o.quiet && r.frames > 0) {
        for (const std::string &w : r.warnings) std::cerr << "aacdec: warning: " << w << "\n";
        if (host::skippedTooMuch(r))
            std::cerr << "aacdec: warning: " << r.skippedBytes << " of " << r.streamBytes
                      << " input bytes were skipped\n";
        std::cerr << "aacdec: " << host::summaryLine(r) << "\n";
        const std::vector<std::string> &names = files.names();
        // Nine or more files are shown as a count with the first and last name, two to eight are
        // listed one by one, and a single file gets no line.
        if (names.size() > kListedFiles) {
            std::cerr << "aacdec: wrote " << names.size() << " files, " << names.front() << " to " << names.back()
                      << "\n";
        } else if (names.size() > 1) {
            std::cerr << "aacdec: wrote " << names.size() << " files:";
            for (size_t i = 0; i < names.size(); ++i) {
                // Relies on file i holding segment i: names and segments must have the same order,
                // with at least as many segments as names.
                const host::OutputSegment &seg = r.segments[i];
                std::cerr << (i ? ", " : " ") << names[i] << " ("
                          << host::describeFormat(seg.sampleRate, seg.channelIndices) << ", " << seg.frames
                          << " frames)";
            }
            std::cerr << "\n";
        }
    }
    // A write error is reported ahead of a decoding error; if both are set, only the first is
    // printed.
    if (!files.error().empty()) return fail(files.error());
    if (!r.ok) return fail(r.error);
    return host::exitStatusOf(r);
}

} // namespace

int main(int argc, char **argv) {
    // The readers keep their memory within fixed limits; should an
    // allocation fail all the same, the run ends with a message, not an abort.
    try {
        // Exceptions leave run by unwinding, so the input file is closed before a handler prints.
        // bad_alloc derives from std::exception, so its handler has to come first to be reached.
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return fail("out of memory");
    } catch (const std::exception &e) {
        return fail(std::string("internal error: ") + e.what());
    }
}
