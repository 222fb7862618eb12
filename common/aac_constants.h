// SPDX-License-Identifier: BSD-2-Clause
// Sizes and code values of the AAC-LC bit stream that every stage shares.
#ifndef AACD_AAC_CONSTANTS_H
#define AACD_AAC_CONSTANTS_H

#include <cstdint>

namespace aacd {

constexpr int32_t kFrameLines = 1024;        // spectral lines and output samples of a frame, per channel
constexpr int32_t kShortWindowLines = 128;   // lines of one short window
constexpr int32_t kShortWindows = 8;         // short windows in an EIGHT_SHORT_SEQUENCE
constexpr int32_t kMaxChannels = 6;          // channels the decoder keeps state for
constexpr int32_t kSamplingIndexCount = 12;  // sampling_frequency_index 0 (96 kHz) .. 11 (8 kHz)

// True for an index of the sampling rate table (12..15 are reserved or escape).
constexpr bool isSamplingIndex(int32_t index) { return index >= 0 && index < kSamplingIndexCount; }

// Audio object types the syntax decoders tell apart.
constexpr int32_t kObjectTypeMain = 1;
constexpr int32_t kObjectTypeLc = 2;   // the type this decoder decodes
constexpr int32_t kObjectTypeSsr = 3;
constexpr int32_t kObjectTypeLtp = 4;

// Codebooks of section_data with a meaning of their own (1..11 are the
// spectral Huffman codebooks).
enum Codebook : uint8_t {
    kZeroCodebook = 0,       // all lines of the band are zero
    kEscapeCodebook = 11,    // pairs with escape sequences for magnitudes of 16 and above
    kReservedCodebook = 12,
    kNoiseCodebook = 13,     // perceptual noise substitution
    kIntensityOutOfPhase = 14,
    kIntensityInPhase = 15
};

// True for the codebooks whose lines are decoded and inverse quantised.
constexpr bool isSpectralCodebook(uint32_t cb) { return cb >= 1 && cb <= kEscapeCodebook; }
// True for the intensity stereo codebooks.
constexpr bool isIntensityCodebook(uint32_t cb) { return cb == kIntensityOutOfPhase || cb == kIntensityInPhase; }

// id_syn_ele of the syntactic elements of a raw data block.
enum ElementId : uint32_t {
    kElementSce = 0,  // single channel
    kElementCpe = 1,  // channel pair
    kElementCce = 2,  // coupling channel
    kElementLfe = 3,  // low-frequency effects channel
    kElementDse = 4,  // data stream
    kElementPce = 5,  // program config
    kElementFil = 6,  // fill
    kElementEnd = 7
};

} // namespace aacd

#endif
