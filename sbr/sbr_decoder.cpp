// SPDX-License-Identifier: BSD-2-Clause
#include "sbr/sbr_decoder.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "decoder/cpu_paths.h"
#include "sbr/hf_adjustment.h"
#include "sbr/hf_generation.h"
#include "sbr/payload_reader.h"
#include "sbr/ps_decoder.h"
#include "sbr/qmf.h"
#include "sbr/sbr_kernels.h"

using namespace aacd;
using namespace aacd::sbr;

namespace {

constexpr int kMaxChannels = 6;
constexpr int kTimeSignalStride = 2048;      // words between the core channels of AACD_SbrLink.timeSignal
constexpr int32_t kElementIdSce = 0;         // single channel element
constexpr int32_t kElementIdCpe = 1;         // channel pair element
constexpr int kConcealFadeDb3 = 1;           // envelope fade per lost frame, in 3 dB steps
constexpr int kConcealFloorDb3 = -24;        // the fade stops 72 dB under an envelope value of 0
constexpr int kRowsKept = kBufferRows - kQmfSlots;  // rows moved to the front after each frame

// One channel of an element: its banks and its QMF buffer with the stages' state.
struct ChannelState {
    QmfAnalysisState analysis;
    QmfSynthesisState synthesis;
    int32_t re[kBufferRows][kQmfBands];
    int32_t im[kBufferRows][kQmfBands];
    HfGenState gen;
    HfAdjState adj;
    int32_t coveredRows;  // rows 0..coveredRows-1 hold the previous frame's high band
};

struct ElementState {
    SbrReaderState reader;
    SbrFrame last;         // the data the previous frame used (read or concealed)
    uint8_t haveLast;      // last holds a frame of the header in force
    uint8_t lostRun;       // frames concealed in a row
    uint8_t firstChannel;  // its channels' index in the channel states
};

// Parametric stereo of a single channel element: its state and the right
// channel's rows and synthesis bank.
struct PsBlock {
    PsState ps;
    QmfSynthesisState synthesis;
    int32_t re[kQmfSlots][kQmfBands];
    int32_t im[kQmfSlots][kQmfBands];
};

constexpr size_t alignUp(size_t v) { return (v + SBRD_MEMORY_ALIGN - 1) / SBRD_MEMORY_ALIGN * SBRD_MEMORY_ALIGN; }

} // namespace

// The record, then the channel states of every element, then the PS block
// when parametric stereo is decoded.
struct SBRD_Decoder {
    SBRD_Config config;
    int32_t path;
    const SbrKernelTable *kernels;
    int32_t outputRate;
    int32_t outputMask;    // output slots some element channel writes
    int32_t numChannels;   // channel states that follow the record
    ElementState el[SBRD_MAX_ELEMENTS];
};

namespace {

int totalChannels(const SBRD_Config &c) {
    int n = 0;
    for (int e = 0; e < c.numElements; ++e) n += c.elementChannels[e];
    return n;
}

size_t channelsOffset() { return alignUp(sizeof(SBRD_Decoder)); }
size_t psOffset(const SBRD_Config &c) { return channelsOffset() + alignUp(sizeof(ChannelState) * totalChannels(c)); }
size_t decoderBytes(const SBRD_Config &c) { return psOffset(c) + (c.psChannel >= 0 ? alignUp(sizeof(PsBlock)) : 0); }

ChannelState *channelStates(SBRD_Decoder *d) {
    return reinterpret_cast<ChannelState *>(reinterpret_cast<uint8_t *>(d) + channelsOffset());
}
PsBlock *psBlock(SBRD_Decoder *d) {
    return d->config.psChannel >= 0 ? reinterpret_cast<PsBlock *>(reinterpret_cast<uint8_t *>(d) + psOffset(d->config))
                                    : nullptr;
}

bool configValid(const SBRD_Config &c) {
    if (c.coreSampleRate < 8000 || c.coreSampleRate > 48000) return false;
    if (c.numElements < 1 || c.numElements > SBRD_MAX_ELEMENTS) return false;
    if (c.numOutChannels < 1 || c.numOutChannels > kMaxChannels) return false;
    if (c.pcmBits != 16 && c.pcmBits != 24) return false;
    int used = 0;
    for (int e = 0; e < c.numElements; ++e) {
        if (c.elementChannels[e] != 1 && c.elementChannels[e] != 2) return false;
        for (int i = 0; i < c.elementChannels[e]; ++i) {
            if (c.coreChannel[e][i] < 0 || c.coreChannel[e][i] >= kMaxChannels) return false;
            const int32_t o = c.outChannel[e][i];
            if (o < 0 || o >= c.numOutChannels || (used & (1 << o))) return false;
            used |= 1 << o;
        }
    }
    if (c.psChannel >= 0) {
        if (c.psChannel >= c.numOutChannels || (used & (1 << c.psChannel))) return false;
        if (c.numElements != 1 || c.elementChannels[0] != 1) return false;
    }
    return true;
}

void resetChannelStages(ChannelState &c) {
    resetHfGen(c.gen);
    resetHfAdj(c.adj);
}

void resetElement(ElementState &e, ChannelState *channels, int count) {
    resetReader(e.reader);
    e.haveLast = 0;
    e.lostRun = 0;
    for (int i = 0; i < count; ++i) {
        ChannelState &c = channels[i];
        resetAnalysis(c.analysis);
        resetSynthesis(c.synthesis);
        std::memset(c.re, 0, sizeof c.re);
        std::memset(c.im, 0, sizeof c.im);
        resetChannelStages(c);
        c.coveredRows = kHfAdjDelay;
    }
}

int16_t fadeValue(int32_t v, int step, int floor) {
    int32_t f = v - step;
    if (f < floor) f = v < floor ? v : floor;  // values already below the floor stay where they are
    return static_cast<int16_t>(f);
}

// The previous frame's data continued over one more frame, as a FIXFIX frame
// from the previous end border with its last envelope and noise floor, the
// envelope faded one step per lost frame. The delta history then refers to
// what was used.
void concealFrame(ElementState &e, int channels) {
    SbrFrame &f = e.last;
    ++e.lostRun;
    for (int c = 0; c < channels; ++c) {
        SbrChannelFrame &ch = f.ch[c];
        SbrGrid &g = ch.grid;
        const int lastEnv = g.numEnvelopes - 1, lastNoise = g.numNoiseEnvelopes - 1;
        const int start = g.borders[g.numEnvelopes] > kTimeSlots ? g.borders[g.numEnvelopes] - kTimeSlots : 0;
        const int a = g.ampRes ? 1 : 2;
        const bool fade = c == 0 || !f.coupling;  // a balance channel keeps its values
        for (int i = 0; i < kMaxBands; ++i)
            ch.envelope[0][i] = fade ? fadeValue(ch.envelope[lastEnv][i], kConcealFadeDb3 * a, kConcealFloorDb3 * a)
                                     : ch.envelope[lastEnv][i];
        for (int i = 0; i < kMaxNoiseBands; ++i) ch.noise[0][i] = ch.noise[lastNoise][i];
        g.freqRes[0] = g.freqRes[lastEnv];
        g.frameClass = kFixFix;
        g.numEnvelopes = 1;
        g.numNoiseEnvelopes = 1;
        g.borders[0] = static_cast<uint8_t>(start);
        g.borders[1] = kTimeSlots;
        g.noiseBorders[0] = static_cast<uint8_t>(start);
        g.noiseBorders[1] = kTimeSlots;
        g.transientEnvelope = -1;
        ch.addHarmonicFlag = 0;
        SbrDeltaHistory &h = e.reader.history[c];
        const int n = e.reader.tables.numBands[g.freqRes[0] ? 1 : 0];
        for (int i = 0; i < kMaxBands; ++i) h.envelope[i] = i < n ? ch.envelope[0][i] : 0;
        h.freqRes = g.freqRes[0];
        for (int i = 0; i < kMaxNoiseBands; ++i) h.noise[i] = ch.noise[0][i];
        h.valid = 1;
    }
    f.psBits = 0;
}

// The frame's grid fits the buffer: borders ascending, the last within the look-ahead rows.
bool gridFits(const SbrGrid &g) {
    if (g.numEnvelopes < 1 || g.numEnvelopes > kMaxEnvelopes) return false;
    if (g.numNoiseEnvelopes < 1 || g.numNoiseEnvelopes > kMaxNoiseEnvelopes) return false;
    for (int l = 0; l < g.numEnvelopes; ++l)
        if (g.borders[l] >= g.borders[l + 1]) return false;
    return g.borders[0] <= kRowsKept / 2 && 2 * g.borders[g.numEnvelopes] + kHfAdjDelay <= kBufferRows &&
           g.borders[g.numEnvelopes] >= kTimeSlots;
}

void decodeHighBand(ChannelState &c, const SbrReaderState &reader, const SbrFrame &frame, int ch,
                    const SbrKernelTable &kernels) {
    const SbrChannelFrame &data = frame.ch[ch];
    const SbrFreqTables &t = reader.tables;
    const SbrGrid &g = data.grid;
    const int first = 2 * g.borders[0] + kHfAdjDelay;
    const int end = 2 * g.borders[g.numEnvelopes] + kHfAdjDelay;
    // Rows neither the previous frame nor this one covers get no high band.
    for (int r = c.coveredRows; r < first; ++r) {
        for (int k = t.kx; k < kQmfBands; ++k) c.re[r][k] = c.im[r][k] = 0;
    }
    // Bands from k2 up that the analysis wrote are outside the SBR range.
    for (int r = first; r < end; ++r) {
        for (int k = t.k2; k < kAnalysisBands; ++k) c.re[r][k] = c.im[r][k] = 0;
    }
    generateHighBand(c.re, c.im, t, data.invfMode, c.gen, first, end, kernels);
    DequantisedFrame values;
    dequantiseFrame(frame, ch, t, values);
    adjustHighBand(c.re, c.im, t, reader.header, data, values, noiseTableV(), c.adj, kernels);
    c.coveredRows = end - kQmfSlots;
}

} // namespace

namespace aacd::sbr {

bool sbrdSelectCpuPath(SBRD_Decoder *decoder, int32_t path) {
    if (!decoder || !cpuRunsPath(path) || !sbrKernelTable(path)) return false;
    decoder->path = path;
    decoder->kernels = sbrKernelTable(path);
    return true;
}

int32_t sbrdCpuPath(const SBRD_Decoder *decoder) { return decoder ? decoder->path : -1; }

} // namespace aacd::sbr

extern "C" {

AACD_API int32_t sbrd_query_mem(const SBRD_Config *config, uint32_t *bytes) {
    if (!config || !bytes) return SBRD_ERR_ARGUMENT;
    if (!configValid(*config)) return SBRD_ERR_CONFIG;
    *bytes = static_cast<uint32_t>(decoderBytes(*config));
    return SBRD_OK;
}

AACD_API int32_t sbrd_init(const SBRD_Config *config, void *memory, uint32_t bytes, SBRD_Decoder **decoder) {
    if (!config || !memory || !decoder) return SBRD_ERR_ARGUMENT;
    if (!configValid(*config)) return SBRD_ERR_CONFIG;
    if (bytes < decoderBytes(*config) || reinterpret_cast<uintptr_t>(memory) % SBRD_MEMORY_ALIGN)
        return SBRD_ERR_ARGUMENT;
    SBRD_Decoder *d = static_cast<SBRD_Decoder *>(memory);
    std::memset(memory, 0, decoderBytes(*config));
    d->config = *config;
    d->path = fastestCpuPath();
    d->kernels = sbrKernelTable(d->path);
    if (!d->kernels) {
        d->path = kPathPlain;
        d->kernels = sbrKernelTable(kPathPlain);
    }
    d->outputRate = 2 * config->coreSampleRate;
    d->outputMask = 0;
    d->numChannels = totalChannels(*config);
    int first = 0;
    for (int e = 0; e < config->numElements; ++e) {
        d->el[e].firstChannel = static_cast<uint8_t>(first);
        resetElement(d->el[e], channelStates(d) + first, config->elementChannels[e]);
        first += config->elementChannels[e];
        for (int i = 0; i < config->elementChannels[e]; ++i) d->outputMask |= 1 << config->outChannel[e][i];
    }
    if (PsBlock *ps = psBlock(d)) {
        d->outputMask |= 1 << config->psChannel;
        resetPs(ps->ps);
        resetSynthesis(ps->synthesis);
    }
    *decoder = d;
    return SBRD_OK;
}

AACD_API int32_t sbrd_decode_frame(SBRD_Decoder *decoder, const AACD_SbrPayloadBuffer *payloads,
                                   const int32_t *timeSignal, int32_t coreFrameBad, int32_t *out,
                                   SBRD_FrameReport *report) {
    if (!decoder || !timeSignal || !out || !report || (!payloads && !coreFrameBad)) return SBRD_ERR_ARGUMENT;
    const SBRD_Config &cfg = decoder->config;
    const int stride = cfg.numOutChannels;
    int32_t flags = 0;
    for (int o = 0; o < stride; ++o) {
        if (decoder->outputMask & (1 << o)) continue;
        for (int n = 0; n < SBRD_FRAME_SAMPLES; ++n) out[n * stride + o] = 0;
    }
    const int count = payloads ? (payloads->count < 0 ? 0 : payloads->count) : 0;
    for (int e = 0; e < cfg.numElements; ++e) {
        ElementState &el = decoder->el[e];
        ChannelState *chs = channelStates(decoder) + el.firstChannel;
        const int channels = cfg.elementChannels[e];
        // The element's payload: the entries follow the elements' order.
        const AACD_SbrPayload *payload = nullptr;
        if (!coreFrameBad && e < count && e < SBRD_MAX_ELEMENTS) {
            const AACD_SbrPayload &p = payloads->entries[e];
            if (p.elementId == (channels == 2 ? kElementIdCpe : kElementIdSce)) payload = &p;
        }
        SbrFrame frame;
        bool headerChanged = false;
        PayloadResult result = PayloadResult::kDamaged;
        if (payload) result = readSbrPayload(*payload, channels, decoder->outputRate, el.reader, frame, headerChanged);
        if (result == PayloadResult::kOk) {
            for (int c = 0; c < channels; ++c)
                if (!gridFits(frame.ch[c].grid)) result = PayloadResult::kDamaged;
        }
        bool highBand = false, concealedNow = false;
        if (result == PayloadResult::kOk) {
            if (headerChanged) {
                for (int c = 0; c < channels; ++c) resetChannelStages(chs[c]);
            }
            el.last = frame;
            el.haveLast = 1;
            el.lostRun = 0;
            highBand = true;
        } else if (result == PayloadResult::kDamaged || !payload) {
            flags |= SBRD_FLAG_CONCEALED;
            if (el.reader.haveHeader && el.haveLast) {
                concealFrame(el, channels);
                highBand = concealedNow = true;
            }
        }
        if (!highBand) flags |= SBRD_FLAG_NO_HEADER;

        for (int c = 0; c < channels; ++c) {
            ChannelState &ch = chs[c];
            // Rows from kHfGenDelay on take this frame's analysis; the high bands start empty.
            for (int r = kRowsKept; r < kBufferRows; ++r) {
                for (int k = kAnalysisBands; k < kQmfBands; ++k) ch.re[r][k] = ch.im[r][k] = 0;
            }
            qmfAnalysis(ch.analysis, timeSignal + kTimeSignalStride * cfg.coreChannel[e][c], kQmfSlots,
                        ch.re + kRowsKept, ch.im + kRowsKept, *decoder->kernels);
            if (highBand) {
                decodeHighBand(ch, el.reader, el.last, c, *decoder->kernels);
            } else {
                // The core alone: nothing from the band the core's analysis reaches up.
                ch.coveredRows = kHfAdjDelay;
            }
            int32_t *dst = out + cfg.outChannel[e][c];
            PsBlock *ps = channels == 1 ? psBlock(decoder) : nullptr;
            int32_t keptRe[kHfAdjDelay][kQmfBands], keptIm[kHfAdjDelay][kQmfBands];
            if (ps) {
                // PS writes the left channel over the rows; the two that the next frame keeps are saved.
                std::memcpy(keptRe, ch.re[kQmfSlots], sizeof keptRe);
                std::memcpy(keptIm, ch.im[kQmfSlots], sizeof keptIm);
                if (highBand && el.last.psBits != 0 && !concealedNow) {
                    readPsData(el.last.psData, el.last.psBitOffset, el.last.psBits, ps->ps);
                }
                if (ps->ps.haveData) flags |= SBRD_FLAG_PS;
                applyPs(ps->ps, ch.re + kHfAdjDelay, ch.im + kHfAdjDelay, ps->re, ps->im, *decoder->kernels);
                qmfSynthesis(ps->synthesis, ps->re, ps->im, kQmfSlots, out + cfg.psChannel, stride, cfg.pcmBits,
                             *decoder->kernels);
            }
            qmfSynthesis(ch.synthesis, ch.re + kHfAdjDelay, ch.im + kHfAdjDelay, kQmfSlots, dst, stride, cfg.pcmBits,
                         *decoder->kernels);
            if (ps) {
                std::memcpy(ch.re[kQmfSlots], keptRe, sizeof keptRe);
                std::memcpy(ch.im[kQmfSlots], keptIm, sizeof keptIm);
            }
            std::memmove(ch.re, ch.re + kQmfSlots, sizeof(ch.re[0]) * kRowsKept);
            std::memmove(ch.im, ch.im + kQmfSlots, sizeof(ch.im[0]) * kRowsKept);
        }
    }
    report->sampleRate = decoder->outputRate;
    report->numChannels = stride;
    report->samplesPerChannel = SBRD_FRAME_SAMPLES;
    report->flags = flags;
    return SBRD_OK;
}

} // extern "C"
