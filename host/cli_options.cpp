// SPDX-License-Identifier: BSD-2-Clause
#include "host/cli_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "decoder/cpu_paths.h"

namespace host {

namespace {

// Accepts plain decimal digits only, so a sign, a space or an empty string fails. `value` is
// written on success alone, which lets callers pass an option field directly and keep its default
// on failure.
bool parseNumber(const std::string &s, uint32_t &value) {
    // Ten digits are enough for 4294967295, and even 9999999999 fits in the 64-bit accumulator, so
    // the loop cannot overflow. The limit counts characters: eleven digits fail even when the
    // leading ones are zeros.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967295 passes, 4294967296 is refused here.
    if (v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The names --cpu takes, the library's own: "plain, sse2, ... or neon".
std::string cpuPathList() {
    std::string list;
    // The separator goes in front of each name: nothing before the first, " or " before the last,
    // ", " before those between. Three names a, b, c give "a, b or c".
    for (int32_t p = 0; p < aacd::kPathCount; ++p)
        list += std::string(p == 0 ? "" : p + 1 < aacd::kPathCount ? ", " : " or ") + aacd::cpuPathName(p);
    return list;
}

// Where the file name's extension (its last dot) begins, else the length:
// a leading dot names a hidden file, not an extension.
size_t extensionStart(const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // The dot must lie past the start of the name, which also rules out a dot in a folder: for
    // "v1.d/out" the name starts at 5 and the last dot is at 2, so the length 8 is returned.
    return dot != std::string::npos && dot > nameStart ? dot : path.size();
}

// Exact, case-sensitive match against the same names cpuPathList() prints, so the error message
// and the check cannot disagree. Whether this CPU can run the path is not tested here.
bool isCpuPathName(const std::string &name) {
    for (int32_t p = 0; p < aacd::kPathCount; ++p)
        if (name == aacd::cpuPathName(p)) return true;
    return false;
}

} // namespace

bool parseFrameList(const std::string &text, FrameRanges &frames, std::string &error) {
    if (text.empty()) {
        error = "empty frame list";
        return false;
    }
    // Items are collected apart and merged only once the whole text has parsed, so a bad item
    // leaves `frames` as it was.
    FrameRanges parsed;
    size_t start = 0;
    // `<=` rather than `<`: after a trailing comma, as in "10,", `start` equals the length, and
    // the empty item that follows is reported as an error instead of being ignored.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Splits at the first dash. In "1-2-3" the second part is "2-3", which parseNumber
        // refuses; in "-5" the first part is empty and fails too.
        const size_t dash = item.find('-');
        uint32_t a = 0, b = 0;
        bool ok;
        if (dash == std::string::npos) {
            ok = parseNumber(item, a);
            b = a;
        } else {
            ok = parseNumber(item.substr(0, dash), a) && parseNumber(item.substr(dash + 1), b) && a <= b;
        }
        if (!ok) {
            error = "bad frame list item '" + item + "' in '" + text + "' (expected N or N-M with N <= M)";
            return false;
        }
        // Both ends are inclusive: "10,20-27" adds 10 to 10, then 20 to 27.
        parsed.add(a, b);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Adds to what is already there, so several --drop options accumulate.
    frames.add(parsed);
    return true;
}

std::string derivedOutputName(const std::string &input, const PcmOutput &kind) {
    // The stem stops before the dot, so `kind.extension` has to bring its own.
    return input.substr(0, extensionStart(input)) + kind.extension;
}

std::string numberedOutputName(const std::string &output, unsigned number) {
    // Zero is treated like 1 and gives the unchanged name.
    if (number <= 1) return output;
    const size_t stemEnd = extensionStart(output);
    std::string name = output.substr(0, stemEnd);
    name += '.';
    name += std::to_string(number);
    // Appends the extension, dot included, from `stemEnd` on. Without an extension `stemEnd` is
    // the length and nothing is added: "out" becomes "out.2".
    return name.append(output, stemEnd);
}

// Options and file names may come in any order: the loop reads all arguments first, and checks
// that depend on several of them follow it. On failure `o` may already hold the options read
// before the bad one.
bool parseCommandLine(const std::vector<std::string> &args, CliOptions &o, std::string &error) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Takes the next argument whatever it looks like, so "--seed --raw" complains about the
        // value '--raw'. Advancing `i` keeps the loop from reading the value again as an option or
        // a file; `a` still refers to the option for the messages.
        auto value = [&](std::string &out) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        // Returns false every time, so that a branch can report and leave in one statement.
        auto badValue = [&](const std::string &expected) {
            error = "bad value '" + v + "' for " + a + " (" + expected + ")";
            return false;
        };
        if (a == "--bits") {
            if (!value(v)) return false;
            if (v != "16" && v != "24") return badValue("16 or 24");
            o.bits = v == "16" ? 16 : 24;
        } else if (a == "--raw") {
            o.pcmOutput = &kRawOutput;
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "-f" || a == "--force") {
            o.force = true;
        } else if (a == "--split") {
            o.split = true;
        } else if (a == "--split-max") {
            if (!value(v)) return false;
            uint32_t n = 0;
            if (!parseNumber(v, n) || n == 0) return badValue("the most files, from 1");
            o.splitMax = n;
        } else if (a == "--downmix") {
            o.downmix = true;
        } else if (a == "--core-only") {
            o.coreOnly = true;
        } else if (a == "--crc-check") {
            o.crcCheck = true;
        } else if (a == "--drop") {
            if (!value(v)) return false;
            // parseFrameList writes its own message, naming the item at fault, so badValue is not
            // used.
            if (!parseFrameList(v, o.dropFrames, error)) return false;
        } else if (a == "--loss-rate") {
            if (!value(v)) return false;
            char *end = nullptr;
            // strtod sets errno on a range error but does not clear it, so an older value would
            // otherwise look like a failure.
            errno = 0;
            const double p = std::strtod(v.c_str(), &end);
            // An empty value needs its own test, because `end` then points at the terminator just
            // as after a full parse. isfinite is needed for "nan", which passes both range
            // comparisons; the `*end` test refuses trailing text such as "0.5x".
            if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(p) || p < 0.0 || p > 1.0)
                return badValue("a probability from 0 to 1");
            o.lossRate = p;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            if (!parseNumber(v, o.seed)) return badValue("0 to 4294967295");
        } else if (a == "--track") {
            if (!value(v)) return false;
            uint32_t n = 0;
            // 0 is refused because in CliOptions it means that no track was chosen.
            if (!parseNumber(v, n) || n == 0) return badValue("a track number from 1, as --info lists them");
            o.track = n;
        } else if (a == "--cpu") {
            if (!value(v)) return false;
            if (!isCpuPathName(v)) return badValue(cpuPathList());
            o.cpu = v;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a + " (see --help)";
            return false;
        } else {
            // A lone "-" lands here as standard input or output, since the branch above wants more
            // than one character. A file whose name begins with a dash has to be given with a
            // path, such as "./-x".
            files.push_back(a);
        }
    }
    // Comes before the file count, so --help and --version need no INPUT; a bad option anywhere on
    // the line has already failed in the loop.
    if (o.help || o.version) return true;
    if (o.info ? files.size() != 1 : (files.empty() || files.size() > 2)) {
        error = o.info ? "--info takes one INPUT file" : "expected INPUT and, optionally, OUTPUT (see --help)";
        return false;
    }
    o.input = files[0];
    // Leaves `output` empty and skips the checks on it, so --info also takes "-" as INPUT.
    if (o.info) return true;
    if (files.size() == 2) {
        o.output = files[1];
    } else if (o.input == "-") {
        error = "OUTPUT is needed when INPUT is standard input";
        return false;
    } else {
        // Done after the loop so that --raw counts wherever it stands, even behind INPUT.
        o.output = derivedOutputName(o.input, *o.pcmOutput);
        o.outputDerived = true;
    }
    if (o.split && o.output == "-") {
        error = "--split writes numbered files: it needs an OUTPUT file, not standard output";
        return false;
    }
    return true;
}

// The defaults named in the text (16, 100, 1) repeat those of CliOptions by hand and must be
// changed together. The text contains a bare percent sign, so it must not be passed as a printf
// format.
std::string usageText() {
    return "usage: aacdec [options] INPUT [OUTPUT]\n"
           "       aacdec --info [--track N] INPUT\n"
           "Decodes AAC-LC and HE-AAC v1/v2 (ADTS, ADIF, LOAS/LATM, or an AAC track of an\n"
           "MP4/M4A/MOV file, plain or fragmented, or of an MPEG transport stream) to WAV;\n"
           "HE-AAC at its output rate.\n"
           "INPUT and OUTPUT may be '-' for standard input and output (a WAV to a pipe\n"
           "carries the largest sizes; an MP4 from a pipe needs its moov box before the\n"
           "media data, as fragmented and -movflags +faststart files have it).\n"
           "Without OUTPUT, the output is INPUT with the extension .wav (.raw with --raw),\n"
           "and an existing file of that name is kept unless -f is given; a named OUTPUT\n"
           "is overwritten. OUTPUT may not be the INPUT file.\n"
           "  --bits 16|24      sample width (default 16)\n"
           "  --raw             write raw interleaved little-endian PCM instead of WAV\n"
           "  --downmix         mix more than two channels down to stereo\n"
           "  --core-only       HE-AAC: decode only the AAC LC core, at its own (half) rate,\n"
           "                    without SBR and parametric stereo\n"
           "  --split           at a change of sampling rate or channels, go on in a new\n"
           "                    numbered file (out.wav, out.2.wav, ...) instead of stopping\n"
           "  --split-max N     with --split, stop with an error after N files (default 100)\n"
           "  -f, --force       overwrite an existing output file whose name aacdec chose\n"
           "  --info            print the stream's properties without decoding\n"
           "  --track N         decode audio track N of an MP4 file or a transport stream,\n"
           "                    as --info numbers them (default the first AAC track)\n"
           "  --crc-check       check the CRC words of ADTS frames that carry them and\n"
           "                    conceal each raw data block that fails (off by default:\n"
           "                    see README, Robustness); with --info, count the failures\n"
           "  --drop LIST       flag frames as lost, e.g. 10,20-27 (frames counted from 0)\n"
           "  --loss-rate P     flag each frame as lost with probability P (0..1)\n"
           "  --seed S          seed of the random losses (default 1)\n"
           "  --cpu PATH        vector kernels (those this build has and this CPU runs):\n"
           "                    " +
           cpuPathList() +
           "; default the fastest\n"
           "  -q, --quiet       no summary, warnings or progress line\n"
           "  -h, --help        this text\n"
           "  --version         aacdec's version and the library's version string\n"
           "Exit status: 0 decoded cleanly; 1 error (bad option, unreadable or unsupported\n"
           "input, a format change without --split, a write failure: the output, if any,\n"
           "is a valid file of what was decoded before); 2 decoded with damage (bad or\n"
           "silenced frames, or more than 1% of the input skipped).\n";
}

} // namespace host
