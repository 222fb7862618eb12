// aacdec: decodes an ADTS or ADIF AAC-LC stream to WAV or raw PCM.
// Exit status: see host/run_summary.h.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "aacd.h"
#include "decoder/cpu_paths.h"
#include "host/cli_options.h"
#include "host/decode_session.h"
#include "host/output_assembler.h"
#include "host/output_files.h"
#include "host/progress.h"
#include "host/run_summary.h"
#include "host/stream.h"

namespace {

bool readInput(const std::string &name, std::vector<uint8_t> &data, std::string &error) {
    std::FILE *f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open input '" + name + "': " + std::strerror(errno);
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    const bool bad = std::ferror(f) != 0;
    if (f != stdin) std::fclose(f);
    if (bad) {
        error = "cannot read input '" + name + "'";
        return false;
    }
    return true;
}

int fail(const std::string &message) {
    std::cerr << "aacdec: " << message << "\n";
    return 1;
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

int printInfo(const std::vector<uint8_t> &data) {
    const host::StreamPlan plan = host::planStream(data.data(), data.size());
    if (!plan.ok) return fail(plan.error);
    std::cout << "format:        " << (plan.format == host::StreamFormat::Adts ? "ADTS" : "ADIF") << "\n";
    std::cout << "sampling rate: " << plan.sampleRate << " Hz\n";
    std::cout << "channels:      " << plan.channels << "\n";
    std::cout << "layout:        " << plan.layout << "\n";
    if (plan.format == host::StreamFormat::Adts) {
        size_t blocks = 0, bytes = 0;
        for (const host::AdtsFrame &f : plan.adts.frames) {
            blocks += f.blocks.size();
            bytes += static_cast<size_t>(f.header.frameLength);
        }
        const double duration = static_cast<double>(blocks) * 1024.0 / plan.sampleRate;
        std::cout << "frames:        " << blocks << " (" << plan.adts.frames.size() << " ADTS frames)\n";
        std::cout << "duration:      " << seconds(duration) << "\n";
        std::cout << "bitrate:       " << (duration > 0 ? static_cast<long>(bytes * 8.0 / duration / 1000.0 + 0.5) : 0)
                  << " kbit/s (average)\n";
        if (plan.adts.skippedBytes)
            std::cout << "skipped:       " << plan.adts.skippedBytes << " bytes without sync\n";
        if (plan.adts.truncated) return fail(host::truncatedMessage(plan, data.size()));
    } else {
        const uint32_t rate = plan.adif.bitrate;
        std::cout << "frames:        unknown (ADIF blocks are not delimited)\n";
        if (rate > 0) {
            const double duration = static_cast<double>(data.size() - plan.adif.headerBytes) * 8.0 / rate;
            std::cout << "duration:      " << seconds(duration) << " (estimated from the bitrate)\n";
        } else {
            std::cout << "duration:      unknown\n";
        }
        std::cout << "bitrate:       " << (rate + 500) / 1000 << " kbit/s ("
                  << (plan.adif.bitstreamType ? "variable, maximum" : "constant") << ")\n";
    }
    return 0;
}

// The kernel path of --cpu, or -1 for the library's own choice.
int32_t gCpuPath = -1;

int initOnCpuPath(AACD_Setup *setup) {
    const int status = aacd_decoder_init(setup);
    if (status == AACD_OK && gCpuPath >= 0) aacd::selectCpuPath(setup, gCpuPath);
    return status;
}

// Maps a --cpu name to a path this build has and this CPU runs.
bool chooseCpuPath(const std::string &name, std::string &error) {
    if (name.empty()) return true;
    for (int32_t p = 0; p < aacd::kPathCount; ++p) {
        if (name != aacd::cpuPathName(p)) continue;
        if (!aacd::cpuRunsPath(p)) break;
        gCpuPath = p;
        return true;
    }
    error = "--cpu " + name + ": this build or this CPU has no such path";
    return false;
}

} // namespace

int main(int argc, char **argv) {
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
    if (!o.info && !host::outputAllowed(o.input, o.output, !o.outputDerived || o.force, error)) return fail(error);
    std::vector<uint8_t> data;
    if (!readInput(o.input, data, error)) return fail(error);
    if (o.info) return printInfo(data);
    if (!chooseCpuPath(o.cpu, error)) return fail(error);

    host::OutputPlan plan;
    plan.input = o.input;
    plan.output = o.output;
    plan.overwrite = !o.outputDerived || o.force;
    plan.raw = o.raw;
    plan.bits = o.bits;
    host::OutputFiles files(plan);

    uint64_t inputSize = 0;
    std::unique_ptr<host::ProgressLine> progress;
    if (host::progressWanted(o.input, o.quiet, inputSize))
        progress = std::make_unique<host::ProgressLine>(stderr, inputSize);

    host::DecodeOptions d;
    d.bits = o.bits;
    d.dropFrames = o.dropFrames;
    d.lossRate = o.lossRate;
    d.seed = o.seed;
    d.split = o.split;
    d.downmix = o.downmix;
    d.sink = [&](const int32_t *pcm, size_t frames, const host::DecodeResult &r) {
        if (progress) progress->update(r.inputPosition, host::outputSeconds(r));
        return files.frame(pcm, frames, r);
    };
    const host::DecoderApi api = {aacd_query_dec_mem, initOnCpuPath, aacd_decode_frame};
    const host::DecodeResult r = host::decodeStream(data, d, api);
    files.finish();
    if (progress) progress->finish();
    if (!o.quiet && r.frames > 0) {
        for (const std::string &w : r.warnings) std::cerr << "aacdec: warning: " << w << "\n";
        if (host::skippedTooMuch(r))
            std::cerr << "aacdec: warning: " << r.skippedBytes << " of " << r.streamBytes
                      << " input bytes were skipped\n";
        std::cerr << "aacdec: " << host::summaryLine(r) << "\n";
        if (files.names().size() > 1) {
            std::cerr << "aacdec: wrote";
            for (size_t i = 0; i < files.names().size(); ++i) {
                const host::OutputSegment &seg = r.segments[i];
                std::cerr << (i ? ", " : " ") << files.names()[i] << " ("
                          << host::describeFormat(seg.sampleRate, seg.channelIndices) << ", " << seg.frames
                          << " frames)";
            }
            std::cerr << "\n";
        }
    }
    if (!files.error().empty()) return fail(files.error());
    if (!r.ok) return fail(r.error);
    return host::exitStatusOf(r);
}
