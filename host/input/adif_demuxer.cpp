// SPDX-License-Identifier: BSD-2-Clause
// ADIF as access units: the header, then raw_data_blocks back to back, each
// found where the decoder stopped reading the one before.
#include "host/input/adif.h"
#include "host/input/demuxer.h"
#include "host/input/stream.h"

namespace host {

namespace {

// The most bytes handed to the decoder as one block: far above the largest
// raw_data_block of six channels (6 x 6144 bits).
constexpr size_t kMaxBlockBytes = ByteSource::kWindowBytes;

class AdifInput : public InputReader {
public:
    AdifInput(ByteSource &src, uint64_t start) : src_(src), pos_(start) {}

    bool open(InputStart &info, std::string &error) {
        StreamPlan plan;
        const size_t size = src_.fill(pos_, ByteSource::kWindowBytes);
        if (!describeAdif(src_.at(pos_), size, plan)) {
            error = plan.error;
            return false;
        }
        info.sampleRate = plan.sampleRate;
        configs_ = plan.adif.programConfigs;
        // The decoder follows the first configuration (its tag selects the program).
        if (!configs_.empty()) info.matrixMixdown = configs_.front().matrixMixdown;
        pos_ += plan.adif.headerBytes;
        return true;
    }

    bool read(AccessUnit &u) override {
        if (stopped_) return false;
        avail_ = src_.fill(pos_, kMaxBlockBytes);
        if (avail_ == 0) return false;
        u = AccessUnit{};
        u.header.numProgramConfigs = static_cast<int32_t>(configs_.size());
        u.header.programConfigs = configs_.data();
        u.header.frameLength = static_cast<int32_t>(avail_);
        u.data = src_.at(pos_);
        u.size = avail_;
        u.needLength = true;
        u.offset = pos_;
        return true;
    }

    void decoded(size_t used, bool failed) override {
        if (failed) {
            // Nothing marks where the next block starts: what follows a
            // failed block cannot be found again.
            warnings_.push_back("stopped at byte " + std::to_string(pos_) +
                                ": the ADIF raw data block there failed to decode, and ADIF has no sync to resume from");
            stopped_ = true;
        } else if (used == 0 || used > avail_) {
            fail("cannot locate the next raw data block at byte " + std::to_string(pos_) +
                 " (the decoder consumed nothing)");
            stopped_ = true;
        } else {
            pos_ += used;
        }
    }

    void finish(InputReport &r) override { r.warnings = warnings_; }

private:
    ByteSource &src_;
    uint64_t pos_;
    size_t avail_ = 0;
    bool stopped_ = false;
    std::vector<AACD_ProgramConfig> configs_;
    std::vector<std::string> warnings_;
};

std::unique_ptr<InputReader> open(ByteSource &src, uint64_t start, const InputOptions &, InputStart &info,
                                  std::string &error) {
    auto in = std::make_unique<AdifInput>(src, start);
    if (!in->open(info, error)) return nullptr;
    return in;
}

bool describe(ByteSource &src, uint64_t start, const InputOptions &, TextOut &out, std::string &error) {
    StreamPlan plan;
    if (!describeAdif(src.at(start), src.fill(start, ByteSource::kWindowBytes), plan)) {
        error = plan.error;
        return false;
    }
    // The length of a pipe is known once it has been read to the end.
    uint64_t end = src.seekable() ? src.size() : start;
    if (!src.seekable())
        while (src.fill(end, ByteSource::kWindowBytes) > 0) end += src.fill(end, ByteSource::kWindowBytes);
    out << "format:        ADIF\n";
    out << "container:     none\n";
    printLayout(plan, out);
    const uint32_t rate = plan.adif.bitrate;
    out << "frames:        unknown (ADIF blocks are not delimited)\n";
    if (rate > 0) {
        const double duration = static_cast<double>(end - start - plan.adif.headerBytes) * 8.0 / rate;
        out << "duration:      " << infoSeconds(duration) << " (estimated from the bitrate)\n";
    } else {
        out << "duration:      unknown\n";
    }
    out << "bitrate:       " << (rate + 500) / 1000 << " kbit/s ("
        << (plan.adif.bitstreamType ? "variable, maximum" : "constant") << ")\n";
    return true;
}

} // namespace

const Demuxer kAdifDemuxer = {"adif", looksLikeAdif, true, open, describe};

} // namespace host
