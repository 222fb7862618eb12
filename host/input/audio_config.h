// SPDX-License-Identifier: BSD-2-Clause
// AudioSpecificConfig: the decoder configuration that MP4 files (esds) and
// GStreamer caps (codec_data) carry in place of ADTS headers.
#ifndef AACD_HOST_AUDIO_CONFIG_H
#define AACD_HOST_AUDIO_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "aacd.h"

namespace host {

// Audio object types that the host names or acts on.
constexpr int kObjectAacLc = 2;
constexpr int kObjectSbr = 5;
constexpr int kObjectPs = 29;

// Coded value of samplingFrequencyIndex that announces an explicit 24-bit frequency.
constexpr int kExplicitFrequencyIndex = 15;

struct AudioSpecificConfig {
    int objectType = 0;              // audioObjectType after the escape (2 = AAC LC, 5 = SBR, 29 = PS, ...)
    int coreObjectType = 0;          // the core's object type when SBR/PS is signalled explicitly, else objectType
    int samplingFrequencyIndex = 0;  // as coded: 0..12, or 15 for an explicit frequency
    uint32_t samplingFrequency = 0;  // Hz: the explicit value or the table rate of the core
    int decoderSamplingIndex = 0;    // table index 0..11 the decoder runs at (nearest table rate for an explicit frequency)
    bool rateMapped = false;         // an explicit frequency that is not a table rate was mapped to the nearest
    int channelConfig = 0;
    bool hasProgramConfig = false;   // channelConfig 0: program_config_element in the GASpecificConfig
    AACD_ProgramConfig programConfig{};  // its samplingFrequencyIndex is set to decoderSamplingIndex
    bool sbrSignalled = false;
    bool psSignalled = false;
    uint32_t extensionSamplingFrequency = 0;  // Hz of the SBR output when SBR is signalled, else 0
    bool frameLength960 = false;     // frameLengthFlag set: 960-sample frames, not supported
    bool dependsOnCoreCoder = false; // scalable configurations, not supported
};

// Parses an AudioSpecificConfig (e.g. an esds DecoderSpecificInfo or GStreamer codec_data).
// On failure returns false with a one-line message naming the problem.
bool parseAudioSpecificConfig(const uint8_t *data, size_t size, AudioSpecificConfig &asc, std::string &error);
// The same for a configuration that starts at bit `firstBit` of `data` and
// ends by bit `endBit` at the latest, with other fields after it (LATM's
// StreamMuxConfig): `bitsUsed` is its length in bits.
bool parseAudioSpecificConfigAt(const uint8_t *data, size_t size, size_t firstBit, size_t endBit,
                                AudioSpecificConfig &asc, size_t &bitsUsed, std::string &error);

// Whether the decoder can take the stream: AAC LC core (an SBR/PS extension
// is ignored, the core decoded at its own rate), 1024-sample frames, a
// sampling rate of table index 0..11 and a channel configuration of 0..6.
// Otherwise false with a one-line message naming what is unsupported.
bool checkDecodable(const AudioSpecificConfig &asc, std::string &error);
// Whether the six channels of the decoder can hold the program's channels;
// else false with a message naming the layout.
bool programConfigFits(const AACD_ProgramConfig &pc, std::string &error);

// Fills the decoder's header record from it: ADTS-style fields, or program-config mode
// (numProgramConfigs = 1, programConfigs = &asc.programConfig) for a configuration-0 PCE.
// The record then points into `asc`, which must outlive its use.
void fillStreamHeader(const AudioSpecificConfig &asc, AACD_StreamHeader &header);

// Name of an audio object type, e.g. "AAC LC" for 2 ("unknown" when unnamed).
std::string objectTypeName(int objectType);

} // namespace host

#endif
