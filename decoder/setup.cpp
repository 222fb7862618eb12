// SPDX-License-Identifier: BSD-2-Clause
// Memory plan and initialisation of an instance in the caller's chunks.
#include "common/aacd_mem.h"
#include "decoder/cpu_paths.h"
#include "decoder/decoder.h"

using namespace aacd;

namespace {

struct ChunkRow {
    int32_t size;
    int32_t attr2;
};

constexpr int32_t kChunkRows = 5;
// Rows of the memory table; those after the chunks ask for nothing.
constexpr int32_t kMemRows = int32_t(sizeof(AACD_Setup::memTable) / sizeof(AACD_MemRequest));

// Rows 1..4 carry 32 bytes of slack (scratch) or more for the 32-byte rule.
constexpr ChunkRow kChunks[kChunkRows] = {
    {kInstanceChunkSize, 1},  // instance
    {4224, 0},                // scratch: 1024 values
    {24704, 0},               // first spectrum buffers, 6 x 1024 values
    {25344, 0},               // second spectrum buffers (concealment)
    {24704, 0},               // overlap buffers
};

// What a buffer row must hold after bufferStart has moved its base on by up
// to 32 bytes.
constexpr size_t kBufferSlack = 32;
constexpr bool rowHolds(int32_t row, size_t bytes) { return size_t(kChunks[row].size) >= kBufferSlack + bytes; }
static_assert(rowHolds(1, kChannelBytes) && rowHolds(2, kMaxChannels * kChannelBytes) &&
                  rowHolds(3, kMaxChannels * kChannelBytes) && rowHolds(4, kMaxChannels * kChannelBytes),
              "every buffer row holds its buffers from its aligned start");

template <typename T> T *chunkStart(const AACD_Setup *setup, int row) {
    return reinterpret_cast<T *>(bufferStart(reinterpret_cast<uintptr_t>(setup->memTable[row].base)));
}

} // namespace

extern "C" int aacd_query_dec_mem(AACD_Setup *setup) {
    if (!setup) return AACD_ERR_NULL_SETUP;
    setup->numMemRows = kMemRows;
    for (int r = 0; r < kChunkRows; ++r) {
        AACD_MemRequest &m = setup->memTable[r];
        m.size = kChunks[r].size;
        m.attr1 = 0;
        m.attr2 = kChunks[r].attr2;
        m.attr3 = 0;
        m.base = nullptr;
    }
    for (int r = kChunkRows; r < kMemRows; ++r) setup->memTable[r].size = 0;
    return AACD_OK;
}

extern "C" void AACD_init_globals(AACD_Instance *inst) {
    // Everything but the pointers into the caller's chunks is cleared, the
    // noise generator included, so that equal streams give equal output.
    memFill(reinterpret_cast<uint8_t *>(inst) + kInstanceResetStart, 0, sizeof(AACD_Instance) - kInstanceResetStart);
    completeSampRateCopy(inst->sampRateCopy);
    inst->sampRateTable = inst->sampRateCopy;
    inst->randomPhase = AACD_randomPhase;
    inst->imdctTables = armACAAC_IMDCT_Tables;
    inst->kernels = kernelTable(fastestCpuPath());
}

extern "C" int AACD_reset_decoder(AACD_Instance *inst) {
    for (auto &shape : inst->positionWindowShape) shape[1] = 0;
    return 0;
}

extern "C" int AACD_initio(AACD_Instance *inst) {
    inst->rebuildMap = 1;
    inst->programTag = -1;
    inst->lastChannelConfig = -1;
    inst->mcInfo.samplingFrequencyIndex = 3;  // 48000 Hz until a header says otherwise
    return 0;
}

extern "C" AACD_Instance *AACD_init(AACD_Instance *inst) { return inst; }

extern "C" int AACD_decode_init(void *, void *, AACD_Instance *inst) {
    AACD_init_globals(inst);
    inst->frameCount = 0;
    inst->channelMap = &inst->mcInfo;
    for (int i = 0; i < kMaxChannels; ++i) {
        inst->spectrum[i] = inst->spectrumHome[i];
        inst->tnsRecordPtr[i] = &inst->tnsRecords[i % 2];
        inst->scalefactorPtr[i] = inst->scalefactors[i % 2];
        inst->codebookPtr[i] = inst->codebooks[i % 2];
    }
    AACD_reset_decoder(inst);
    AACD_initio(inst);
    AACD_init(inst);
    return 0;
}

namespace {

// True if every chunk row has a base and at least the size the query asked for.
bool chunksUsable(const AACD_Setup *setup) {
    for (int r = 0; r < kChunkRows; ++r)
        if (!setup->memTable[r].base || setup->memTable[r].size < kChunks[r].size) return false;
    return true;
}

// A failed initialisation leaves no instance and no pointers into the
// chunks, so that a frame call on the record is refused (status 53).
void clearInstanceFields(AACD_Setup *setup) {
    setup->instance = nullptr;
    setup->frameCounter = nullptr;
    for (auto &entry : setup->channelEntries)
        for (int32_t *&field : entry) field = nullptr;
}

} // namespace

extern "C" int aacd_decoder_init(AACD_Setup *setup) {
    if (!setup) return AACD_ERR_NULL_SETUP;
    setup->sbrMode = 0;
    clearInstanceFields(setup);
    if (!chunksUsable(setup)) return AACD_ERR_NULL_SETUP;
    if (setup->pcmBits != 16 && setup->pcmBits != 24) return AACD_ERR_PCM_BITS;
    auto *inst = reinterpret_cast<AACD_Instance *>(instanceStart(reinterpret_cast<uintptr_t>(setup->memTable[0].base)));
    int32_t *home = chunkStart<int32_t>(setup, 2);
    int32_t *second = chunkStart<int32_t>(setup, 3);
    int32_t *overlap = chunkStart<int32_t>(setup, 4);
    inst->scratch = chunkStart<int32_t>(setup, 1);
    for (int i = 0; i < kMaxChannels; ++i) {
        inst->spectrumHome[i] = home + kFrameLines * i;
        inst->overlap[i] = overlap + kFrameLines * i;
    }
    AACD_decode_init(nullptr, nullptr, inst);
    inst->pcmBitsInUse = setup->pcmBits;
    // Start from silence: cleared working spectra and overlap buffers.
    memFill(home, 0, kMaxChannels * kChannelBytes);
    memFill(overlap, 0, kMaxChannels * kChannelBytes);
    inst->frameOk = 1;
    inst->lengthCheck = 0;
    for (int i = 0; i < kMaxChannels; ++i) {
        inst->conceal[i].spectrumBuffer = second + kFrameLines * i;
        CConcealment_Init(&inst->conceal[i]);
    }
    setup->frameCounter = &inst->frameCount;
    for (int i = 0; i < kMaxChannels; ++i) {
        setup->channelEntries[i][0] = &inst->outputPresent[i];
        setup->channelEntries[i][1] = &inst->mcInfo.entries[i].reservedA;
        setup->channelEntries[i][2] = &inst->mcInfo.entries[i].reservedB;
    }
    setup->instance = inst;
    return AACD_OK;
}
