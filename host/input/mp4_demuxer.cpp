// MP4/M4A/MOV as access units: the samples of the chosen AAC track, with
// the header record of its AudioSpecificConfig and the edit list's cut.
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

class Mp4Input : public InputReader {
public:
    explicit Mp4Input(ByteSource &src) : src_(src) {}

    bool open(const InputOptions &options, InputStart &info, std::string &error) {
        (void)options;
        if (!readMp4Track(src_, track_, error) || !checkDecodable(track_.asc, error)) return false;
        const AudioSpecificConfig &asc = track_.asc;
        info.sampleRate = static_cast<int>(asc.samplingFrequency);
        if (asc.sbrSignalled)
            info.warnings.push_back(std::string("the file signals ") +
                                    (asc.psSignalled ? "SBR and PS (HE-AAC v2)" : "SBR (HE-AAC)") +
                                    ": decoding only its AAC LC core, at " + std::to_string(asc.samplingFrequency) +
                                    " Hz without the high band");
        if (asc.rateMapped) {
            info.outputRate = info.sampleRate;
            info.warnings.push_back("sampling frequency " + std::to_string(asc.samplingFrequency) +
                                    " Hz decoded with the tables of " +
                                    std::to_string(samplingRateOfIndex(asc.decoderSamplingIndex)) + " Hz");
        }
        if (asc.hasProgramConfig) info.matrixMixdown = asc.programConfig.matrixMixdown;
        for (const std::string &n : track_.notes) info.warnings.push_back(n);
        info.skipSamples = track_.skipSamples;
        info.keepSamples = track_.keepSamples;
        return true;
    }

    bool read(AccessUnit &u) override {
        if (next_ == track_.samples.size()) return false;
        const size_t i = next_++;
        const Mp4Sample &s = track_.samples[i];
        u = AccessUnit{};
        fillStreamHeader(track_.asc, u.header);
        u.offset = s.offset;
        if (s.size == 0 || s.size > kMaxUnitBytes) {
            // Empty or too long for any AAC frame: the table entry is damaged.
            u.header.frameLength = 0;
            u.loss = UnitLoss::Header;
            return true;
        }
        sample_.resize(s.size);
        if (!src_.read(s.offset, sample_.data(), s.size))
            return fail("the file ends inside sample " + std::to_string(i) + " of the AAC track (" +
                        std::to_string(s.size) + " bytes at byte " + std::to_string(s.offset) + ")");
        u.header.frameLength = static_cast<int32_t>(s.size);
        u.data = sample_.data();
        u.size = s.size;
        return true;
    }

private:
    ByteSource &src_;
    Mp4Track track_;
    size_t next_ = 0;
    std::vector<uint8_t> sample_;
};

std::unique_ptr<InputReader> open(ByteSource &src, uint64_t, const InputOptions &options, InputStart &info,
                                  std::string &error) {
    auto in = std::make_unique<Mp4Input>(src);
    if (!in->open(options, info, error)) return nullptr;
    return in;
}

bool describe(ByteSource &src, uint64_t, const InputOptions &, std::ostream &out, std::string &error) {
    Mp4Track t;
    if (!readMp4Track(src, t, error)) return false;
    const AudioSpecificConfig &asc = t.asc;
    out << "format:        AAC, " << objectTypeName(asc.coreObjectType) << " (object type " << asc.coreObjectType << ")";
    if (asc.sbrSignalled) out << (asc.psSignalled ? " with SBR and PS" : " with SBR");
    out << "\n";
    out << "container:     MP4";
    if (!t.brand.empty()) out << " (brand '" << t.brand << "')";
    out << ", track " << t.trackId << "\n";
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
        out << "channels:      " << (asc.channelConfig == 7 ? 8 : asc.channelConfig) << "\n";
        out << "layout:        " << layoutOfChannelConfig(asc.channelConfig) << "\n";
    }
    uint64_t bytes = 0;
    for (const Mp4Sample &s : t.samples) bytes += s.size;
    const double duration = static_cast<double>(t.keepSamples) / asc.samplingFrequency;
    out << "frames:        " << t.samples.size() << "\n";
    out << "duration:      " << infoSeconds(duration) << " (" << t.keepSamples << " samples";
    if (t.hasEditList)
        out << "; edit list: " << t.skipSamples << " priming, "
            << t.samples.size() * static_cast<uint64_t>(aacd::kFrameLines) - t.skipSamples - t.keepSamples
            << " padding";
    out << ")\n";
    out << "bitrate:       " << infoKbits(static_cast<double>(bytes), duration) << " kbit/s (average)\n";
    return checkDecodable(asc, error);
}

} // namespace

const Demuxer kMp4Demuxer = {"mp4", looksLikeMp4, false, open, describe};

} // namespace host
