// SPDX-License-Identifier: BSD-2-Clause
// MPEG transport streams (188-byte packets, or 192 with a 4-byte time code in
// front): the programs' AAC tracks from PAT and PMT, and the PES packets of
// one track with the places where packets of it were lost.
#ifndef AACD_HOST_INPUT_TS_DEMUX_H
#define AACD_HOST_INPUT_TS_DEMUX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/input/byte_source.h"

namespace host {

constexpr size_t kTsPacketBytes = 188;
constexpr size_t kM2tsPacketBytes = 192;

// How a track carries its audio.
enum class TsCoding {
    Adts,   // stream type 0x0F: ADTS frames
    Loas,   // stream type 0x11: LOAS/LATM AudioMuxElements
    Private,// stream type 0x06 (private data) without a descriptor of another codec: told by its payload
    Other   // audio that is not AAC (listed, not decoded)
};

struct TsTrack {
    int number = 0;          // 1, 2, ... in the order of the programs and their PMTs
    uint16_t program = 0;    // program_number
    uint16_t pid = 0;
    uint8_t streamType = 0;
    TsCoding coding = TsCoding::Other;
    std::string language;    // of an ISO 639 language descriptor, else empty
    std::string codec;       // what it is, e.g. "AAC in ADTS", "AC-3"
};

// Track `number` (from 1), or for 0 the one decoded by default: the first
// AAC track, else the first of private data. Null if there is none.
const TsTrack *chooseTsTrack(const std::vector<TsTrack> &tracks, int number);

// Name of an audio stream type, e.g. "AAC in ADTS" for 0x0F.
std::string tsStreamTypeName(uint8_t streamType);

// The packet size and the offset of the first sync byte if the data starts
// like a transport stream (a sync byte every packet over several packets).
bool probeTransportStream(const uint8_t *data, size_t size, size_t &packetBytes, size_t &syncOffset);

struct TsPes {
    std::vector<uint8_t> data;   // the PES payload, after its header
    uint64_t offset = 0;         // input byte of the packet that started it
    bool hasPts = false;
    uint64_t pts = 0;            // 90 kHz units, 33 bits
    // Payload position where packets of the track were lost (the data
    // after it may be the rest of this PES or of a later one); SIZE_MAX if
    // none. data.size() when the loss came after the last byte.
    size_t gapAt = SIZE_MAX;
    bool lengthMismatch = false; // PES_packet_length disagrees with the bytes that came
    bool discontinuity = false;  // its first packet flags a discontinuity (time stamps start anew)
};

// Counts of what the demuxer met, for the warnings.
struct TsStats {
    uint64_t packets = 0;
    uint64_t lostPackets = 0;       // continuity counter jumps of the track (packets missing)
    uint64_t boundaryJumps = 0;     // jumps between two whole PES packets (loss only if the time stamps say so)
    uint64_t errorPackets = 0;      // of the track with transport_error_indicator set, dropped
    uint64_t skippedBytes = 0;      // bytes without packet sync, skipped to find it again
    uint64_t resyncs = 0;
    uint64_t lengthMismatches = 0;  // PES packets whose length field disagrees with the data
    uint64_t oversizedPes = 0;      // PES packets cut at kMaxPesBytes
    uint64_t headerless = 0;        // packets of the track without a PES start to follow (lost or broken header)
};

class TsDemuxer {
public:
    // The most payload bytes one PES may bring; more is cut (and counted).
    static constexpr size_t kMaxPesBytes = 1 << 16;

    TsDemuxer(ByteSource &source, uint64_t start, size_t packetBytes, size_t syncOffset);

    // Reads PAT and PMTs from the start of the stream (up to kProbeBytes)
    // and lists the audio tracks of every program. False with a message if
    // there is no PAT/PMT at all.
    bool readPrograms(std::vector<TsTrack> &tracks, std::string &error);

    // Follows one track from the start of the stream.
    void select(uint16_t pid);
    // The next PES packet of the selected track; false at the end of the data.
    bool next(TsPes &pes);

    const TsStats &stats() const { return stats_; }
    static constexpr uint64_t kProbeBytes = 4u << 20;

private:
    struct Packet {
        const uint8_t *bytes = nullptr;  // the 188 bytes from the sync byte
        uint64_t offset = 0;
        uint16_t pid = 0;
        bool unitStart = false;
        bool transportError = false;
        bool discontinuity = false;      // discontinuity_indicator of the adaptation field
        bool hasPayload = false;
        int continuity = 0;
        const uint8_t *payload = nullptr;
        size_t payloadBytes = 0;
    };

    bool readPacket(Packet &p);
    bool resync();
    void startPes(const Packet &p);
    void finishPes(TsPes &out);
    void appendPayload(const uint8_t *bytes, size_t n);

    ByteSource &src_;
    uint64_t start_;
    uint64_t pos_;                // start of the next packet (its time code for 192-byte packets)
    size_t packetBytes_;
    size_t lead_;                 // bytes before the sync byte (4 for M2TS)
    uint16_t pid_ = 0;
    int lastContinuity_ = -1;
    bool inPes_ = false;
    TsPes pes_;
    size_t pesDeclared_ = 0;      // payload bytes the PES header announces (0: unbounded)
    uint64_t resumeAt_ = 0;       // where a pipe's reading goes on after readPrograms
    TsStats stats_;
};

} // namespace host

#endif
