// SPDX-License-Identifier: BSD-2-Clause
// LOAS/LATM: AudioMuxElements in a LOAS sync stream (11-bit sync 0x2B7,
// 13-bit length), as `-f latm` files and transport stream type 0x11 carry
// them. One program with one layer of AAC in each, audioMuxVersion 0 or 1;
// other multiplex configurations are refused by name.
#ifndef AACD_HOST_INPUT_LATM_H
#define AACD_HOST_INPUT_LATM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/input/audio_config.h"
#include "host/input/byte_source.h"
#include "host/input/demuxer.h"

namespace host {

constexpr size_t kLoasHeaderBytes = 3;
// A LOAS frame is at most its header and 8191 bytes of AudioMuxElement.
constexpr size_t kMaxLoasFrameBytes = kLoasHeaderBytes + 0x1FFF;

// Bytes of the LOAS frame starting at p (header included), or 0 if p does
// not start one (`avail` >= kLoasHeaderBytes bytes readable).
size_t loasFrameBytes(const uint8_t *p, size_t avail);

// True if the data starts with two LOAS frames back to back (or one that
// ends the data).
bool looksLikeLoas(const uint8_t *data, size_t size);

struct LatmConfig {
    int audioMuxVersion = 0;
    int subFrames = 1;               // numSubFrames + 1: payloads per AudioMuxElement
    int frameLengthType = 0;         // 0: lengths in the element; 1: fixed frameLength
    uint32_t frameLength = 0;        // type 1: payload of (frameLength + 20) bytes
    bool otherDataPresent = false;
    uint64_t otherDataBits = 0;
    bool crcPresent = false;
    AudioSpecificConfig asc;
    std::vector<uint8_t> ascBytes;   // the configuration's bits, byte-aligned, to tell a change
};

enum class LatmStatus {
    Ok,           // the payloads are in payloads()
    NoConfig,     // the element uses a configuration not seen yet (stream joined mid-way)
    Damaged,      // the element's fields run past its end, or contradict it
    Unsupported   // a multiplex configuration not decoded: message() names it
};

// Reads AudioMuxElements with an in-band configuration (muxConfigPresent 1).
class LatmReader {
public:
    // Parses one AudioMuxElement of `size` bytes (after the LOAS header).
    LatmStatus parse(const uint8_t *data, size_t size);

    bool haveConfig() const { return haveConfig_; }
    const LatmConfig &config() const { return config_; }
    // The last element brought a configuration unlike the one before.
    bool configChanged() const { return changed_; }
    // The access units (raw_data_blocks) of the last element.
    const std::vector<std::vector<uint8_t>> &payloads() const { return payloads_; }
    size_t payloadCount() const { return count_; }
    // One line naming what was refused or damaged.
    const std::string &message() const { return message_; }

private:
    LatmStatus unsupported(const std::string &what);
    LatmStatus damaged(const std::string &what);

    LatmConfig config_;
    bool haveConfig_ = false;
    bool changed_ = false;
    std::vector<std::vector<uint8_t>> payloads_;
    size_t count_ = 0;
    std::string message_;
};

// LOAS frames as the decoder's access units: one per payload, with the
// header record of the configuration in force; damaged elements stand for
// as many lost units as an element holds.
class LatmUnits {
public:
    // Takes one LOAS frame (header included) at input byte `offset`. False
    // with `error` set for a configuration that is not decoded.
    bool add(const uint8_t *p, size_t n, uint64_t offset, std::string &error);
    // The next unit of the frames added; false when none is left.
    bool next(AccessUnit &u);
    // A unit standing for a lost one, with the last header record.
    void lost(AccessUnit &u, uint64_t offset) const;
    bool haveConfig() const { return reader_.haveConfig(); }
    const LatmConfig &config() const { return reader_.config(); }
    uint32_t unconfigured() const { return unconfigured_; }  // elements before the first configuration, skipped
    uint32_t damaged() const { return damaged_; }            // elements that could not be read

private:
    LatmReader reader_;
    size_t index_ = 0;
    size_t count_ = 0;
    uint32_t lostLeft_ = 0;
    uint64_t offset_ = 0;
    uint32_t unconfigured_ = 0;
    uint32_t damaged_ = 0;
};

// The LOAS frames of a file or pipe, one at a time, resynchronising on the
// next confirmed sync after damage.
class LoasReader {
public:
    explicit LoasReader(ByteSource &source, uint64_t start = 0) : src_(source), pos_(start) {}
    // The next frame: its bytes readable through source.at(offset) until the
    // next call. False at the end of the data.
    bool next(uint64_t &offset, size_t &bytes);
    uint64_t skippedBytes() const { return skipped_; }
    size_t skipRegions() const { return regions_; }
    bool truncated() const { return truncated_; }

private:
    ByteSource &src_;
    uint64_t pos_;
    uint64_t skipped_ = 0;
    size_t regions_ = 0;
    bool truncated_ = false;
};

} // namespace host

#endif
