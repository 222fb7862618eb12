// SPDX-License-Identifier: BSD-2-Clause
// One frame call: header intake, the element loop with the channel tools
// after each channel element, end of frame, concealment and synthesis.
#include "bitstream/bit_functions.h"
#include "common/aacd_mem.h"
#include "decoder/decoder.h"
#include "syntax/channel_element.h"

using namespace aacd;

ToolsResult aacd::runChannelTools(AACD_Instance *inst, int first, int last) {
    const AACD_McInfo &map = *inst->channelMap;
    const AACD_ChannelResults &res = inst->results;
    const int32_t sf = inst->chanInfo.sampling_frequency_index;
    int32_t groupLength[kMaxChannels][kShortWindows];
    for (int c = first; c <= last; ++c)
        for (int g = 0; g < kShortWindows; ++g) groupLength[c][g] = res.groupLength[c][g];

    for (int c = first; c <= last; ++c) {
        const AACD_ChannelEntry &e = map.entries[c];
        if (e.present && e.isPair && e.firstOfPair && inst->positionMsMode[e.position] != 0) {
            const int p = e.partner;
            if (inst->kernels->msStereo(inst->spectrum[c], inst->spectrum[p], &inst->chanPairElt,
                                        inst->codebookPtr[p], res.numGroups[c], groupLength[c], res.maxSfb[c], sf,
                                        res.windowLength[c], swbWidthShort, numSwbShort, swbWidthLong,
                                        numSwbLong) != 0)
                return {ToolsVerdict::kAbandon, AACD_ERR_MS_STEREO};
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
                return {ToolsVerdict::kFrameBad, AACD_OK};
        }
    }
    for (int c = first; c <= last; ++c) {
        const AACD_ChannelEntry &e = map.entries[c];
        if (res.intensityPresent[c] && e.present && e.isPair && !e.firstOfPair) {
            if (omxACAAC_DecodeIsStereo_S32(inst->spectrum[e.partner], inst->spectrum[c], inst->scalefactorPtr[c],
                                            inst->codebookPtr[c], res.numGroups[c], groupLength[c], res.maxSfb[c],
                                            sf, res.windowLength[c]) != 0)
                return {ToolsVerdict::kAbandon, AACD_ERR_IS_STEREO};
        }
    }
    for (int c = first; c <= last; ++c) {
        if (res.windowLength[c] == kShortWindowLines) {
            if (omxACAAC_DeinterleaveSpectrum_S32(inst->spectrum[c], inst->scratch, res.numGroups[c], groupLength[c],
                                                  res.maxSfb[c], sf, kShortWindowLines, numSwbShort,
                                                  swbWidthShort) != 0)
                return {ToolsVerdict::kAbandon, AACD_ERR_DEINTERLEAVE};
            memCopy(inst->spectrum[c], inst->scratch, kChannelBytes);
        }
    }
    for (int c = first; c <= last; ++c) {
        if (map.entries[c].present && res.tnsPresent[c] == 1) {
            const AACD_TnsRecord *t = inst->tnsRecordPtr[c];
            if (omxACAAC_DecodeTNS_S32_I(inst->spectrum[c], t->n_filt, t->length, t->order, t->coef_res, t->coef,
                                         t->direction, res.maxSfb[c], 1, sf, res.windowLength[c]) != 0)
                return {ToolsVerdict::kFrameBad, AACD_OK};
        }
    }
    return {ToolsVerdict::kGoOn, AACD_OK};
}

namespace {

// Bits the block may occupy under the frame-length check.
int64_t frameLengthBits(const AACD_StreamHeader *header) {
    return header->frameLength > 0 ? int64_t(header->frameLength) * 8 : 0;
}

// End of the element loop: the call's status so far, and whether the call
// is abandoned at once instead of going on to the end of frame.
struct LoopResult {
    int status;
    bool abandon;
};

// Walks the elements of the block. A failure marks the frame bad, with the
// status it gives the call; the frame then ends at the failing element.
LoopResult elementLoop(AACD_Instance *inst, AACD_SbrLink *link, const AACD_StreamHeader *header, int32_t sbrMode) {
    AACD_BitReader &br = inst->bits;
    int32_t previousId = kElementEnd;
    for (;;) {
        const int32_t id = int32_t(bitsRead(br, 3));
        if (id == kElementEnd) return {AACD_OK, false};
        switch (id) {
        case kElementSce:
        case kElementCpe:
        case kElementLfe: {
            int32_t first = 0, last = kMaxChannels - 1;
            if (AACD_huffdecode(id, inst->channelMap, inst->positionWindowSequence, inst->positionWindowShape,
                                inst->positionMsMode, inst->spectrum, &first, &last, inst) < 0) {
                inst->frameOk = 0;
                return {AACD_ERR_CHANNEL_ELEMENT, false};
            }
            const ToolsResult tools = runChannelTools(inst, first, last);
            if (tools.verdict == ToolsVerdict::kFrameBad) {
                inst->frameOk = 0;
                return {AACD_OK, false};
            }
            if (tools.verdict == ToolsVerdict::kAbandon) return {tools.status, true};
            break;
        }
        case kElementCce:
            inst->frameOk = 0;
            return {AACD_ERR_COUPLING_ELEMENT, false};
        case kElementDse: {
            int32_t tag, count;
            AACD_getdata(&tag, &count, nullptr, inst);
            break;
        }
        case kElementPce: {
            int32_t tag;
            if (AACD_get_prog_config(&inst->programConfig, &tag, inst) != 0) {
                inst->frameOk = 0;
                return {AACD_ERR_CONFIG, false};
            }
            break;
        }
        case kElementFil:
            if (sbrMode)
                SBRD_getfill(previousId, link);
            else
                AACD_getfill(nullptr, inst);
            break;
        }
        // The end-of-data hook answers 0 in this decoder (the length check and
        // the element decoders find overruns); asking it keeps a hook that does
        // know the end of the data working without a change here.
        if (AACD_CheckEOF()) return {AACD_END_OF_STREAM, false};
        // Under the length check a block that runs past its length is bad
        // as soon as that is known; nothing after it is read.
        if (inst->lengthCheck && int64_t(br.pos) > frameLengthBits(header)) {
            inst->frameOk = 0;
            return {AACD_ERR_FRAME_LENGTH, false};
        }
        previousId = id;
    }
}

// Points every channel at its other spectrum buffer after a good frame, or
// keeps the working buffers after a bad one; lastSpectrum is the newest
// good spectrum either way.
void switchSpectrumBuffers(AACD_Instance *inst) {
    const bool atHome = inst->spectrum[0] == inst->spectrumHome[0];
    for (int i = 0; i < kMaxChannels; ++i) {
        CConcealment &cc = inst->conceal[i];
        if (inst->frameOk) {
            inst->spectrum[i] = atHome ? cc.spectrumBuffer : inst->spectrumHome[i];
            cc.lastSpectrum = atHome ? inst->spectrumHome[i] : cc.spectrumBuffer;
        } else {
            cc.lastSpectrum = atHome ? cc.spectrumBuffer : inst->spectrumHome[i];
        }
    }
}

// The payloads of this block are held for the next call (none after a bad
// frame), and those held by the last call become the output frame's.
void rotateSbrPayloads(const AACD_SbrLink &link, int32_t frameOk) {
    if (!frameOk) link.payloads->count = 0;
    memCopy(link.newPayloads, link.payloads, sizeof(AACD_SbrPayloadBuffer));
    memCopy(link.payloads, link.heldPayloads, sizeof(AACD_SbrPayloadBuffer));
    memCopy(link.heldPayloads, link.newPayloads, sizeof(AACD_SbrPayloadBuffer));
}

// Sets outputPresent to the layout of the frame this call outputs: the map
// of the last completed call. Until a frame with channels has been decoded
// every buffer holds silence, which goes out in the current map's layout.
// Returns the number of output channels; `sampleRate` is set to the rate of
// the output frame (the current rate until a frame has been decoded).
int32_t takeOutputLayout(AACD_Instance *inst, int32_t currentRate, int32_t &sampleRate) {
    uint8_t current = 0;
    for (int i = 0; i < kMaxChannels; ++i)
        if (inst->channelMap->entries[i].present) current |= uint8_t(1u << i);
    const uint8_t output = inst->decodedLayoutSet ? inst->decodedLayout : current;
    int32_t count = 0;
    for (int i = 0; i < kMaxChannels; ++i) {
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
    memFill(inst->overlap[i], 0, kChannelBytes);
    inst->positionWindowShape[i][1] = 0;
    aacd::conceal::startChannel(&inst->conceal[i], inst->positionWindowSequence[p], inst->positionWindowShape[p][0],
                                frameOk);
}

// Where a frame call writes the values of its report: the report's own
// fields from aacd_decode_frame, the places an outside caller of
// AACD_decoder_frame names.
struct ReportFields {
    int32_t *sampleRate;
    int32_t *numChannels;
    int32_t *headerValue;
    int32_t *samplesPerChannel;
    int32_t *consumedBits;
};

// The arguments of one frame call.
struct FrameCall {
    int32_t *output;                  // interleaved output (SBR mode: link->timeSignal instead)
    const uint8_t *input;             // the raw_data_block
    const AACD_StreamHeader *header;
    AACD_SbrLink *link;               // used in SBR mode only
    int32_t sbrMode;
    ReportFields report;
};

// Words of a channel in the SBR time signal.
constexpr int32_t kSbrChannelWords = 2 * kFrameLines;

// Synthesis of the frame decoded in the previous call, channel by channel,
// in the layout it was decoded with (`present` channels). The previous shape
// is the one this channel was last synthesised with: a pair that switches
// between common and separate windows changes positions, and its channels
// may have used different shapes. False if the filterbank refused a channel.
bool synthesise(AACD_Instance *inst, const FrameCall &call, int32_t present) {
    const AACD_McInfo &map = *inst->channelMap;
    int32_t slot = 0;
    for (int i = 0; i < kMaxChannels; ++i) {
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
        int32_t *out = call.sbrMode ? call.link->timeSignal + kSbrChannelWords * i : call.output + slot;
        const int32_t stride = call.sbrMode ? 1 : present;
        uint8_t &previousShape = inst->positionWindowShape[i][1];
        if (inst->kernels->mdctInv(inst->spectrum[i], out, inst->overlap[i], sequence, shape, previousShape,
                                   stride, inst->pcmBitsInUse, inst->imdctTables) != 0)
            return false;
        previousShape = shape;
        sequence = keptSequence;
        shape = keptShape;
        ++slot;
    }
    return true;
}

int decodeFrame(AACD_Instance *inst, const FrameCall &call) {
    const ReportFields &out = call.report;
    *out.sampleRate = 0;
    *out.numChannels = 0;
    *out.headerValue = 0;
    *out.samplesPerChannel = 0;
    *out.consumedBits = 0;
    if (call.sbrMode) call.link->payloads->count = 0;
    inst->consumedBits = 0;

    int status = AACD_OK;
    bool inputRead = false;
    if (inst->frameOk) {
        status = AACD_decode_info(inst, call.header);
        if (status != AACD_OK) {
            inst->frameOk = 0;
        } else {
            const int64_t limit = inst->lengthCheck ? frameLengthBits(call.header) / 8 + 4 : -1;
            bitsStart(inst->bits, call.input, limit < 0 ? kUnbounded : uint32_t(limit));
            AACD_reset_mc_info(inst->channelMap, inst);
            inputRead = true;
            const LoopResult loop = elementLoop(inst, call.link, call.header, call.sbrMode);
            if (loop.abandon) return loop.status;
            status = loop.status;
        }
    }

    // End of frame.
    AACD_bs_byte_align(inst);
    int64_t consumed = inputRead ? int64_t(inst->bits.pos) : 0;
    inst->frameCount += 1;
    if (inst->lengthCheck && consumed > frameLengthBits(call.header)) {
        consumed = frameLengthBits(call.header);
        inst->frameOk = 0;
        // A block that overran its length is damage the caller must be able
        // to count, like every other concealed block.
        if (status == AACD_OK) status = AACD_ERR_FRAME_LENGTH;
    }
    inst->consumedBits = int32_t(consumed);
    *out.consumedBits = inst->consumedBits;

    if (!inst->frameOk) AACD_restore_mc_info(inst->channelMap, inst);
    switchSpectrumBuffers(inst);
    if (call.sbrMode) rotateSbrPayloads(*call.link, inst->frameOk);

    const int32_t sfIndex = inst->channelMap->samplingFrequencyIndex;
    const int32_t currentRate = (sfIndex >= 0 && sfIndex < kSampRateRows) ? inst->sampRateTable[sfIndex].sampleRate : 0;
    const int32_t present = takeOutputLayout(inst, currentRate, *out.sampleRate);
    *out.numChannels = present;
    *out.samplesPerChannel = kFrameLines;
    *out.headerValue = inst->headerValue;

    if (!synthesise(inst, call, present)) return AACD_ERR_SYNTHESIS;

    if (AACD_CheckEOF()) status = AACD_END_OF_STREAM;  // never: see the element loop
    if (inst->frameOk) AACD_restore_mc_info(inst->channelMap, inst);
    inst->frameOk = 1;
    return status;
}

} // namespace

extern "C" int AACD_decoder_frame(int32_t *output, AACD_FrameReport *report, int32_t *headerValue,
                                  int32_t *numChannels, int32_t *samplesPerChannel, int32_t *consumedBits,
                                  AACD_Instance *inst, AACD_SbrLink *link, const uint8_t *input, void *,
                                  const AACD_StreamHeader *header, int32_t sbrMode) {
    const ReportFields fields{&report->sampleRate, numChannels, headerValue, samplesPerChannel, consumedBits};
    return decodeFrame(inst, FrameCall{output, input, header, link, sbrMode, fields});
}

extern "C" int aacd_decode_frame(AACD_Setup *setup, AACD_FrameReport *report, int32_t *output, const uint8_t *input,
                                 void *) {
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
    const ReportFields fields{&report->sampleRate, &report->numChannels, &report->headerValue,
                              &report->samplesPerChannel, &report->consumedBits};
    const int status =
        decodeFrame(inst, FrameCall{output, input, setup->header, &setup->sbrLink, setup->sbrMode, fields});
    report->frameCount = inst->frameCount;
    return status;
}
