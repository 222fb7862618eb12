// One frame call: header intake, the element loop with the channel tools
// after each channel element, end of frame, concealment and synthesis.
#include "bitstream/bit_functions.h"
#include "common/aacd_mem.h"
#include "decoder/decoder.h"
#include "syntax/channel_element.h"

using namespace aacd;

namespace {

enum ElementId { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };

// Result of the channel tools: go on, frame bad, or abandon with a status.
constexpr int kToolsOk = 0;
constexpr int kToolsFrameBad = -1;

// Runs M/S, noise substitution, intensity stereo, deinterleaving and TNS
// over the channels of the element just decoded, one tool at a time.
int runChannelTools(AACD_Instance *inst, int first, int last) {
    const AACD_McInfo &map = *inst->channelMap;
    const AACD_ChannelResults &res = inst->results;
    const int32_t sf = inst->chanInfo.sampling_frequency_index;
    int32_t groupLength[6][8];
    for (int c = first; c <= last; ++c)
        for (int g = 0; g < 8; ++g) groupLength[c][g] = res.groupLength[c][g];

    for (int c = first; c <= last; ++c) {
        const AACD_ChannelEntry &e = map.entries[c];
        if (e.present && e.isPair && e.firstOfPair && inst->positionMsMode[e.position] != 0) {
            const int p = e.partner;
            if (omxACAAC_DecodeMsStereo_S32_I(inst->spectrum[c], inst->spectrum[p], &inst->chanPairElt,
                                              inst->codebookPtr[p], res.numGroups[c], groupLength[c], res.maxSfb[c],
                                              sf, res.windowLength[c], swbWidthShort, numSwbShort, swbWidthLong,
                                              numSwbLong) != 0)
                return AACD_ERR_MS_STEREO;
        }
    }
    for (int c = first; c <= last; ++c) {
        const AACD_ChannelEntry &e = map.entries[c];
        if (res.noisePresent[c] && e.present) {
            const int32_t pairChannel = e.isPair && !e.firstOfPair ? 1 : 0;
            if (omxACAAC_DecodeMsPNS_S32_I(inst->spectrum[c], inst->codebookPtr[c], inst->scalefactorPtr[c],
                                           res.maxSfb[c], res.numGroups[c], groupLength[c], sf, res.windowLength[c],
                                           &inst->noiseSeed, pairChannel, inst->chanPairElt.ms_used,
                                           inst->noiseSeedTable, armACAAC_PNSConsts, swbWidthShort,
                                           swbWidthLong) != 0)
                return kToolsFrameBad;
        }
    }
    for (int c = first; c <= last; ++c) {
        const AACD_ChannelEntry &e = map.entries[c];
        if (res.intensityPresent[c] && e.present && e.isPair && !e.firstOfPair) {
            if (omxACAAC_DecodeIsStereo_S32(inst->spectrum[e.partner], inst->spectrum[c], inst->scalefactorPtr[c],
                                            inst->codebookPtr[c], res.numGroups[c], groupLength[c], res.maxSfb[c],
                                            sf, res.windowLength[c]) != 0)
                return AACD_ERR_IS_STEREO;
        }
    }
    for (int c = first; c <= last; ++c) {
        if (res.windowLength[c] == 128) {
            if (omxACAAC_DeinterleaveSpectrum_S32(inst->spectrum[c], inst->scratch, res.numGroups[c], groupLength[c],
                                                  res.maxSfb[c], sf, 128, numSwbShort, swbWidthShort) != 0)
                return AACD_ERR_DEINTERLEAVE;
            memCopy(inst->spectrum[c], inst->scratch, 4096);
        }
    }
    for (int c = first; c <= last; ++c) {
        if (map.entries[c].present && res.tnsPresent[c] == 1) {
            const AACD_TnsRecord *t = inst->tnsRecordPtr[c];
            if (omxACAAC_DecodeTNS_S32_I(inst->spectrum[c], t->n_filt, t->length, t->order, t->coef_res, t->coef,
                                         t->direction, res.maxSfb[c], 1, sf, res.windowLength[c]) != 0)
                return kToolsFrameBad;
        }
    }
    return kToolsOk;
}

// Bits the block may occupy under the frame-length check.
int64_t frameLengthBits(const AACD_StreamHeader *header) {
    return header->frameLength > 0 ? int64_t(header->frameLength) * 8 : 0;
}

// Walks the elements of the block. Returns the call's status, or a negative
// value (minus the status) when the call must be abandoned.
int elementLoop(AACD_Instance *inst, AACD_SbrLink *link, const AACD_StreamHeader *header, int32_t sbrMode) {
    AACD_BitReader &br = inst->bits;
    int32_t previousId = kEnd;
    for (;;) {
        const int32_t id = int32_t(bitsRead(br, 3));
        if (id == kEnd) return 0;
        switch (id) {
        case kSce:
        case kCpe:
        case kLfe: {
            int32_t first = 0, last = 5;
            if (AACD_huffdecode(id, inst->channelMap, inst->positionWindowSequence, inst->positionWindowShape,
                                inst->positionMsMode, inst->spectrum, &first, &last, inst) < 0) {
                inst->frameOk = 0;
                return AACD_ERR_CHANNEL_ELEMENT;
            }
            const int t = runChannelTools(inst, first, last);
            if (t == kToolsFrameBad) {
                inst->frameOk = 0;
                return 0;
            }
            if (t != kToolsOk) return -t;
            break;
        }
        case kCce:
            inst->frameOk = 0;
            return AACD_ERR_COUPLING_ELEMENT;
        case kDse: {
            int32_t tag, count;
            AACD_getdata(&tag, &count, nullptr, inst);
            break;
        }
        case kPce: {
            int32_t tag;
            if (AACD_get_prog_config(&inst->programConfig, &tag, inst) != 0) {
                inst->frameOk = 0;
                return AACD_ERR_CONFIG;
            }
            break;
        }
        case kFil:
            if (sbrMode)
                SBRD_getfill(previousId, link);
            else
                AACD_getfill(nullptr, inst);
            break;
        }
        if (AACD_CheckEOF()) return AACD_END_OF_STREAM;
        // Under the length check a block that runs past its length is bad
        // as soon as that is known; nothing after it is read.
        if (inst->lengthCheck && int64_t(br.pos) > frameLengthBits(header)) {
            inst->frameOk = 0;
            return 0;
        }
        previousId = id;
    }
}

// Points every channel at its other spectrum buffer after a good frame, or
// keeps the working buffers after a bad one; lastSpectrum is the newest
// good spectrum either way.
void switchSpectrumBuffers(AACD_Instance *inst) {
    const bool atHome = inst->spectrum[0] == inst->spectrumHome[0];
    for (int i = 0; i < 6; ++i) {
        CConcealment &cc = inst->conceal[i];
        if (inst->frameOk) {
            inst->spectrum[i] = atHome ? cc.spectrumBuffer : inst->spectrumHome[i];
            cc.lastSpectrum = atHome ? inst->spectrumHome[i] : cc.spectrumBuffer;
        } else {
            cc.lastSpectrum = atHome ? cc.spectrumBuffer : inst->spectrumHome[i];
        }
    }
}

// Sets outputPresent to the layout of the frame this call outputs: the map
// of the last completed call. Until a frame with channels has been decoded
// every buffer holds silence, which goes out in the current map's layout.
// Returns the number of output channels; `sampleRate` is set to the rate of
// the output frame (the current rate until a frame has been decoded).
int32_t takeOutputLayout(AACD_Instance *inst, int32_t currentRate, int32_t &sampleRate) {
    uint8_t current = 0;
    for (int i = 0; i < 6; ++i)
        if (inst->channelMap->entries[i].present) current |= uint8_t(1u << i);
    const uint8_t output = inst->decodedLayoutSet ? inst->decodedLayout : current;
    int32_t count = 0;
    for (int i = 0; i < 6; ++i) {
        inst->outputPresent[i] = (output >> i) & 1;
        count += inst->outputPresent[i];
    }
    sampleRate = inst->decodedLayoutSet ? inst->decodedSampleRate : currentRate;
    inst->decodedLayout = current;
    inst->decodedSampleRate = currentRate;
    if (current != 0) inst->decodedLayoutSet = 1;
    return count;
}

// A channel the previous frame did not carry starts afresh: no overlap from
// the last time it played, and its window taken from the frame just decoded.
void startChannel(AACD_Instance *inst, int i, int32_t frameOk) {
    const int32_t p = inst->channelMap->entries[i].position;
    memFill(inst->overlap[i], 0, 4096);
    inst->positionWindowShape[i][1] = 0;
    aacd::conceal::startChannel(&inst->conceal[i], inst->positionWindowSequence[p], inst->positionWindowShape[p][0],
                                frameOk);
}

} // namespace

extern "C" int AACD_decoder_frame(int32_t *output, AACD_FrameReport *report, int32_t *headerValue,
                                  int32_t *numChannels, int32_t *samplesPerChannel, int32_t *consumedBits,
                                  AACD_Instance *inst, AACD_SbrLink *link, const uint8_t *input, void *,
                                  const AACD_StreamHeader *header, int32_t sbrMode) {
    report->sampleRate = 0;
    *numChannels = 0;
    *headerValue = 0;
    *samplesPerChannel = 0;
    *consumedBits = 0;
    int status = 0;
    AACD_SbrPayloadBuffer *payloads = nullptr, *newPayloads = nullptr, *heldPayloads = nullptr;
    int32_t *timeSignal = nullptr;
    if (sbrMode) {
        payloads = link->payloads;
        timeSignal = link->timeSignal;
        newPayloads = link->newPayloads;
        heldPayloads = link->heldPayloads;
        payloads->count = 0;
    }
    inst->consumedBits = 0;

    bool inputRead = false;
    if (inst->frameOk) {
        status = AACD_decode_info(inst, header);
        if (status != 0) {
            inst->frameOk = 0;
        } else {
            const int64_t limit = inst->lengthCheck ? frameLengthBits(header) / 8 + 4 : -1;
            bitsStart(inst->bits, input, limit < 0 ? kUnbounded : uint32_t(limit));
            AACD_reset_mc_info(inst->channelMap, inst);
            inputRead = true;
            status = elementLoop(inst, link, header, sbrMode);
            if (status < 0) return -status;  // a spectral tool rejected its arguments: abandon the call
        }
    }

    // End of frame.
    AACD_bs_byte_align(inst);
    int64_t consumed = inputRead ? int64_t(inst->bits.pos) : 0;
    inst->frameCount += 1;
    if (inst->lengthCheck && consumed > frameLengthBits(header)) {
        consumed = frameLengthBits(header);
        inst->frameOk = 0;
    }
    inst->consumedBits = int32_t(consumed);
    *consumedBits = inst->consumedBits;

    if (!inst->frameOk) AACD_restore_mc_info(inst->channelMap, inst);
    switchSpectrumBuffers(inst);

    if (sbrMode) {
        if (!inst->frameOk) payloads->count = 0;
        memCopy(newPayloads, payloads, sizeof(AACD_SbrPayloadBuffer));
        memCopy(payloads, heldPayloads, sizeof(AACD_SbrPayloadBuffer));
        memCopy(heldPayloads, newPayloads, sizeof(AACD_SbrPayloadBuffer));
    }

    const AACD_McInfo &map = *inst->channelMap;
    const int32_t sfIndex = map.samplingFrequencyIndex;
    const int32_t currentRate = (sfIndex >= 0 && sfIndex < 16) ? inst->sampRateTable[sfIndex].sampleRate : 0;
    const int32_t present = takeOutputLayout(inst, currentRate, report->sampleRate);
    *numChannels = present;
    *samplesPerChannel = 1024;
    *headerValue = inst->headerValue;

    // Synthesis of the frame decoded in the previous call, channel by channel,
    // in the layout it was decoded with. The previous shape is the one this
    // channel was last synthesised with: a pair that switches between common
    // and separate windows changes positions, and its channels may have used
    // different shapes.
    int32_t slot = 0;
    for (int i = 0; i < 6; ++i) {
        const AACD_ChannelEntry &entry = map.entries[i];
        const bool decodedNow = entry.present != 0;
        if (!inst->outputPresent[i]) {
            if (decodedNow) startChannel(inst, i, inst->frameOk);
            continue;
        }
        // A channel this frame no longer carries hands over no window.
        uint8_t noSequence = 0, noShape = 0;
        uint8_t &sequence = decodedNow ? inst->positionWindowSequence[entry.position] : noSequence;
        uint8_t &shape = decodedNow ? inst->positionWindowShape[entry.position][0] : noShape;
        const uint8_t keptSequence = sequence, keptShape = shape;
        CConcealment_Apply(&inst->conceal[i], inst->spectrum[i], &sequence, &shape, inst, inst->frameOk);
        int32_t *out = sbrMode ? timeSignal + 2048 * i : output + slot;
        const int32_t stride = sbrMode ? 1 : present;
        uint8_t &previousShape = inst->positionWindowShape[i][1];
        if (inst->kernels->mdctInv(inst->spectrum[i], out, inst->overlap[i], sequence, shape, previousShape,
                                   stride, inst->pcmBitsInUse, inst->imdctTables) != 0)
            return AACD_ERR_SYNTHESIS;
        previousShape = shape;
        sequence = keptSequence;
        shape = keptShape;
        ++slot;
    }

    if (AACD_CheckEOF()) status = AACD_END_OF_STREAM;
    if (inst->frameOk) AACD_restore_mc_info(inst->channelMap, inst);
    inst->frameOk = 1;
    return status;
}

extern "C" int aacd_decode_frame(AACD_Setup *setup, AACD_FrameReport *report, int32_t *output, const uint8_t *input,
                                 void *unused) {
    if (!setup || !report || !output || !input) return AACD_ERR_NULL_ARGUMENT;
    auto *inst = static_cast<AACD_Instance *>(setup->instance);
    // Without an instance or a header record there is nothing to decode with.
    if (!inst || !setup->header) return AACD_ERR_NULL_ARGUMENT;
    const AACD_SbrLink &link = setup->sbrLink;
    if (setup->sbrMode && (link.decoder != inst || !link.payloads || !link.timeSignal || !link.newPayloads ||
                           !link.heldPayloads))
        return AACD_ERR_NULL_ARGUMENT;
    if (setup->frameLost == 1) {
        inst->frameOk = 0;
        setup->frameLost = 0;
    }
    if (setup->checkFrameLength == 1) inst->lengthCheck = 1;
    const int status = AACD_decoder_frame(output, report, &report->headerValue, &report->numChannels,
                                          &report->samplesPerChannel, &report->consumedBits, inst, &setup->sbrLink,
                                          input, unused, setup->header, setup->sbrMode);
    report->frameCount = inst->frameCount;
    return status;
}
