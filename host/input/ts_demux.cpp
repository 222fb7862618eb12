// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/ts_demux.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace host {

namespace {

constexpr uint8_t kSync = 0x47;
constexpr int kSyncRun = 3;                 // packets in a row with sync that confirm a packet start
constexpr uint16_t kPatPid = 0;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint8_t kPatTable = 0x00;
constexpr uint8_t kPmtTable = 0x02;
constexpr size_t kSectionHeaderBytes = 8;   // table_id to last_section_number
constexpr size_t kCrcBytes = 4;
constexpr size_t kMaxSectionBytes = 1024;   // PAT and PMT sections are at most this long
constexpr uint8_t kLanguageDescriptor = 0x0A;
constexpr uint8_t kPrivateStreamType = 0x06;
constexpr size_t kPesHeaderBytes = 6;       // start code, stream_id, PES_packet_length
constexpr size_t kPesOptionalBytes = 3;     // flags and PES_header_data_length
constexpr int kContinuityModulo = 16;

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// CRC-32 of PSI sections (MSB first, polynomial 0x04C11DB7): 0 over a
// whole section that carries its own CRC.
uint32_t sectionCrc(const uint8_t *p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

bool isAudioStreamType(uint8_t t) {
    switch (t) {
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x1C: case 0x81: case 0x87:
        return true;
    default:
        return false;
    }
}

constexpr uint8_t kTeletextDescriptor = 0x56;
constexpr uint8_t kSubtitleDescriptor = 0x59;

// The codec a DVB descriptor gives private data, or null.
const char *privateDescriptorCodec(uint8_t tag) {
    switch (tag) {
    case 0x6A: return "AC-3";
    case 0x7A: return "E-AC-3";
    case 0x7B: return "DTS";
    case 0x7C: return "AAC";
    default: return nullptr;
    }
}

// Stream ids whose PES packets have no optional header (maps, padding, private 2, ...).
bool plainPesStream(uint8_t id) {
    return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 || id == 0xF8 ||
           id == 0xFF;
}

// A PSI section gathered from the payloads of one PID.
struct SectionBuffer {
    std::vector<uint8_t> bytes;
    bool open = false;

    // Adds one packet's payload; true once a whole section with a good CRC
    // is in `bytes` (of table `table`).
    bool add(const uint8_t *p, size_t n, bool unitStart, uint8_t table) {
        if (unitStart) {
            if (n == 0) return false;
            const size_t pointer = p[0];
            if (pointer + 1 > n) return false;
            p += 1 + pointer;
            n -= 1 + pointer;
            bytes.clear();
            open = true;
        }
        if (!open) return false;
        constexpr size_t kCap = kMaxSectionBytes + 3;
        if (bytes.size() < kCap) bytes.insert(bytes.end(), p, p + std::min(n, kCap - bytes.size()));
        if (bytes.size() < 3) return false;
        const size_t total = 3 + (static_cast<size_t>(bytes[1] & 0x0F) << 8 | bytes[2]);
        if (total < kSectionHeaderBytes + kCrcBytes || total > kMaxSectionBytes + 3) {
            open = false;
            return false;
        }
        if (bytes.size() < total) return false;
        open = false;
        bytes.resize(total);
        return bytes[0] == table && sectionCrc(bytes.data(), total) == 0;
    }
};

} // namespace

std::string tsStreamTypeName(uint8_t t) {
    switch (t) {
    case 0x03: return "MPEG-1 audio";
    case 0x04: return "MPEG-2 audio";
    case 0x0F: return "AAC in ADTS";
    case 0x11: return "AAC in LATM";
    case 0x1C: return "MPEG-4 audio without framing";
    case 0x81: return "AC-3";
    case 0x87: return "E-AC-3";
    default: return "stream type " + std::to_string(t);
    }
}

const TsTrack *chooseTsTrack(const std::vector<TsTrack> &tracks, int number) {
    for (const TsTrack &t : tracks)
        if (number > 0 ? t.number == number : t.coding == TsCoding::Adts || t.coding == TsCoding::Loas) return &t;
    if (number > 0) return nullptr;
    for (const TsTrack &t : tracks)
        if (t.coding == TsCoding::Private) return &t;
    return nullptr;
}

bool probeTransportStream(const uint8_t *data, size_t size, size_t &packetBytes, size_t &syncOffset) {
    for (size_t packet : {kTsPacketBytes, kM2tsPacketBytes}) {
        const size_t lead = packet - kTsPacketBytes;
        int seen = 0;
        for (size_t at = lead; at < size && seen < kSyncRun; at += packet, ++seen)
            if (data[at] != kSync) break;
        // A stream shorter than the run counts if every packet it has starts right.
        const bool whole = lead + packet * static_cast<size_t>(seen) >= size;
        if (seen >= kSyncRun || (seen >= 1 && whole && size >= lead + kTsPacketBytes)) {
            packetBytes = packet;
            syncOffset = lead;
            return true;
        }
    }
    return false;
}

TsDemuxer::TsDemuxer(ByteSource &source, uint64_t start, size_t packetBytes, size_t syncOffset)
    : src_(source), start_(start), pos_(start), packetBytes_(packetBytes), lead_(syncOffset) {}

bool TsDemuxer::resync() {
    // The next place where the sync byte repeats for kSyncRun packets (or
    // until the end of the data).
    const uint64_t from = pos_;
    for (uint64_t at = pos_ + 1;; ++at) {
        const size_t need = packetBytes_ * kSyncRun;
        const size_t got = src_.fill(at, need);
        if (got < lead_ + kTsPacketBytes) {
            stats_.skippedBytes += at - from;
            pos_ = at;
            return false;
        }
        const uint8_t *p = src_.at(at);
        bool ok = true;
        for (size_t k = lead_; k < got; k += packetBytes_)
            if (p[k] != kSync) {
                ok = false;
                break;
            }
        if (ok) {
            stats_.skippedBytes += at - from;
            ++stats_.resyncs;
            pos_ = at;
            return true;
        }
    }
}

bool TsDemuxer::readPacket(Packet &p) {
    for (;;) {
        const size_t got = src_.fill(pos_, 3 * packetBytes_);
        if (got < packetBytes_) {
            // A cut last packet: its bytes are lost.
            if (got > 0) stats_.skippedBytes += got;
            pos_ += got;
            return false;
        }
        const uint8_t *b = src_.at(pos_ + lead_);
        // A sync byte counts if one of the next two packets starts with one
        // too (a sync byte in junk is not a packet; one damaged sync byte
        // after it does not cost this packet).
        const bool followed = got < 2 * packetBytes_ || b[packetBytes_] == kSync ||
                              got < 3 * packetBytes_ || b[2 * packetBytes_] == kSync;
        if (b[0] != kSync || !followed) {
            if (!resync()) return false;
            continue;
        }
        p = Packet{};
        p.bytes = b;
        p.offset = pos_;
        pos_ += packetBytes_;
        ++stats_.packets;
        p.transportError = (b[1] & 0x80) != 0;
        p.unitStart = (b[1] & 0x40) != 0;
        p.pid = static_cast<uint16_t>((b[1] & 0x1F) << 8 | b[2]);
        const int control = (b[3] >> 4) & 3;
        p.continuity = b[3] & 0x0F;
        size_t at = 4;
        if (control & 2) {
            const size_t adaptation = b[4];
            if (adaptation > kTsPacketBytes - 5) {
                p.transportError = true;  // cannot be: the packet is damaged
                return true;
            }
            p.discontinuity = adaptation > 0 && (b[5] & 0x80) != 0;
            at = 5 + adaptation;
        }
        p.hasPayload = (control & 1) != 0 && at < kTsPacketBytes;
        if (p.hasPayload) {
            p.payload = b + at;
            p.payloadBytes = kTsPacketBytes - at;
        }
        return true;
    }
}

bool TsDemuxer::readPrograms(std::vector<TsTrack> &tracks, std::string &error) {
    tracks.clear();
    SectionBuffer pat;
    std::map<uint16_t, SectionBuffer> pmtBuffers;      // by PID
    std::vector<std::pair<uint16_t, uint16_t>> programs; // program_number, PMT PID, in PAT order
    std::map<uint16_t, std::vector<TsTrack>> found;     // by program_number, once its PMT is read
    bool havePat = false;
    Packet p;
    while (pos_ - start_ < kProbeBytes && readPacket(p)) {
        if (p.transportError || !p.hasPayload) continue;
        if (p.pid == kPatPid && !havePat) {
            if (!pat.add(p.payload, p.payloadBytes, p.unitStart, kPatTable)) continue;
            havePat = true;
            const std::vector<uint8_t> &s = pat.bytes;
            for (size_t i = kSectionHeaderBytes; i + 4 <= s.size() - kCrcBytes; i += 4) {
                const uint16_t number = be16(&s[i]);
                const uint16_t pid = be16(&s[i + 2]) & 0x1FFF;
                if (number != 0 && pid != kNullPid) programs.emplace_back(number, pid);
            }
            for (const auto &pr : programs) pmtBuffers[pr.second];
        } else if (havePat && pmtBuffers.count(p.pid)) {
            if (!pmtBuffers[p.pid].add(p.payload, p.payloadBytes, p.unitStart, kPmtTable)) continue;
            const std::vector<uint8_t> &s = pmtBuffers[p.pid].bytes;
            const uint16_t number = be16(&s[3]);
            if (found.count(number)) continue;
            std::vector<TsTrack> &list = found[number];
            const size_t end = s.size() - kCrcBytes;
            size_t i = kSectionHeaderBytes + 4 + (be16(&s[kSectionHeaderBytes + 2]) & 0x0FFF);
            while (i + 5 <= end) {
                TsTrack t;
                t.program = number;
                t.streamType = s[i];
                t.pid = be16(&s[i + 1]) & 0x1FFF;
                const size_t infoEnd = std::min(end, i + 5 + (be16(&s[i + 3]) & 0x0FFF));
                std::string privateCodec;  // what a descriptor makes of private data
                bool privateOther = false;
                for (size_t d = i + 5; d + 2 <= infoEnd && d + 2 + s[d + 1] <= infoEnd; d += 2 + s[d + 1]) {
                    if (s[d] == kLanguageDescriptor && s[d + 1] >= 3)
                        for (int k = 0; k < 3; ++k)
                            if (s[d + 2 + k] >= 0x20 && s[d + 2 + k] < 0x7F) t.language += static_cast<char>(s[d + 2 + k]);
                    const char *name = privateDescriptorCodec(s[d]);
                    if (name != nullptr && privateCodec.empty()) privateCodec = name;
                    if (s[d] == kTeletextDescriptor || s[d] == kSubtitleDescriptor) privateOther = true;
                }
                i = infoEnd;
                if (t.streamType == kPrivateStreamType) {
                    if (privateOther) continue;
                    t.coding = privateCodec.empty() || privateCodec == "AAC" ? TsCoding::Private : TsCoding::Other;
                    t.codec = privateCodec.empty() ? "private data" : privateCodec;
                } else {
                    if (!isAudioStreamType(t.streamType)) continue;
                    t.coding = t.streamType == 0x0F ? TsCoding::Adts : t.streamType == 0x11 ? TsCoding::Loas : TsCoding::Other;
                    t.codec = tsStreamTypeName(t.streamType);
                }
                list.push_back(t);
            }
            if (found.size() == programs.size()) break;
        }
    }
    resumeAt_ = pos_;
    if (!havePat) {
        error = "transport stream without a program association table in its first " +
                std::to_string(pos_ - start_) + " bytes";
        return false;
    }
    if (found.empty()) {
        error = "transport stream without a readable program map table";
        return false;
    }
    for (const auto &pr : programs)
        for (TsTrack t : found[pr.first]) {
            t.number = static_cast<int>(tracks.size()) + 1;
            tracks.push_back(t);
        }
    return true;
}

void TsDemuxer::select(uint16_t pid) {
    pid_ = pid;
    // A file is read again from its start, so that audio before the PMT is
    // kept; a pipe goes on after the tables.
    pos_ = src_.seekable() ? start_ : resumeAt_;
    stats_ = TsStats{};
    lastContinuity_ = -1;
    inPes_ = false;
}

void TsDemuxer::appendPayload(const uint8_t *bytes, size_t n) {
    const size_t room = kMaxPesBytes - pes_.data.size();
    if (n > room) {
        if (room > 0 || pes_.gapAt == SIZE_MAX) ++stats_.oversizedPes;
        if (pes_.gapAt == SIZE_MAX) pes_.gapAt = kMaxPesBytes;
        n = room;
    }
    pes_.data.insert(pes_.data.end(), bytes, bytes + n);
}

void TsDemuxer::startPes(const Packet &p) {
    pes_ = TsPes{};
    pes_.offset = p.offset;
    pes_.discontinuity = p.discontinuity;
    pesDeclared_ = 0;
    inPes_ = false;
    const uint8_t *b = p.payload;
    const size_t n = p.payloadBytes;
    if (n < kPesHeaderBytes || b[0] != 0 || b[1] != 0 || b[2] != 1) {
        ++stats_.headerless;
        return;
    }
    const uint8_t id = b[3];
    const size_t length = be16(b + 4);
    size_t header = kPesHeaderBytes;
    if (!plainPesStream(id)) {
        if (n < kPesHeaderBytes + kPesOptionalBytes || (b[6] & 0xC0) != 0x80) {
            ++stats_.headerless;
            return;
        }
        header += kPesOptionalBytes + b[8];
        if (header > n) {
            ++stats_.headerless;
            return;
        }
        if ((b[7] & 0x80) && b[8] >= 5) {
            const uint8_t *t = b + 9;
            pes_.hasPts = true;
            pes_.pts = (static_cast<uint64_t>(t[0] >> 1) & 7) << 30 | static_cast<uint64_t>(be16(t + 1) >> 1) << 15 |
                       be16(t + 3) >> 1;
        }
    }
    if (length > 0) {
        if (length + kPesHeaderBytes < header) {
            ++stats_.headerless;
            return;
        }
        pesDeclared_ = length + kPesHeaderBytes - header;
    }
    inPes_ = true;
    appendPayload(b + header, n - header);
}

void TsDemuxer::finishPes(TsPes &out) {
    if (pesDeclared_ > 0 && pes_.data.size() != pesDeclared_) {
        pes_.lengthMismatch = true;
        ++stats_.lengthMismatches;
        // More bytes than declared: what follows the declared end is not this PES's.
        if (pes_.data.size() > pesDeclared_ && pes_.gapAt == SIZE_MAX) pes_.gapAt = pesDeclared_;
        if (pes_.data.size() < pesDeclared_ && pes_.gapAt == SIZE_MAX) pes_.gapAt = pes_.data.size();
    }
    inPes_ = false;
    out = std::move(pes_);
    pes_ = TsPes{};
}

bool TsDemuxer::next(TsPes &out) {
    Packet p;
    while (readPacket(p)) {
        if (p.pid != pid_) continue;
        if (p.transportError) {
            ++stats_.errorPackets;
            if (inPes_ && pes_.gapAt == SIZE_MAX) pes_.gapAt = pes_.data.size();
            continue;
        }
        if (!p.hasPayload) continue;
        if (lastContinuity_ >= 0 && !p.discontinuity) {
            const int expected = (lastContinuity_ + 1) % kContinuityModulo;
            if (p.continuity == lastContinuity_) continue;  // a repeated packet
            if (p.continuity != expected) {
                // A jump right after a PES that has all its declared bytes,
                // at the start of the next, may be a new segment's counters
                // (streams cut and joined): the time stamps tell whether
                // frames are missing.
                const bool boundary = p.unitStart && inPes_ && pesDeclared_ > 0 && pes_.data.size() == pesDeclared_;
                if (boundary)
                    ++stats_.boundaryJumps;
                else
                    stats_.lostPackets +=
                        static_cast<uint64_t>((p.continuity - expected + kContinuityModulo) % kContinuityModulo);
                if (inPes_ && pes_.gapAt == SIZE_MAX) pes_.gapAt = pes_.data.size();
            }
        }
        lastContinuity_ = p.continuity;
        if (p.unitStart) {
            const bool had = inPes_;
            if (had) finishPes(out);
            startPes(p);
            if (had) return true;
            continue;
        }
        if (!inPes_) {
            // The rest of a PES whose start was lost: its frames can still
            // be found by their sync.
            ++stats_.headerless;
            pes_ = TsPes{};
            pes_.offset = p.offset;
            pes_.gapAt = 0;
            pesDeclared_ = 0;
            inPes_ = true;
        }
        appendPayload(p.payload, p.payloadBytes);
    }
    if (!inPes_) return false;
    finishPes(out);
    return true;
}

} // namespace host
