// The decoder instance: all state of one decoder, placed in chunk 0 of the
// caller's memory.
#ifndef AACD_INSTANCE_H
#define AACD_INSTANCE_H

#include <cstdint>

#include "aacd.h"
#include "bitstream/bit_reader.h"
#include "common/omx/ac/api/omxAC_aac.h"
#include "conceal/concealment.h"
#include "config/channel_map.h"
#include "filterbank/kernel_table.h"
#include "syntax/band_tables.h"

// Results of the last channel element, per channel index. Compact types keep
// the instance inside the 6804 bytes of chunk 0 on 32-bit targets.
struct AACD_ChannelResults {
    uint8_t numGroups[6];
    uint8_t maxSfb[6];
    uint8_t groupLength[6][8];
    uint8_t tnsPresent[6];
    int32_t noisePresent[6];       // written through pointers by the section decoder
    int32_t intensityPresent[6];
    int16_t windowLength[6];       // 1024 or 128
};

// Copy of the placement fields of a map (nothing reads it; consistency hook).
struct AACD_McCheck {
    uint8_t present[6], isPair[6], firstOfPair[6], partner[6];
};

struct AACD_Instance {
    AACD_SampRateInfo *sampRateTable;
    int32_t *scratch;
    int32_t *spectrumHome[6];
    uint32_t frameCount;
    AACD_McInfo *channelMap;
    // [p][0]: window_shape of the frame at position p; [i][1]: the shape
    // channel i was last synthesised with.
    uint8_t positionWindowShape[6][2];
    AACD_ProgramConfig programConfig;
    int32_t *overlap[6];
    int32_t *spectrum[6];
    AACD_McInfo mcInfo;
    int32_t rebuildMap;
    int32_t programTag;
    int32_t pairSeen;
    uint8_t positionMsMode[6];
    uint8_t positionWindowSequence[6];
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
    AACD_TnsRecord *tnsRecordPtr[6];
    int16_t *scalefactorPtr[6];
    uint8_t *codebookPtr[6];
    AACD_TnsRecord tnsRecords[2];
    int16_t scalefactors[2][128];
    uint8_t codebooks[2][128];
    AACD_ChannelResults results;
    AACD_BitReader bits;
    AACD_SampRateInfo sampRateCopy[16];
    int32_t frameOk;
    int32_t lengthCheck;
    AACD_McInfo mcInfoBackup;
    AACD_McCheck mcCheck;
    CConcealment conceal[6];
    const int8_t *randomPhase;
    // Layout of the frame a call outputs, one call after it was decoded:
    // outputPresent is what channelEntries show; decodedLayout (bit i:
    // channel i) the map of the last completed call, decodedSampleRate its
    // rate.
    int32_t outputPresent[6];
    int32_t decodedSampleRate;     // rate of the last completed call's frame
    uint8_t decodedLayout;
    uint8_t decodedLayoutSet;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(AACD_Instance) <= 6804, "the instance must fit the usable part of chunk 0");
#endif

namespace aacd {
// Usable start of chunk 0: base rounded up to a multiple of 8.
inline uintptr_t instanceStart(uintptr_t base) { return (base + 7u) & ~uintptr_t(7); }
// Usable start of chunks 1..4: base with its low 5 bits cleared, plus 32.
inline uintptr_t bufferStart(uintptr_t base) { return (base & ~uintptr_t(31)) + 32u; }
// Size of chunk 0 on this target.
constexpr int32_t kInstanceChunkSize = sizeof(AACD_Instance) + 7 > 6811 ? int32_t(sizeof(AACD_Instance) + 7) : 6811;
} // namespace aacd

#endif
