// SPDX-License-Identifier: BSD-2-Clause
// ADTS as access units: one raw_data_block per unit, found through the
// frame's position table, its CRC words, or where the decoder stopped
// reading the block before.
#include <algorithm>
#include <cstdio>

#include "common/aac_constants.h"
#include "host/decoder_instance.h"
#include "host/input/adts.h"
#include "host/input/adts_blocks.h"
#include "host/input/adts_crc.h"
#include "host/input/demuxer.h"
#include "host/input/stream.h"

namespace host {

namespace {

constexpr size_t kCrcBytes = 2;

// Zero bytes after a probed block (the decoder may read 4 past its end).
constexpr size_t kProbePadBytes = 8;

class AdtsInput : public InputReader {
public:
    AdtsInput(ByteSource &src, uint64_t start, bool crcCheck) : src_(src), reader_(src, start, crcCheck), crcCheck_(crcCheck) {
        reader_.setBlockCheck([this](const uint8_t *frame, const AdtsHeader &h) { return blockFillsFrame(frame, h); });
    }

    // Reads and checks the first frame, kept for the first read.
    bool open(InputStart &info, std::string &error) {
        if (!reader_.next(f_)) {
            const size_t size = static_cast<size_t>(src_.bytesSeen());
            error = reader_.truncated() ? truncatedMessage(reader_.truncatedOffset(), size) : "no ADTS or ADIF sync found";
            return false;
        }
        StreamPlan plan;
        if (!describeAdtsFrame(src_.at(f_.offset), f_, plan)) {
            error = plan.error;
            return false;
        }
        info.sampleRate = plan.sampleRate;
        info.matrixMixdown = plan.matrixMixdown;
        pending_ = true;
        return true;
    }

    bool read(AccessUnit &u) override {
        while (index_ == count_) {
            endFrame();
            if (!nextFrame()) return false;
        }
        u = AccessUnit{};
        u.offset = f_.offset;
        u.sampleRate = samplingRateOfIndex(f_.header.samplingFrequencyIndex);
        const uint8_t *frame = src_.at(f_.offset);
        const size_t i = index_++;
        switch (mode_) {
        case Mode::Lost:
            u.header = adtsStreamHeader(f_.header, 0);
            u.loss = damaged_ ? UnitLoss::Header : UnitLoss::Crc;
            break;
        case Mode::Checked: {
            const AdtsBlock &b = f_.blocks[i];
            u.header = adtsStreamHeader(f_.header, b.length);
            u.loss = damaged_ ? UnitLoss::Header : crc_.blockOk[i] ? UnitLoss::None : UnitLoss::Crc;
            u.data = frame + (b.offset - f_.offset);
            u.size = b.length;
            break;
        }
        case Mode::CrcTable: {
            begin_ = std::min(next_, last_);
            u.header = adtsStreamHeader(f_.header, last_ - begin_);
            u.loss = damaged_ || !located_ ? UnitLoss::Header : UnitLoss::None;
            u.needLength = true;
            u.data = frame + (begin_ - f_.offset);
            u.size = last_ - begin_;
            break;
        }
        case Mode::Plain: {
            const AdtsBlock &b = f_.blocks[i];
            span_ = walk_.span(b);
            u.header = adtsStreamHeader(f_.header, span_.size());
            u.loss = damaged_ || !walk_.located() ? UnitLoss::Header : UnitLoss::None;
            u.needLength = !b.delimited;
            u.data = frame + (span_.begin - f_.offset);
            u.size = span_.size();
            break;
        }
        }
        return true;
    }

    void decoded(size_t used, bool failed) override {
        const size_t i = index_ - 1;
        if (mode_ == Mode::Plain) walk_.decoded(f_.blocks[i], span_, used);
        if (mode_ != Mode::CrcTable || i + 1 == count_) return;
        // Where the decoder stopped checks the table: a block that decodes
        // past the start the table gives its successor, or a table that
        // cannot describe the frame, is damage of the table, and the
        // decoder's end (plus the block's CRC word) locates the next block.
        const size_t tableNext = haveTable_ ? f_.blocks[i + 1].offset : 0;
        const size_t decodedNext = begin_ + used + kCrcBytes;
        const bool found = used > 0 && !failed && decodedNext < last_;
        if (found && (!haveTable_ || decodedNext > tableNext)) {
            repaired_ = repaired_ || haveTable_;
            next_ = decodedNext;
        } else if (haveTable_) {
            next_ = tableNext;
        } else {
            located_ = false;  // the rest of this frame cannot be found
        }
    }

    void finish(InputReport &r) override {
        r.skippedBytes = reader_.skippedBytes();
        r.skipRegions = reader_.skipRegions();
        r.repairedFrames = repairedFrames_;
        r.crcFrames = crcFrames_;
        r.crcFailedHeaders = crcFailedHeaders_;
    }

private:
    enum class Mode {
        Lost,      // the header cannot be trusted: as many lost blocks as the last usable frame held
        Checked,   // --crc-check: each block decoded only if the CRC words covering it match
        CrcTable,  // CRC words and a position table, checked against where the decoder stops
        Plain      // delimited blocks, or several without CRC found one after the other
    };

    void endFrame() {
        if (!inFrame_) return;
        inFrame_ = false;
        if (mode_ == Mode::CrcTable && repaired_) ++repairedFrames_;
        if (checked_) ++crcFrames_;
        if (!damaged_ && !headerFailed_) lastBlocks_ = f_.blocks.size();
    }

    bool nextFrame() {
        if (!pending_ && !reader_.next(f_)) {
            if (reader_.truncated())
                return fail(truncatedMessage(reader_.truncatedOffset(), static_cast<size_t>(src_.bytesSeen())));
            return false;
        }
        pending_ = false;
        inFrame_ = true;
        index_ = 0;
        damaged_ = !adtsHeaderDecodable(f_.header) || f_.lengthDamaged;
        checked_ = crcCheck_ && !f_.header.protectionAbsent;
        crc_ = checked_ ? checkAdtsCrc(src_.at(f_.offset), f_) : AdtsCrcVerdict{};
        // The header of several blocks failed its CRC: its block count is suspect too.
        headerFailed_ = checked_ && f_.blocks.size() > 1 && !crc_.headerOk;
        if (headerFailed_) ++crcFailedHeaders_;
        count_ = f_.blocks.size();
        if ((damaged_ || headerFailed_) && lastBlocks_ > 0) {
            mode_ = Mode::Lost;
            count_ = lastBlocks_;
        } else if (checked_) {
            mode_ = Mode::Checked;
        } else if (!f_.header.protectionAbsent && f_.blocks.size() > 1) {
            mode_ = Mode::CrcTable;
            last_ = f_.offset + static_cast<size_t>(f_.header.frameLength) - kCrcBytes;
            haveTable_ = !f_.positionsBroken;
            repaired_ = f_.positionsBroken;
            located_ = true;
            next_ = f_.blocks.front().offset;
        } else {
            mode_ = Mode::Plain;
            walk_ = AdtsBlockWalk(f_);
        }
        return true;
    }

    // Whether the frame's one raw data block decodes cleanly to exactly the
    // frame's end, on a decoder of its own (its output is not used).
    bool blockFillsFrame(const uint8_t *frame, const AdtsHeader &h) {
        std::string error;
        if (!probeOpen_ && !(probeOpen_ = probe_.open(16, error))) return false;
        const size_t begin = kAdtsHeaderBytes + (h.protectionAbsent ? 0 : kCrcBytes);
        const size_t length = static_cast<size_t>(h.frameLength) - begin;
        block_.assign(frame + begin, frame + begin + length);
        block_.resize(length + kProbePadBytes, 0);
        AACD_StreamHeader &header = probe_.header();
        header = AACD_StreamHeader{};
        header.channelConfig = h.channelConfig;
        header.samplingFrequencyIndex = h.samplingFrequencyIndex;
        header.frameLength = static_cast<int32_t>(length);
        probeOut_.resize(static_cast<size_t>(aacd::kMaxChannels * aacd::kFrameLines));
        return probe_.decode(block_.data(), false, probeOut_.data()) == AACD_OK &&
               probe_.report().consumedBits == static_cast<int32_t>(8 * length);
    }

    ByteSource &src_;
    AdtsReader reader_;
    bool crcCheck_;
    DecoderInstance probe_{libraryDecoder()};
    bool probeOpen_ = false;
    std::vector<uint8_t> block_;
    std::vector<int32_t> probeOut_;
    AdtsFrame f_;
    bool pending_ = false;      // f_ is the first frame, read by open
    bool inFrame_ = false;
    Mode mode_ = Mode::Plain;
    size_t index_ = 0;          // blocks of f_ handed out
    size_t count_ = 0;          // blocks f_ stands for
    bool damaged_ = false;
    bool checked_ = false;
    bool headerFailed_ = false;
    AdtsCrcVerdict crc_;
    AdtsBlockWalk walk_{AdtsFrame{}};
    ByteSpan span_;
    size_t begin_ = 0, next_ = 0, last_ = 0;
    bool haveTable_ = false, repaired_ = false, located_ = true;
    size_t lastBlocks_ = 0;     // blocks of the last frame with a usable header
    uint32_t repairedFrames_ = 0;
    uint32_t crcFrames_ = 0;
    uint32_t crcFailedHeaders_ = 0;
};

bool probe(const uint8_t *data, size_t size) { return looksLikeAdts(data, size, 0); }

std::unique_ptr<InputReader> open(ByteSource &src, uint64_t start, const InputOptions &options, InputStart &info,
                                  std::string &error) {
    auto in = std::make_unique<AdtsInput>(src, start, options.crcCheck);
    if (!in->open(info, error)) return nullptr;
    return in;
}

bool describe(ByteSource &src, uint64_t start, const InputOptions &options, TextOut &out, std::string &error) {
    const bool checkCrc = options.crcCheck;
    AdtsReader reader(src, start, checkCrc);
    AdtsFrame f;
    StreamPlan plan;
    size_t frames = 0, blocks = 0;
    size_t crcFrames = 0, crcBlocks = 0, crcFailed = 0;
    uint64_t bytes = 0;
    while (reader.next(f)) {
        if (frames == 0 && !describeAdtsFrame(src.at(f.offset), f, plan)) {
            error = plan.error;
            return false;
        }
        ++frames;
        blocks += f.blocks.size();
        bytes += static_cast<uint64_t>(f.header.frameLength);
        if (!f.header.protectionAbsent) {
            ++crcFrames;
            crcBlocks += f.blocks.size();
            if (checkCrc) {
                const AdtsCrcVerdict v = checkAdtsCrc(src.at(f.offset), f);
                for (size_t i = 0; i < f.blocks.size(); ++i) crcFailed += v.blockOk[i] ? 0 : 1;
            }
        }
    }
    const size_t size = static_cast<size_t>(src.bytesSeen());
    if (frames == 0) {
        error = reader.truncated() ? truncatedMessage(reader.truncatedOffset(), size) : "no ADTS or ADIF sync found";
        return false;
    }
    out << "format:        ADTS\n";
    out << "container:     none\n";
    printLayout(plan, out);
    const double duration = static_cast<double>(blocks) * aacd::kFrameLines / plan.sampleRate;
    out << "frames:        " << blocks << " (" << frames << " ADTS frames)\n";
    out << "duration:      " << infoSeconds(duration) << "\n";
    out << "bitrate:       " << infoKbits(static_cast<double>(bytes), duration) << " kbit/s (average)\n";
    out << "protection:    ";
    if (crcFrames == 0) {
        out << "none (no CRC words)\n";
    } else {
        out << "CRC words in " << crcFrames << " of " << frames << " ADTS frames\n";
        if (checkCrc) out << "crc check:     " << crcFailed << " of " << crcBlocks << " blocks fail\n";
    }
    if (reader.skippedBytes()) out << "skipped:       " << reader.skippedBytes() << " bytes without sync\n";
    if (reader.truncated()) {
        error = truncatedMessage(reader.truncatedOffset(), size);
        return false;
    }
    return true;
}

} // namespace

const Demuxer kAdtsDemuxer = {"adts", probe, true, open, describe};

} // namespace host
