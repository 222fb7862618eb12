// SPDX-License-Identifier: BSD-2-Clause
// MP4/M4A/MOV as access units: the samples of the chosen AAC track, with
// the header record of its AudioSpecificConfig and the edit list's cut.
#include <algorithm>

#include "common/aac_constants.h"
#include "host/input/adts.h"
#include "host/input/audio_config.h"
#include "host/input/demuxer.h"
#include "host/input/mp4_box.h"
#include "host/input/mp4_track.h"
#include "host/input/stream.h"

namespace host {

namespace {

// The most bytes of one access unit: far above the largest raw_data_block
// of six channels (6 x 6144 bits).
constexpr size_t kMaxUnitBytes = ByteSource::kWindowBytes;

// Feeds the samples listed by Mp4Reader to the decoder one by one. The reader supplies only
// positions and sizes; the bytes are fetched here into sample_, which is reused from unit to unit.
class Mp4Input : public InputReader {
public:
    explicit Mp4Input(ByteSource &src) : src_(src), reader_(src) {}

    bool open(const InputOptions &options, InputStart &info, std::string &error) {
        if (!reader_.open(options.track, error) || !checkDecodable(reader_.track().asc, error)) return false;
        const Mp4Track &track = reader_.track();
        const AudioSpecificConfig &asc = track.asc;
        info.sampleRate = static_cast<int>(asc.samplingFrequency);
        info.sbrSignalled = asc.sbrSignalled;
        info.psSignalled = asc.psSignalled;
        // The decoder's tables belong to a neighbouring standard rate here, so the file's own
        // frequency is also passed on as the output rate.
        if (asc.rateMapped) {
            info.outputRate = info.sampleRate;
            info.warnings.push_back("sampling frequency " + std::to_string(asc.samplingFrequency) +
                                    " Hz decoded with the tables of " +
                                    std::to_string(samplingRateOfIndex(asc.decoderSamplingIndex)) + " Hz");
        }
        if (asc.hasProgramConfig) info.matrixMixdown = asc.programConfig.matrixMixdown;
        for (const std::string &n : track.notes) info.warnings.push_back(n);
        info.skipSamples = track.skipSamples;
        info.keepSamples = track.keepSamples;
        return true;
    }

    bool read(AccessUnit &u) override {
        Mp4Sample s;
        // The reader returns false both at the end and on failure; only its error text tells them
        // apart.
        if (!reader_.next(s)) return reader_.error().empty() ? false : fail(reader_.error());
        const size_t i = count_++;
        u = AccessUnit{};
        // Filled in before the loss check, so a lost unit carries the stream's configuration too.
        fillStreamHeader(reader_.track().asc, u.header);
        u.offset = s.offset;
        // Tested before the buffer is resized, so a damaged size entry, which can claim up to 4
        // GiB, causes no such allocation. The unit is still returned as lost, which keeps its
        // place in the timeline.
        if (s.lost || s.size == 0 || s.size > kMaxUnitBytes) {
            // Lost with a damaged fragment, or empty or too long for any
            // AAC frame: the table entry is damaged.
            u.header.frameLength = 0;
            u.loss = UnitLoss::Header;
            return true;
        }
        sample_.resize(s.size);
        if (!src_.read(s.offset, sample_.data(), s.size))
            return fail(src_.failed() ? src_.error()
                                      : "the file ends inside sample " + std::to_string(i) + " of the AAC track (" +
                                            std::to_string(s.size) + " bytes at byte " + std::to_string(s.offset) + ")");
        u.header.frameLength = static_cast<int32_t>(s.size);
        // Points into sample_, so the data is valid only until the next read() that fetches a
        // sample.
        u.data = sample_.data();
        u.size = s.size;
        return true;
    }

    void finish(InputReport &r) override {
        r.skippedBytes = static_cast<size_t>(reader_.skippedBytes());
        r.skipRegions = reader_.skipRegions();
        r.skippedWhat = "of damaged MP4 fragments";
        // Valid only once the samples have been read: for fragmented files the reader works it out
        // from the units handed out and the media time reached. UINT64_MAX means it sets no limit.
        r.keepSamples = reader_.presentedAtEnd();
        const std::string note = reader_.damageNote();
        if (!note.empty()) r.warnings.push_back(note);
    }

private:
    ByteSource &src_;
    Mp4Reader reader_;
    uint64_t count_ = 0;
    std::vector<uint8_t> sample_;
};

// The start offset is left unnamed because the reader walks the boxes from byte 0.
std::unique_ptr<InputReader> open(ByteSource &src, uint64_t, const InputOptions &options, InputStart &info,
                                  std::string &error) {
    auto in = std::make_unique<Mp4Input>(src);
    if (!in->open(options, info, error)) return nullptr;
    return in;
}

bool describe(ByteSource &src, uint64_t, const InputOptions &options, TextOut &out, std::string &error) {
    Mp4Reader reader(src);
    if (!reader.open(options.track, error)) return false;
    const Mp4Track &t = reader.track();
    const AudioSpecificConfig &asc = t.asc;
    out << "format:        AAC, " << objectTypeName(asc.coreObjectType) << " (object type " << asc.coreObjectType << ")";
    if (asc.sbrSignalled) out << (asc.psSignalled ? " with SBR and PS" : " with SBR");
    out << "\n";
    out << "container:     MP4";
    if (t.fragmented) out << ", fragmented";
    if (!t.brand.empty()) out << " (brand '" << t.brand << "')";
    out << ", track " << t.number << " (ID " << t.trackId << ")\n";
    if (t.audioTracks.size() > 1)
        for (const Mp4AudioTrack &a : t.audioTracks)
            out << "audio track " << a.number << ": " << a.description << " (ID " << a.trackId << ")"
                << (a.number == t.number ? " (decoded)" : "") << "\n";
    out << "sampling rate: " << asc.samplingFrequency << " Hz";
    if (asc.rateMapped)
        out << " (explicit frequency; decoded with the tables of " << samplingRateOfIndex(asc.decoderSamplingIndex)
            << " Hz)";
    if (asc.sbrSignalled) out << " (the AAC core; " << asc.extensionSamplingFrequency << " Hz with SBR)";
    out << "\n";
    if (asc.hasProgramConfig) {
        out << "channels:      " << channelsOfConfig(asc.programConfig) << "\n";
        out << "layout:        " << layoutOfConfig(asc.programConfig) << " (program config)\n";
    } else {
        // Channel configuration 7 stands for eight channels (7.1); the values 1 to 6 equal their
        // channel count.
        out << "channels:      " << (asc.channelConfig == 7 ? 8 : asc.channelConfig) << "\n";
        out << "layout:        " << layoutOfChannelConfig(asc.channelConfig) << "\n";
    }
    // The access units, counted through the tables and fragments without reading them.
    uint64_t frames = 0, bytes = 0, lost = 0;
    Mp4Sample s;
    // The shortcut does not hold for fragmented files, whose further samples are listed in moof
    // boxes and have to be walked.
    const bool oneSize = !t.fragmented && t.tableSampleSize != 0;
    if (oneSize) {
        // One size for all: nothing to walk.
        frames = t.tableSamples;
        bytes = t.tableSamples * t.tableSampleSize;
    }
    while (!oneSize && reader.next(s)) {
        ++frames;
        // Lost units have size 0, so they lengthen the duration but add nothing to the byte total
        // behind the bitrate.
        bytes += s.size;
        lost += s.lost ? 1 : 0;
    }
    // A walk that stopped on an error has counted only part of the samples, so no totals are
    // printed from it.
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    const uint64_t decoded = frames * static_cast<uint64_t>(aacd::kFrameLines);
    // Limiting skip to the decoded length first keeps decoded - skip from wrapping when the edit
    // starts past the end.
    const uint64_t skip = std::min(t.skipSamples, decoded);
    // presentedAtEnd() depends on the walk above, so it must come after it. With 102400 decoded
    // samples, a skip of 2112 and an edit of 98000, keep is 98000 and the padding printed below is
    // 102400 - 2112 - 98000 = 2288.
    const uint64_t keep = std::min({t.keepSamples, decoded - skip, reader.presentedAtEnd()});
    const double duration = static_cast<double>(keep) / asc.samplingFrequency;
    out << "frames:        " << frames;
    if (lost) out << " (" << lost << " lost in damaged fragments)";
    out << "\n";
    out << "duration:      " << infoSeconds(duration) << " (" << keep << " samples";
    if (t.hasEditList) out << "; edit list: " << skip << " priming, " << decoded - skip - keep << " padding";
    out << ")\n";
    out << "bitrate:       " << infoKbits(static_cast<double>(bytes), duration) << " kbit/s (average)\n";
    // open() of the reader does not make this check, so an unsupported configuration is reported
    // in full before it is refused.
    return checkDecodable(asc, error);
}

} // namespace

// The functions open and describe are local to this file, so this record is how other code reaches
// them.
const Demuxer kMp4Demuxer = {"mp4", looksLikeMp4, false, open, describe};

} // namespace host
