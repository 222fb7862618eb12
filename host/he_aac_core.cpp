// SPDX-License-Identifier: BSD-2-Clause
#include "host/he_aac_core.h"

#include <algorithm>

#include "common/aac_constants.h"
#include "sbr/payload_reader.h"

namespace host {

namespace {

// Decodes the AAC core call by call and, where the stream carries SBR, passes the core's time
// signal through the SBR decoder. Unless only the core is wanted, open() starts in Mode::Detecting
// with two cores fed the same input, one giving PCM and one in SBR mode. hold() keeps both results
// until decide() settles on one path, replays the held calls through it and drops the other core.
// After that each call adds one entry to outputs_, whose sample pointers last only until the next
// call reuses the buffers.
constexpr size_t kFrameSamples = 1024;
constexpr size_t kMaxChannels = 6;
constexpr int kSbrPcmBits = 24;  // the core's time signals in SBR mode

// Statuses after which a call's output is marked silent; with other non-zero statuses the samples
// are still handed out.
bool abandonedStatus(int status) {
    return status == AACD_ERR_MS_STEREO || status == AACD_ERR_IS_STEREO || status == AACD_ERR_DEINTERLEAVE ||
           status == AACD_ERR_SYNTHESIS;
}

} // namespace

HeAacCore::HeAacCore(const DecoderApi &api)
    : api_(api), core_(std::make_unique<DecoderInstance>(api)),
      psReader_(std::make_unique<aacd::sbr::SbrReaderState>()), psFrame_(std::make_unique<aacd::sbr::SbrFrame>()) {}

HeAacCore::~HeAacCore() = default;

// Only a lone single channel element is examined. The payload is parsed at twice the core rate
// (24000 gives 48000) with a reader state of its own that lasts across calls, and a hit stays set
// until open().
void HeAacCore::lookForPs(const AACD_SbrPayloadBuffer &payloads, int coreRate) {
    if (psFound_ || payloads.count != 1 || coreRate <= 0) return;
    const AACD_SbrPayload &p = payloads.entries[0];
    if (p.elementId != aacd::kElementSce) return;
    bool headerChanged = false;
    if (aacd::sbr::readSbrPayload(p, 1, 2 * coreRate, *psReader_, *psFrame_, headerChanged) ==
            aacd::sbr::PayloadResult::kOk &&
        psFrame_->psBits > 0)
        psFound_ = true;
}

bool HeAacCore::open(int pcmBits, bool coreOnly, bool signalled, bool ps, int rateOverride, int32_t sbrCpuPath,
                     std::string &error) {
    pcmBits_ = pcmBits;
    sbrCpuPath_ = sbrCpuPath;
    rateOverride_ = rateOverride;
    calls_ = 0;
    sbrFound_ = signalled;
    psFound_ = ps;
    psChannel_ = false;
    callBad_ = outputBad_ = sbrCallBad_ = sbrOutputBad_ = false;
    sbrMask_ = 0;
    sbrRate_ = 0;
    coreRate_ = 0;
    layoutWarned_ = false;
    held_.clear();
    outputs_.clear();
    error_.clear();
    aacd::sbr::resetReader(*psReader_);
    coreOutput_.assign(kFrameSamples * kMaxChannels, 0);
    // After a stream that ended in Mode::Sbr, core_ is the SBR-mode instance that decide() swapped
    // in, so it is replaced by a fresh one.
    if (!core_ || core_->link() != nullptr) core_ = std::make_unique<DecoderInstance>(api_);
    if (!core_->open(pcmBits, error)) return false;
    sbrCore_.reset();
    mode_ = Mode::Core;
    if (coreOnly) return true;
    sbrCore_ = std::make_unique<DecoderInstance>(api_);
    unusedOutput_.assign(kFrameSamples * kMaxChannels, 0);
    if (!sbrCore_->open(kSbrPcmBits, error, true)) return false;
    mode_ = Mode::Detecting;
    return true;
}

// Hands out the next buffer of this call, adding one only when all are in use; call() resets the
// count, so buffers are recycled.
std::vector<int32_t> &HeAacCore::buffer() {
    if (buffersUsed_ == buffers_.size()) buffers_.emplace_back(SBRD_FRAME_SAMPLES * kMaxChannels);
    return buffers_[buffersUsed_++];
}

FrameFormat HeAacCore::coreFormat(int headerRate) const {
    FrameFormat format;
    // The override wins over the header's rate, and the decoder's own report is the last resort.
    format.sampleRate = rateOverride_ ? rateOverride_ : headerRate > 0 ? headerRate : core_->report().sampleRate;
    format.numChannels = std::min(core_->report().numChannels, static_cast<int>(kMaxChannels));
    format.presentMask = core_->presentMask();
    return format;
}

int HeAacCore::decode(const uint8_t *input, bool lost, uint64_t tag, int headerRate, bool dropped) {
    return call(input, lost, tag, headerRate, dropped);
}

int HeAacCore::finish(uint64_t tag, int headerRate, bool dropped) {
    static const uint8_t kNothing[kBlockPadBytes] = {};
    if (calls_ == 0) {
        outputs_.clear();
        return AACD_OK;
    }
    // Output runs one call behind input, so an extra call flagged lost brings out the last frame.
    // The zero bytes satisfy the decoder's read past the block's end.
    const int status = call(kNothing, true, tag, headerRate, dropped);
    // A short stream can end before detection settles; its held calls must still come out.
    if (mode_ == Mode::Detecting) decide();
    return status;
}

int HeAacCore::call(const uint8_t *input, bool lost, uint64_t tag, int headerRate, bool dropped) {
    outputs_.clear();
    buffersUsed_ = 0;
    // This call outputs the previous block, so its damage flag is the one saved last time and must
    // be read before callBad_ is overwritten: if block 5 is lost, call 6 has the bad output.
    outputBad_ = callBad_;
    const int status = core_->decode(input, lost, coreOutput_.data());
    callBad_ = lost || status != 0;
    if (mode_ == Mode::Detecting) {
        // Both cores need the same header record to decode the block alike.
        sbrCore_->header() = core_->header();
        sbrOutputBad_ = sbrCallBad_;
        sbrStatus_ = sbrCore_->decode(input, lost, unusedOutput_.data());
        sbrCallBad_ = lost || sbrStatus_ != 0;
        // The library captures SBR payloads (types 13 and 14) only.
        if (sbrCore_->link()->payloads().count > 0) sbrFound_ = true;
        lookForPs(sbrCore_->link()->payloads(), sbrCore_->report().sampleRate);
    }
    // The first call outputs nothing of the stream.
    if (calls_++ == 0) return status;
    if (coreRate_ == 0 && core_->report().sampleRate > 0) coreRate_ = core_->report().sampleRate;
    switch (mode_) {
    case Mode::Detecting:
        hold(status, tag, headerRate, dropped);
        break;
    case Mode::Sbr:
        emitSbr(abandonedStatus(status), outputBad_, core_->presentMask(), core_->report().sampleRate,
                core_->link()->payloads(), core_->link()->timeSignal(), tag, dropped);
        break;
    case Mode::Core: {
        CoreOutput out;
        out.tag = tag;
        out.dropped = dropped;
        out.silent = abandonedStatus(status);
        out.format = coreFormat(headerRate);
        out.samples = coreOutput_.data();
        outputs_.push_back(out);
        break;
    }
    }
    return status;
}

// Stores what either path would need, by copy, because the next call overwrites the core's output
// and link buffers.
void HeAacCore::hold(int status, uint64_t tag, int headerRate, bool dropped) {
    HeldCall c;
    c.abandoned = abandonedStatus(status);
    c.format = coreFormat(headerRate);
    c.pcm = coreOutput_;
    c.tag = tag;
    c.dropped = dropped;
    c.sbrAbandoned = abandonedStatus(sbrStatus_);
    c.sbrBad = sbrOutputBad_;
    c.sbrMask = sbrCore_->presentMask();
    c.sbrRate = sbrCore_->report().sampleRate;
    c.payloads = sbrCore_->link()->payloads();
    c.timeSignal.assign(sbrCore_->link()->timeSignal(), sbrCore_->link()->timeSignal() + SbrLinkBuffers::kTimeWords);
    held_.push_back(std::move(c));
    // A single channel element may still show parametric stereo later; any
    // other layout is settled by its first payloads.
    const bool settled = sbrFound_ && (psFound_ || held_.back().sbrMask != (1u << kCentreIndex));
    // Mono with SBR but no parametric stereo yet, like a stream with no SBR so far, goes on being
    // held; kDetectCalls bounds the delay and the memory.
    if (settled || held_.size() >= kDetectCalls) decide();
}

// Fails in two ways that callers tell apart by error_: an unsupported layout only fills `why`,
// while a decoder that will not open sets error_. The current mask and rate change only on
// success.
bool HeAacCore::setUpSbr(uint32_t mask, int rate, std::string &why) {
    SbrLayout layout;
    if (!sbrLayoutOf(mask, rate, pcmBits_, psFound_, layout, why)) return false;
    if (!sbr_.open(layout.config, sbrCpuPath_, error_)) return false;
    sbrMask_ = mask;
    sbrRate_ = rate;
    sbrOutputMask_ = layout.outputMask;
    psChannel_ = layout.config.psChannel >= 0;
    return true;
}

void HeAacCore::decide() {
    const std::vector<HeldCall> held = std::move(held_);
    held_.clear();
    uint32_t mask = 0;
    int rate = 0;
    // Calls without channels say nothing about the layout, so masks 0, 0, 6 settle on 6 (L and R).
    for (const HeldCall &c : held)
        if (c.sbrMask != 0 && mask == 0) {
            mask = c.sbrMask;
            rate = c.sbrRate;
        }
    bool useSbr = sbrFound_ && mask != 0;
    if (useSbr) {
        std::string why;
        if (!setUpSbr(mask, rate, why)) {
            if (error_.empty())
                warnings_.push_back("the stream carries SBR (HE-AAC) in " + why + ": decoding only its AAC LC core, at " +
                                    std::to_string(rate) + " Hz without the high band");
            useSbr = false;
        }
    }
    if (!useSbr) {
        mode_ = Mode::Core;
        sbrCore_.reset();
        for (const HeldCall &c : held) {
            CoreOutput out;
            out.tag = c.tag;
            out.dropped = c.dropped;
            out.silent = c.abandoned;
            out.format = c.format;
            // The samples are copied because `held` is destroyed on return while outputs_ still
            // points at them.
            std::vector<int32_t> &b = buffer();
            b = c.pcm;
            out.samples = b.data();
            outputs_.push_back(out);
        }
        return;
    }
    mode_ = Mode::Sbr;
    // The SBR-mode core has decoded every call since open(), so it can take over without a gap;
    // its own damage flag must come along for the next output.
    core_.swap(sbrCore_);
    sbrCore_.reset();
    callBad_ = sbrCallBad_;
    coreRate_ = rate;
    for (const HeldCall &c : held)
        emitSbr(c.sbrAbandoned, c.sbrBad, c.sbrMask, c.sbrRate, c.payloads, c.timeSignal.data(), c.tag, c.dropped);
}

void HeAacCore::emitSbr(bool abandoned, bool bad, uint32_t mask, int rate, const AACD_SbrPayloadBuffer &payloads,
                        const int32_t *timeSignal, uint64_t tag, bool dropped) {
    CoreOutput out;
    out.tag = tag;
    out.dropped = dropped;
    // Silence is the default and only a fully successful call clears it. Every exit still pushes
    // one output, so tags stay in step with the calls.
    out.silent = true;
    if (mask != 0 && (mask != sbrMask_ || rate != sbrRate_)) {
        // The core's layout or rate changed: the SBR decoder starts anew.
        std::string why;
        if (!setUpSbr(mask, rate, why)) {
            if (!layoutWarned_ && error_.empty())
                warnings_.push_back("the core changes to " + why + ", which SBR does not extend: written as silence");
            layoutWarned_ = true;
            // A zero mask disables SBR output but differs from any present layout, so setup is
            // tried again on each later call with channels and sound returns once the layout fits.
            // The warning is given once.
            sbrMask_ = 0;
            outputs_.push_back(out);
            return;
        }
    }
    if (mask == 0 || sbrMask_ == 0) {
        outputs_.push_back(out);
        return;
    }
    std::vector<int32_t> &b = buffer();
    // Runs even for an abandoned call, flagged bad, so the SBR decoder does not skip a frame; the
    // result is then left out.
    const int status = sbr_.decode(payloads, timeSignal, bad || abandoned, b.data());
    if (status != SBRD_OK) {
        // The first error is kept, as later ones may only follow from it.
        if (error_.empty()) error_ = "the SBR decoder failed with status " + std::to_string(status);
        outputs_.push_back(out);
        return;
    }
    if (!abandoned) {
        out.silent = false;
        out.samples = b.data();
        out.format.sampleRate = sbr_.report().sampleRate;
        out.format.numChannels = sbr_.report().numChannels;
        out.format.presentMask = sbrOutputMask_;
        out.format.frameSamples = SBRD_FRAME_SAMPLES;
    }
    outputs_.push_back(out);
}

} // namespace host
