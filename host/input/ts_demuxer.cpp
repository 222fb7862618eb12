// SPDX-License-Identifier: BSD-2-Clause
// MPEG transport streams as access units: the chosen AAC track's ADTS
// frames (one unit per raw_data_block) or LATM payloads, and a lost unit
// for every frame that packet loss took.
#include <cstdio>

#include "host/input/adts.h"
#include "host/input/adts_blocks.h"
#include "host/input/demuxer.h"
#include "host/input/latm.h"
#include "host/input/stream.h"
#include "host/input/ts_audio.h"
#include "host/input/ts_demux.h"

namespace host {

namespace {

// The track the options choose, or null with `error` set.
const TsTrack *chosenTrack(const std::vector<TsTrack> &tracks, unsigned number, std::string &error) {
    // The pointer returned leads into the caller's list, so it is good only as long as that list
    // stands unchanged.
    const TsTrack *t = chooseTsTrack(tracks, static_cast<int>(number));
    if (t == nullptr) {
        // A null for number 0 may also come with a list that is not empty, when it holds neither
        // AAC nor private data; tracks.front() is read only in that case.
        if (number > 0)
            error = "--track " + std::to_string(number) + ": the transport stream has " + std::to_string(tracks.size()) +
                    " audio track(s) (see --info)";
        else
            error = tracks.empty() ? "the transport stream has no audio track"
                                   : "the transport stream has no AAC track (its first audio track is " +
                                         tracks.front().codec + ")";
        return nullptr;
    }
    // Number 0 does not choose such a track, but an explicit --track can, since every listed track
    // has a number.
    if (t->coding == TsCoding::Other) {
        error = "track " + std::to_string(t->number) + " of the transport stream is " + t->codec + ", not AAC";
        return nullptr;
    }
    return t;
}

// Turns the units of a TsAudioReader into access units. fetch() takes one unit and leaves its
// result in one of three places: pendingLost_ for a run of lost frames, latm_ for LATM, or frame_
// with index_ for ADTS. read() empties these before it fetches again, which matters because bytes_
// points at the fetched data without a copy. open() must succeed before the other methods are
// called, as it creates reader_ and finds the rate.
class TsInput : public InputReader {
public:
    TsInput(ByteSource &src, uint64_t start, size_t packetBytes, size_t syncOffset)
        : demux_(src, start, packetBytes, syncOffset) {}

    bool open(const InputOptions &options, InputStart &info, std::string &error) {
        std::vector<TsTrack> tracks;
        if (!demux_.readPrograms(tracks, error)) return false;
        const TsTrack *t = chosenTrack(tracks, options.track, error);
        if (t == nullptr) return false;
        // Copied, because the list is local to this method and the track's number is still needed
        // for the warnings of finish().
        track_ = *t;
        demux_.select(track_.pid);
        reader_ = std::make_unique<TsAudioReader>(demux_, track_.coding);
        // The first frame gives the rate the decoder starts at.
        while (fetch(error)) {
            if (pendingLost_ > 0 && rate_ == 0) {
                pendingLost_ = 0;  // nothing to conceal before the first frame
                continue;
            }
            // The frame that gave the rate is not used up here: it stays in latm_ or frame_, and
            // the first read() hands it out. A unit that brings no rate, such as LATM data before
            // its configuration, lets the loop go on.
            if (rate_ > 0) {
                info.sampleRate = rate_;
                // Both flags stay false for ADTS, where latm_ never gets a configuration.
                info.sbrSignalled = latm_.haveConfig() && latm_.config().asc.sbrSignalled;
                info.psSignalled = latm_.haveConfig() && latm_.config().asc.psSignalled;
                if (reader_->relabelled())
                    info.warnings.push_back("track " + std::to_string(track_.number) +
                                            " is labelled LATM (stream type 0x11) but carries ADTS: read as ADTS");
                return true;
            }
        }
        // An error set by fetch() tells more and is kept; an empty one means that the data ended
        // without a usable frame.
        if (error.empty()) error = "track " + std::to_string(track_.number) + " of the transport stream holds no AAC frame";
        return false;
    }

    bool read(AccessUnit &u) override {
        for (;;) {
            // A run of 3 lost frames gives three lost units in three calls, and only then is the
            // next unit fetched, so the output keeps its place in time.
            if (pendingLost_ > 0) {
                --pendingLost_;
                lostUnit(u);
                return true;
            }
            if (latm_.next(u)) return true;
            // An ADTS frame with 4 raw data blocks is handed out over four calls, index_ going
            // from 0 to 4.
            if (index_ < frame_.blocks.size()) {
                adtsUnit(u);
                return true;
            }
            std::string error;
            // A true result may still bring nothing to hand out, hence the loop. False with an
            // empty error is the plain end of the track.
            if (!fetch(error)) return error.empty() ? false : fail(error);
        }
    }

    void decoded(size_t used, bool) override {
        // adtsUnit() has already moved index_ on, so the block just decoded is at index_ - 1. The
        // test of inAdts_ keeps the result of a lost or LATM unit from being booked on the ADTS
        // frame before it.
        if (inAdts_ && index_ > 0) walk_.decoded(frame_.blocks[index_ - 1], span_, used);
    }

    void finish(InputReport &r) override {
        const TsStats &st = demux_.stats();
        // Bytes can be skipped at two levels, by the demuxer in search of packets and by the
        // reader in search of frames; the report adds them up.
        r.skippedBytes = static_cast<size_t>(reader_->skippedBytes() + st.skippedBytes);
        // The reader's skipped bytes count as one region however many places they came from: 3
        // resyncs and 40 bytes skipped by the reader give 4.
        r.skipRegions = static_cast<size_t>(st.resyncs + (reader_->skippedBytes() > 0 ? 1 : 0));
        r.skippedWhat = "without packet or frame sync";
        // Boundary jumps, time stamp jumps and oversized PES packets are left out of this sum.
        const uint64_t damage = st.lostPackets + st.errorPackets + st.lengthMismatches + st.headerless +
                                reader_->brokenFrames() + latm_.damaged() + latm_.unconfigured();
        // The sum has 64 bits and the field 32. Without the limit a count of 2^32 + 5 would be
        // reported as 5.
        r.containerDamage = static_cast<uint32_t>(std::min<uint64_t>(damage, UINT32_MAX));
        const std::string track = "track " + std::to_string(track_.number);
        if (st.lostPackets + st.errorPackets > 0)
            r.warnings.push_back(std::to_string(st.lostPackets + st.errorPackets) + " packet(s) of " + track +
                                 " lost or damaged in the transport stream");
        if (reader_->lostFrames() > 0)
            r.warnings.push_back(std::to_string(reader_->lostFrames()) +
                                 " frame(s) lost with them (counted from the time stamps): concealed");
        if (reader_->brokenFrames() > 0)
            r.warnings.push_back(std::to_string(reader_->brokenFrames()) + " frame(s) cut by the loss: dropped");
        if (st.headerless > 0)
            r.warnings.push_back(std::to_string(st.headerless) + " place(s) where " + track +
                                 " goes on without the start of its PES packet");
        if (st.lengthMismatches > 0)
            r.warnings.push_back(std::to_string(st.lengthMismatches) +
                                 " PES packet(s) whose length field disagrees with the data");
        if (st.oversizedPes > 0)
            r.warnings.push_back(std::to_string(st.oversizedPes) + " PES packet(s) longer than " +
                                 std::to_string(TsDemuxer::kMaxPesBytes) + " bytes: cut");
        if (reader_->timestampJumps() > 0)
            r.warnings.push_back(std::to_string(reader_->timestampJumps()) +
                                 " jump(s) of the time stamps (a discontinuity, not loss)");
        if (latm_.unconfigured() > 0)
            r.warnings.push_back(std::to_string(latm_.unconfigured()) +
                                 " LATM frame(s) before the first StreamMuxConfig: skipped");
        if (latm_.damaged() > 0)
            r.warnings.push_back(std::to_string(latm_.damaged()) + " damaged LATM frame(s): concealed");
    }

private:
    // The next frame of the track, or a run of lost ones; false at the end
    // (or with `error` set).
    bool fetch(std::string &error) {
        TsUnit t;
        if (!reader_->next(t)) return false;
        offset_ = t.offset;
        // Cleared for every unit and set again only once an ADTS frame is in place, so that
        // decoded() ignores the units of the other two kinds.
        inAdts_ = false;
        if (t.lostFrames > 0) {
            pendingLost_ = t.lostFrames;
            return true;
        }
        // The reader is asked, not track_.coding: private data is told by its payload, and a track
        // labelled LATM may turn out to carry ADTS.
        if (reader_->coding() == TsCoding::Loas) {
            if (!latm_.add(t.data, t.size, t.offset, error)) return false;
            // Until a configuration has come rate_ stays 0, which keeps open() fetching.
            // Afterwards the rate and timing are set with every unit, so a changed configuration
            // takes effect at once.
            if (latm_.haveConfig()) {
                rate_ = static_cast<int>(latm_.config().asc.samplingFrequency);
                reader_->setTiming(rate_, latm_.config().subFrames);
            }
            return true;
        }
        AdtsStream s = parseAdtsStream(t.data, t.size);
        if (s.frames.empty()) return true;  // cannot be: the reader checked the header
        // A copy, since the parsed stream is gone when this method returns while the blocks are
        // handed out over later calls.
        frame_ = s.frames.front();
        bytes_ = t.data;
        index_ = 0;
        inAdts_ = true;
        walk_ = AdtsBlockWalk(frame_);
        // Only before the first usable header does a refused frame end the reading, with the
        // plan's message. Later an undecodable header just marks its units as damaged.
        if (rate_ == 0) {
            StreamPlan plan;
            if (!describeAdtsFrame(bytes_, frame_, plan)) {
                error = plan.error;
                return false;
            }
        }
        // lastHeader_ and rate_ change only with a decodable header, so lost units are modelled on
        // the last good frame and not on a broken one.
        if (adtsHeaderDecodable(frame_.header)) {
            lastHeader_ = frame_.header;
            rate_ = samplingRateOfIndex(frame_.header.samplingFrequencyIndex);
            reader_->setTiming(rate_, 1);
        }
        return true;
    }

    // Needs index_ below the number of blocks, which read() checks.
    void adtsUnit(AccessUnit &u) {
        const AdtsBlock &b = frame_.blocks[index_++];
        // The walk has to know how many bytes the blocks before used if their lengths are not
        // given, so decoded() must have been called for the last unit before this one is asked
        // for.
        span_ = walk_.span(b);
        u = AccessUnit{};
        u.header = adtsStreamHeader(frame_.header, span_.size());
        // The conditional binds weaker than ||, so any one of the three findings is enough for
        // UnitLoss::Header.
        u.loss = !adtsHeaderDecodable(frame_.header) || frame_.lengthDamaged || !walk_.located() ? UnitLoss::Header
                                                                                                 : UnitLoss::None;
        u.needLength = !b.delimited;
        // The span and frame_.offset count from the same origin and the frame begins at bytes_:
        // with offset 0 and a span beginning at 7, the data starts at bytes_ + 7.
        u.data = bytes_ + (span_.begin - frame_.offset);
        u.size = span_.size();
        // All blocks of a frame report the offset of the unit they came in.
        u.offset = offset_;
        u.sampleRate = samplingRateOfIndex(frame_.header.samplingFrequencyIndex);
    }

    void lostUnit(AccessUnit &u) {
        if (reader_->coding() == TsCoding::Loas) {
            latm_.lost(u, offset_);
            return;
        }
        // The unit carries no data. lastHeader_ is filled by then, because open() drops the losses
        // that come before the first usable frame.
        u = AccessUnit{};
        u.header = adtsStreamHeader(lastHeader_, 0);
        u.loss = UnitLoss::Lost;
        u.offset = offset_;
        u.sampleRate = rate_;
    }

    // Declared before reader_, which is built on it, and therefore destroyed after it.
    TsDemuxer demux_;
    std::unique_ptr<TsAudioReader> reader_;
    TsTrack track_;
    LatmUnits latm_;
    AdtsFrame frame_;             // the ADTS frame whose blocks are handed out
    const uint8_t *bytes_ = nullptr;
    size_t index_ = 0;
    bool inAdts_ = false;
    // Starts on an empty frame and is replaced with each ADTS frame.
    AdtsBlockWalk walk_{AdtsFrame{}};
    ByteSpan span_;
    AdtsHeader lastHeader_;       // of the last usable ADTS frame, for lost units
    uint32_t pendingLost_ = 0;
    uint64_t offset_ = 0;
    // 0 until the first usable frame; open() and fetch() both take 0 to mean that none has come
    // yet.
    int rate_ = 0;
};

bool probe(const uint8_t *data, size_t size) {
    size_t packetBytes = 0, syncOffset = 0;
    return probeTransportStream(data, size, packetBytes, syncOffset);
}

// The reader returned keeps a reference to src, which must outlive it.
std::unique_ptr<InputReader> open(ByteSource &src, uint64_t start, const InputOptions &options, InputStart &info,
                                  std::string &error) {
    size_t packetBytes = 0, syncOffset = 0;
    const size_t size = src.fill(start, ByteSource::kWindowBytes);
    if (!probeTransportStream(src.at(start), size, packetBytes, syncOffset)) {
        error = "not a transport stream";
        return nullptr;
    }
    auto in = std::make_unique<TsInput>(src, start, packetBytes, syncOffset);
    if (!in->open(options, info, error)) return nullptr;
    return in;
}

// What the first frame of a track says, e.g. "ADTS, AAC LC, 44100 Hz, stereo (L R)".
std::string firstFrame(const uint8_t *p, size_t n, TsCoding coding) {
    if (coding == TsCoding::Loas) {
        LatmReader latm;
        // The LATM parser gets the data after the LOAS header, so n must be at least
        // kLoasHeaderBytes: the unsigned difference would wrap otherwise. If parsing fails, its
        // message takes the place of the description.
        if (latm.parse(p + kLoasHeaderBytes, n - kLoasHeaderBytes) != LatmStatus::Ok) return latm.message();
        const AudioSpecificConfig &asc = latm.config().asc;
        const int channels = asc.hasProgramConfig ? channelsOfConfig(asc.programConfig) : asc.channelConfig;
        return "LATM (audioMuxVersion " + std::to_string(latm.config().audioMuxVersion) + "), " +
               objectTypeName(asc.coreObjectType) + ", " + std::to_string(asc.samplingFrequency) + " Hz, " +
               std::to_string(channels) + " channel(s)";
    }
    AdtsStream s = parseAdtsStream(p, n);
    if (s.frames.empty()) return std::string();
    const AdtsHeader &h = s.frames.front().header;
    return std::string("ADTS, ") + (h.profile == 1 ? "AAC LC" : "profile " + std::to_string(h.profile)) + ", " +
           std::to_string(samplingRateOfIndex(h.samplingFrequencyIndex)) + " Hz, " +
           layoutOfChannelConfig(h.channelConfig);
}

bool describe(ByteSource &src, uint64_t start, const InputOptions &, TextOut &out, std::string &error) {
    size_t packetBytes = 0, syncOffset = 0;
    const size_t size = src.fill(start, ByteSource::kWindowBytes);
    if (!probeTransportStream(src.at(start), size, packetBytes, syncOffset)) {
        error = "not a transport stream";
        return false;
    }
    TsDemuxer demux(src, start, packetBytes, syncOffset);
    std::vector<TsTrack> tracks;
    if (!demux.readPrograms(tracks, error)) return false;
    out << "format:        MPEG transport stream (" << packetBytes << "-byte packets)\n";
    out << "container:     MPEG-TS, " << tracks.size() << " audio track(s) (choose with --track N)\n";
    // Number 0 marks the default track whatever the options say.
    const TsTrack *chosen = chooseTsTrack(tracks, 0);
    for (const TsTrack &t : tracks) {
        char pid[16];
        std::snprintf(pid, sizeof pid, "0x%04X", t.pid);
        // Keeps the columns in line: "track 1:" with 7 spaces and "track 10:" with 6 both take 15
        // characters, as the labels above do.
        out << "track " << t.number << ":" << std::string(t.number < 10 ? 7 : 6, ' ') << "program " << t.program
            << ", PID " << pid << ", " << t.codec;
        if (!t.language.empty()) out << ", language " << t.language;
        // A file is read again for each track; of a pipe the tracks are only listed.
        if (t.coding != TsCoding::Other && src.seekable()) {
            demux.select(t.pid);
            TsAudioReader reader(demux, t.coding);
            TsUnit u;
            // Passes over losses at the start; the loop ends at a real frame or at the end of the
            // data, and u.data tells which.
            while (reader.next(u) && u.lostFrames > 0) {}
            if (u.data != nullptr) {
                const std::string what = firstFrame(u.data, u.size, reader.coding());
                if (!what.empty()) out << ": " << what;
            }
        }
        if (chosen != nullptr && chosen->number == t.number) out << " (decoded by default)";
        out << "\n";
    }
    // The tracks have been listed by now, but without one to decode the call still reports
    // failure.
    if (chosen == nullptr) error = "the transport stream has no AAC track";
    return chosen != nullptr;
}

} // namespace

// The functions above are local to this file, so other code reaches them through this table.
const Demuxer kTsDemuxer = {"ts", probe, false, open, describe};

} // namespace host
