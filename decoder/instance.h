// SPDX-License-Identifier: BSD-2-Clause
// The decoder instance: all state of one decoder, placed in chunk 0 of the
// caller's memory.
#ifndef AACD_INSTANCE_H
#define AACD_INSTANCE_H

#include <cstdint>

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
    AACD_SampRateInfo *sampRateTable;
    int32_t *scratch;
    int32_t *spectrumHome[aacd::kMaxChannels];
    uint32_t frameCount;
    AACD_McInfo *channelMap;
    // [p][0]: window_shape of the frame at position p; [i][1]: the shape
    // channel i was last synthesised with.
    uint8_t positionWindowShape[aacd::kMaxChannels][2];
    AACD_ProgramConfig programConfig;
    int32_t *overlap[aacd::kMaxChannels];
    int32_t *spectrum[aacd::kMaxChannels];
    AACD_McInfo mcInfo;
    int32_t rebuildMap;
    int32_t programTag;
    int32_t pairSeen;
    uint8_t positionMsMode[aacd::kMaxChannels];
    uint8_t positionWindowSequence[aacd::kMaxChannels];
    uint32_t noiseSeed;
    uint32_t noiseSeedTable[8][60];
    // header intake
    int32_t numProgramConfigs;
    int32_t lastChannelConfig;
    int32_t reserved10;
    int32_t headerValue;
    int32_t reserved18;
    int32_t reserved1C;
    int32_t reserved20;
    int32_t consumedBits;
    int32_t pcmBitsInUse;
    const void *const *imdctTables;
    const aacd::KernelTable *kernels; // vector kernels of the path chosen at initialisation
    OMXAACChanInfo chanInfo;
    AACD_LtpInfo ltpInfo;
    OMXAACIcsInfo icsInfo;
    OMXAACChanPairElt chanPairElt;
    AACD_TnsRecord *tnsRecordPtr[aacd::kMaxChannels];
    int16_t *scalefactorPtr[aacd::kMaxChannels];
    uint8_t *codebookPtr[aacd::kMaxChannels];
    AACD_TnsRecord tnsRecords[2];
    int16_t scalefactors[2][128];
    uint8_t codebooks[2][128];
    AACD_ChannelResults results;
    AACD_BitReader bits;
    AACD_SampRateInfo sampRateCopy[aacd::kSampRateRows];
    int32_t frameOk;
    int32_t lengthCheck;
    AACD_McInfo mcInfoBackup;
    AACD_McCheck mcCheck;
    CConcealment conceal[aacd::kMaxChannels];
    const int8_t *randomPhase;
    // Layout of the frame a call outputs, one call after it was decoded:
    // outputPresent is what channelEntries show; decodedLayout (bit i:
    // channel i) the map of the last completed call, decodedSampleRate its
    // rate.
    int32_t outputPresent[aacd::kMaxChannels];
    int32_t decodedSampleRate;     // rate of the last completed call's frame
    uint8_t decodedLayout;
    uint8_t decodedLayoutSet;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(AACD_Instance) <= aacd::kChunk0UsableBytes, "the instance must fit the usable part of chunk 0");
#endif

namespace aacd {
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
