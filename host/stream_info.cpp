// SPDX-License-Identifier: BSD-2-Clause
#include "host/stream_info.h"

#include <algorithm>

#include "host/input/demuxer.h"
#include "host/he_aac_core.h"

namespace host {

namespace {

// HE-AAC as aacdec decodes it: "HE-AAC" or "HE-AAC v2", then the rates and
// channels of the core and of the output, or why SBR is left out. The first
// access units go through the decoding session's core, which finds SBR and
// parametric stereo in them when the configuration does not signal them.
void describeSbr(ByteSource &src, const Demuxer &d, uint64_t start, const InputOptions &options, TextOut &out) {
    InputStart info;
    std::string error;
    std::unique_ptr<InputReader> reader = d.open(src, start, options, info, error);
    HeAacCore core(libraryDecoder());
    if (!reader || !core.open(16, false, info.sbrSignalled, info.psSignalled, info.outputRate, -1, error)) return;
    std::vector<uint8_t> block;
    AccessUnit u;
    while (core.deciding() && reader->read(u)) {
        // The reader hears what became of each unit, as in the decoding
        // session: ADIF finds its next block only from the bytes consumed.
        if (u.loss != UnitLoss::None) {
            reader->decoded(0, false);
            continue;
        }
        block.assign(u.data, u.data + u.size);
        block.resize(u.size + kBlockPadBytes, 0);
        core.header() = u.header;
        const int status = core.decode(block.data(), false, 0, 0);
        reader->decoded(static_cast<size_t>(std::max(core.report().consumedBits, 0)) / 8, status != 0);
    }
    if (core.deciding()) core.finish(0, 0);
    if (!core.sbrFound()) return;
    const bool ps = core.ps() || info.psSignalled;
    const int coreRate = core.coreRate() ? core.coreRate() : info.sampleRate;
    out << "codec:         " << (ps ? "HE-AAC v2 (AAC LC core, SBR and parametric stereo)" : "HE-AAC (AAC LC core and SBR)")
        << "\n";
    out << "output:        ";
    if (!core.sbr()) {
        const std::vector<std::string> why = core.takeWarnings();
        out << "the AAC core only, at " << coreRate << " Hz" << (why.empty() ? "" : ": " + why.front()) << "\n";
        return;
    }
    out << 2 * coreRate << " Hz (core " << coreRate << " Hz)";
    if (core.ps()) out << ", 2 channels (core 1)";
    out << "\n";
}

} // namespace

bool printStreamInfo(ByteSource &src, TextOut &out, std::string &error, bool checkCrc, unsigned track) {
    uint64_t start = 0;
    const Demuxer *d = identifyInput(src, start, error);
    if (d == nullptr) return false;
    InputOptions options;
    options.crcCheck = checkCrc;
    options.track = track;
    if (!d->describe(src, start, options, out, error)) return false;
    // A pipe cannot be read again from its start.
    if (src.seekable()) describeSbr(src, *d, start, options, out);
    return true;
}

} // namespace host
