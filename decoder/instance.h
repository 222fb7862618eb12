// SPDX-License-Identifier: BSD-2-Clause
// The decoder instance: all state of one decoder, placed in chunk 0 of the
// caller's memory.
#ifndef AACD_INSTANCE_H
#define AACD_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "aacd.h"
#include "bitstream/bit_reader.h"
#include "common/aac_constants.h"
#include "common/omx/ac/api/omxAC_aac.h"
#include "conceal/concealment.h"
#include "config/channel_map.h"
#include "kernels/kernel_table.h"
#include "syntax/band_tables.h"

namespace aacd {
// Chunk 0 holds the instance from its base rounded up to a multiple of 8.
// Callers are told its size is 6811 bytes; the rounding may take 7 of them,
// so the instance has 6804 bytes for certain. 32-bit targets keep it within
// that; with 64-bit pointers it is larger and the chunk grows to fit.
constexpr int32_t kChunk0Bytes = 6811;
constexpr int32_t kInstanceAlign = 8;
constexpr int32_t kChunk0UsableBytes = kChunk0Bytes - (kInstanceAlign - 1);

// Bytes of one channel's spectrum, overlap or scratch buffer.
constexpr size_t kChannelBytes = sizeof(int32_t) * kFrameLines;
} // namespace aacd

// Results of the last channel element, per channel index. Compact types keep
// the instance inside the usable bytes of chunk 0 on 32-bit targets.
struct AACD_ChannelResults {
    uint8_t numGroups[aacd::kMaxChannels];
    uint8_t maxSfb[aacd::kMaxChannels];
    uint8_t groupLength[aacd::kMaxChannels][aacd::kShortWindows];
    uint8_t tnsPresent[aacd::kMaxChannels];
    int32_t noisePresent[aacd::kMaxChannels];  // written through pointers by the section decoder
    int32_t intensityPresent[aacd::kMaxChannels];
    int16_t windowLength[aacd::kMaxChannels];  // kFrameLines or kShortWindowLines
};

// Copy of the placement fields of a map (nothing reads it; consistency hook).
struct AACD_McCheck {
    uint8_t present[aacd::kMaxChannels];
    uint8_t isPair[aacd::kMaxChannels];
    uint8_t firstOfPair[aacd::kMaxChannels];
    uint8_t partner[aacd::kMaxChannels];
};

struct AACD_Instance {
    // The caller's chunks 1, 2 and 4, placed by aacd_decoder_init: a reset
    // keeps them and clears everything after them (kInstanceResetStart).
    int32_t *scratch;
    int32_t *spectrumHome[aacd::kMaxChannels];
    int32_t *overlap[aacd::kMaxChannels];

    // Per stream, set up by initialisation: tables, the kernel path, the
    // output width and pointers into this record.
    AACD_SampRateInfo *sampRateTable; // the first field a reset clears
    AACD_SampRateInfo sampRateCopy[aacd::kSampRateRows];
    const void *const *imdctTables;
    const aacd::KernelTable *kernels; // vector kernels of the path chosen at initialisation
    const int8_t *randomPhase;
    int32_t pcmBitsInUse;
    AACD_McInfo *channelMap;
    AACD_TnsRecord *tnsRecordPtr[aacd::kMaxChannels];
    int16_t *scalefactorPtr[aacd::kMaxChannels];
    uint8_t *codebookPtr[aacd::kMaxChannels];

    // Per stream, carried from frame to frame.
    uint32_t frameCount;
    int32_t lengthCheck;               // frame length checks on (the setup's checkFrameLength)
    // header intake: the values of the last header
    int32_t numProgramConfigs;
    int32_t lastChannelConfig;
    int32_t reserved10;
    int32_t headerValue;
    int32_t reserved18;
    int32_t reserved1C;
    int32_t reserved20;
    // the channel map and what builds it
    AACD_ProgramConfig programConfig;
    AACD_McInfo mcInfo;
    AACD_McInfo mcInfoBackup;
    AACD_McCheck mcCheck;
    int32_t rebuildMap;
    int32_t programTag;
    int32_t pairSeen;
    // [p][0]: window_shape of the frame at position p; [i][1]: the shape
    // channel i was last synthesised with.
    uint8_t positionWindowShape[aacd::kMaxChannels][2];
    uint8_t positionWindowSequence[aacd::kMaxChannels];
    int32_t *spectrum[aacd::kMaxChannels]; // home or concealment buffer, switched after each good frame
    uint32_t noiseSeed;
    CConcealment conceal[aacd::kMaxChannels];
    // Layout of the frame a call outputs, one call after it was decoded:
    // outputPresent is what channelEntries show; decodedLayout (bit i:
    // channel i) the map of the last completed call, decodedSampleRate its
    // rate.
    int32_t outputPresent[aacd::kMaxChannels];
    int32_t decodedSampleRate;     // rate of the last completed call's frame
    uint8_t decodedLayout;
    uint8_t decodedLayoutSet;

    // Per frame: written by the frame's decoding before it is read.
    int32_t frameOk;                    // no error so far in this call's frame
    int32_t consumedBits;
    AACD_BitReader bits;
    OMXAACChanInfo chanInfo;
    AACD_LtpInfo ltpInfo;
    OMXAACIcsInfo icsInfo;
    OMXAACChanPairElt chanPairElt;
    uint8_t positionMsMode[aacd::kMaxChannels];
    uint32_t noiseSeedTable[8][60];     // PNS seeds of a pair's first channel for its second
    AACD_TnsRecord tnsRecords[2];
    int16_t scalefactors[2][128];
    uint8_t codebooks[2][128];
    AACD_ChannelResults results;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(AACD_Instance) <= aacd::kChunk0UsableBytes, "the instance must fit the usable part of chunk 0");
#endif

namespace aacd {
// A reset (AACD_init_globals) clears the instance from this field on: all
// but the pointers to the caller's chunks.
constexpr size_t kInstanceResetStart = offsetof(AACD_Instance, sampRateTable);
static_assert(std::is_standard_layout_v<AACD_Instance>, "offsetof needs a standard-layout instance");
// Equality, so that a field added between the chunk pointers and the marker
// (which a reset would keep by mistake) fails here.
static_assert(offsetof(AACD_Instance, overlap) + sizeof(AACD_Instance::overlap) == kInstanceResetStart,
              "the chunk pointers come right before the fields a reset clears");
static_assert(std::is_trivially_copyable_v<AACD_Instance>, "a reset clears the instance as bytes");

// Usable start of chunk 0: base rounded up to a multiple of kInstanceAlign.
inline uintptr_t instanceStart(uintptr_t base) {
    return (base + (kInstanceAlign - 1)) & ~uintptr_t(kInstanceAlign - 1);
}
// Usable start of chunks 1..4: base with its low 5 bits cleared, plus 32.
inline uintptr_t bufferStart(uintptr_t base) { return (base & ~uintptr_t(31)) + 32u; }
// Size of chunk 0 on this target.
constexpr int32_t kInstanceChunkSize = sizeof(AACD_Instance) > size_t(kChunk0UsableBytes)
                                           ? int32_t(sizeof(AACD_Instance) + (kInstanceAlign - 1))
                                           : kChunk0Bytes;
} // namespace aacd

#endif
