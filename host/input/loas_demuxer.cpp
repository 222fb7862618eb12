// SPDX-License-Identifier: BSD-2-Clause
// LOAS/LATM files as access units: the payloads of each AudioMuxElement, and
// lost units where damage broke frames (as many as the skipped bytes hold
// at the average frame size).
#include <algorithm>
#include <cstdio>

#include "host/input/demuxer.h"
#include "host/input/latm.h"
#include "host/input/stream.h"

namespace host {

namespace {

// Turns a LOAS/LATM byte stream into access units for the decoder, or into a text description.
// LoasReader finds the next confirmed frame, LatmUnits splits it into payloads, and LoasInput
// hands those out one per read(), with lost units in front where bytes had to be skipped. open()
// must succeed first, because it reads frames until a configuration is known and the stream's
// properties are taken from that. The describe path walks the same frames with a bare LatmReader,
// so it counts payloads without concealing gaps.
constexpr double kFrameSamples = 1024.0;

class LoasInput : public InputReader {
public:
    LoasInput(ByteSource &src, uint64_t start) : src_(src), reader_(src, start) {}

    // Reads only as far as the first configuration. The payloads of the frame that brought it stay
    // queued in units_, so read() starts with them and nothing has to be rewound.
    bool open(InputStart &info, std::string &error) {
        while (!units_.haveConfig()) {
            if (!frame(error)) {
                if (error.empty()) error = "no decodable LATM frame in the input";
                return false;
            }
        }
        info.sampleRate = static_cast<int>(units_.config().asc.samplingFrequency);
        info.sbrSignalled = units_.config().asc.sbrSignalled;
        info.psSignalled = units_.config().asc.psSignalled;
        if (units_.config().asc.hasProgramConfig) info.matrixMixdown = units_.config().asc.programConfig.matrixMixdown;
        return true;
    }

    bool read(AccessUnit &u) override {
        for (;;) {
            // Lost units go out before the queued payloads: frame() has already added the frame
            // that follows the gap, and the gap comes earlier in time.
            if (lostLeft_ > 0) {
                --lostLeft_;
                units_.lost(u, offset_);
                return true;
            }
            if (units_.next(u)) return true;
            std::string error;
            // An empty error means the data ended; a text means a configuration was refused, which
            // must not pass for a normal end.
            if (!frame(error)) return error.empty() ? false : fail(error);
        }
    }

    void finish(InputReport &r) override {
        r.skippedBytes = static_cast<size_t>(reader_.skippedBytes());
        r.skipRegions = reader_.skipRegions();
        r.skippedWhat = "without LOAS sync";
        // A gap counts once here however many frames it is taken to hold; the estimated number of
        // frames appears only in the warning.
        r.containerDamage = gaps_ + units_.damaged() + units_.unconfigured() + (reader_.truncated() ? 1 : 0);
        if (gaps_ > 0)
            r.warnings.push_back(std::to_string(lostTotal_) + " frame(s) lost in " + std::to_string(gaps_) +
                                 " damaged place(s) of the LOAS stream: concealed");
        if (units_.damaged() > 0)
            r.warnings.push_back(std::to_string(units_.damaged()) + " damaged LATM frame(s): concealed");
        if (units_.unconfigured() > 0)
            r.warnings.push_back(std::to_string(units_.unconfigured()) +
                                 " LATM frame(s) before the first StreamMuxConfig: skipped");
        if (reader_.truncated()) r.warnings.push_back("the input ends inside a LOAS frame");
    }

private:
    // The next LOAS frame into the units; false at the end (or with `error` set).
    bool frame(std::string &error) {
        uint64_t at = 0;
        size_t bytes = 0;
        if (!reader_.next(at, bytes)) return false;
        // Bytes skipped before the first frame are not a gap: there is no average to divide by
        // yet, and no earlier audio to continue.
        if (reader_.skippedBytes() > skipped_ && frames_ > 0) {
            // Damage between two frames: as many frames lost as the skipped
            // bytes hold at the average frame size, one at least.
            const uint64_t gap = reader_.skippedBytes() - skipped_;
            // The frame just found is not in the totals yet, so the average covers only frames
            // before the gap.
            const uint64_t average = std::max<uint64_t>(1, frameBytes_ / frames_);
            // Rounds to the nearest count. With an average of 300 bytes, a gap of 1000 gives (1000
            // + 150) / 300 = 3 frames, and a gap of 100 gives 0, raised to 1.
            const uint64_t lost = std::max<uint64_t>(1, (gap + average / 2) / average);
            lostLeft_ = static_cast<uint32_t>(std::min<uint64_t>(lost, kMaxLostFrames));
            lostTotal_ += lostLeft_;
            ++gaps_;
        }
        // Updated for leading junk too; otherwise those bytes would be charged to the next gap.
        skipped_ = reader_.skippedBytes();
        ++frames_;
        frameBytes_ += bytes;
        offset_ = at;
        if (!units_.haveConfig()) lostLeft_ = 0;  // nothing to conceal before the first configuration
        // The pointer from at() holds only until the next reader_.next(), so the frame is added at
        // once.
        return units_.add(src_.at(at), bytes, at, error);
    }

    // The most frames one damaged place stands for.
    static constexpr uint64_t kMaxLostFrames = 1024;

    ByteSource &src_;
    LoasReader reader_;
    LatmUnits units_;
    uint64_t skipped_ = 0;
    uint64_t frames_ = 0;
    uint64_t frameBytes_ = 0;
    uint64_t offset_ = 0;
    uint32_t lostLeft_ = 0;
    uint64_t lostTotal_ = 0;
    uint32_t gaps_ = 0;
};

std::unique_ptr<InputReader> open(ByteSource &src, uint64_t start, const InputOptions &, InputStart &info,
                                  std::string &error) {
    auto in = std::make_unique<LoasInput>(src, start);
    if (!in->open(info, error)) return nullptr;
    return in;
}

bool describe(ByteSource &src, uint64_t start, const InputOptions &, TextOut &out, std::string &error) {
    LoasReader reader(src, start);
    LatmReader latm;
    uint64_t at = 0;
    size_t n = 0, frames = 0, changes = 0;
    bool have = false;
    AudioSpecificConfig asc;
    int version = 0;
    while (reader.next(at, n)) {
        // The frame length includes the header, so the subtraction cannot wrap.
        const LatmStatus s = latm.parse(src.at(at) + kLoasHeaderBytes, n - kLoasHeaderBytes);
        if (s == LatmStatus::Unsupported) {
            error = latm.message() + " at byte " + std::to_string(at);
            return false;
        }
        // Damaged elements and those before a configuration are passed over, so they add nothing
        // to the frame count or the duration.
        if (s != LatmStatus::Ok) continue;
        // The first configuration stands for the whole stream in the report; later ones are only
        // counted as changes.
        if (!have) {
            have = true;
            asc = latm.config().asc;
            version = latm.config().audioMuxVersion;
        }
        if (latm.configChanged()) ++changes;
        frames += latm.payloadCount();
    }
    if (!have) {
        error = "no decodable LATM frame in the input";
        return false;
    }
    const int channels = asc.hasProgramConfig ? channelsOfConfig(asc.programConfig) : asc.channelConfig;
    out << "format:        AAC, " << objectTypeName(asc.coreObjectType) << " (object type " << asc.coreObjectType << ")\n";
    out << "container:     LOAS/LATM (audioMuxVersion " << version << ")\n";
    out << "sampling rate: " << asc.samplingFrequency << " Hz\n";
    out << "channels:      " << channels << "\n";
    out << "layout:        "
        << (asc.hasProgramConfig ? layoutOfConfig(asc.programConfig) : layoutOfChannelConfig(asc.channelConfig)) << "\n";
    // For example, 431 payloads at 44100 Hz give 431 * 1024 / 44100, printed as 10.008 s.
    const double duration = static_cast<double>(frames) * kFrameSamples / asc.samplingFrequency;
    out << "frames:        " << frames << "\n";
    char line[64];
    std::snprintf(line, sizeof line, "%.3f s", duration);
    out << "duration:      " << line << "\n";
    if (changes > 0) out << "changes:       " << changes << " change(s) of configuration\n";
    if (reader.skippedBytes()) out << "skipped:       " << reader.skippedBytes() << " bytes without sync\n";
    // Checked last, so a stream that cannot be decoded is still described before the error is
    // returned.
    return checkDecodable(asc, error);
}

} // namespace

const Demuxer kLoasDemuxer = {"loas", looksLikeLoas, true, open, describe};

} // namespace host
