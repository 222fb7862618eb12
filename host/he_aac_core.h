// SPDX-License-Identifier: BSD-2-Clause
// The AAC core, with the SBR decoder behind it when the stream has SBR: one
// frame call in, the output frames it completes out. Used by aacdec's
// session and by the GStreamer element.
//
// SBR is found from the configuration (explicit signalling) or from the
// frames: while it is looked for, a second core in SBR mode decodes the
// same frames alongside the plain one, and the calls' outputs are held.
// Once SBR payloads show up (and, for a single channel element, parametric
// stereo too, or the first frames pass without it) the SBR-mode core goes on
// alone and the held calls come out through the SBR decoder; if none show up
// in the first frames, the plain core goes on and its held frames come out
// as they were, so that a stream without SBR keeps every output bit.
#ifndef AACD_HOST_HE_AAC_CORE_H
#define AACD_HOST_HE_AAC_CORE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aacd.h"
#include "host/decode_session.h"
#include "host/decoder_instance.h"
#include "host/output_assembler.h"
#include "host/sbr_stage.h"

namespace aacd::sbr {
struct SbrReaderState;
struct SbrFrame;
}

namespace host {

// One output frame of a call.
struct CoreOutput {
    bool silent = false;              // not produced (an abandoned call, no channels): silence
    FrameFormat format;               // when not silent
    const int32_t *samples = nullptr; // format.frameSamples x format.numChannels words, valid until the next call
    uint64_t tag = 0;                 // what the caller gave for the frame (e.g. its input offset)
    bool dropped = false;             // and its flag: the frame was dropped on request
};

class HeAacCore {
public:
    // Calls looked at for SBR payloads before the plain core is kept (an
    // encoder sends SBR data in every frame; the rest covers lost first frames).
    static constexpr uint32_t kDetectCalls = 8;

    explicit HeAacCore(const DecoderApi &api);
    ~HeAacCore();

    // `coreOnly`: never SBR. `signalled`, `ps`: the configuration says SBR,
    // and parametric stereo. `rateOverride`: the rate of the core's frames
    // when the decoder's table rate is not the stream's (0: none).
    // `sbrCpuPath`: the SBR decoder's kernel path, -1 for the fastest.
    bool open(int pcmBits, bool coreOnly, bool signalled, bool ps, int rateOverride, int32_t sbrCpuPath,
              std::string &error);

    // The header record of the next call.
    AACD_StreamHeader &header() { return core_->header(); }
    // One frame call. `tag` and `headerRate` belong to the frame this call
    // outputs (the one before the call's own: the library is one frame late);
    // headerRate 0 when the input gives none.
    int decode(const uint8_t *input, bool lost, uint64_t tag, int headerRate, bool dropped = false);
    // The last call of a stream (a lost frame) that brings out its last frame;
    // decides about SBR if the stream was too short to.
    int finish(uint64_t tag, int headerRate, bool dropped = false);
    // The frames the last call completed, in order (none, one, or the held ones).
    const std::vector<CoreOutput> &outputs() const { return outputs_; }

    // The core's report of the last call (consumed bits, status details).
    const AACD_FrameReport &report() const { return core_->report(); }
    bool sbr() const { return mode_ == Mode::Sbr; }
    bool deciding() const { return mode_ == Mode::Detecting; }
    bool ps() const { return sbr() && psChannel_; }
    bool sbrFound() const { return sbrFound_; }
    int coreRate() const { return coreRate_; }
    // Warnings to show once each; taken by the caller.
    std::vector<std::string> takeWarnings() { return std::move(warnings_); }
    // A failure of the SBR decoder's set-up (empty if none).
    const std::string &error() const { return error_; }

private:
    enum class Mode { Core, Detecting, Sbr };

    struct HeldCall {
        bool abandoned = false;
        FrameFormat format;
        std::vector<int32_t> pcm;
        uint64_t tag = 0;
        bool dropped = false;
        bool sbrAbandoned = false;
        bool sbrBad = false;
        uint32_t sbrMask = 0;
        int sbrRate = 0;
        AACD_SbrPayloadBuffer payloads{};
        std::vector<int32_t> timeSignal;
    };

    int call(const uint8_t *input, bool lost, uint64_t tag, int headerRate, bool dropped);
    FrameFormat coreFormat(int headerRate) const;
    void hold(int status, uint64_t tag, int headerRate, bool dropped);
    void decide();
    void emitSbr(bool abandoned, bool bad, uint32_t mask, int rate, const AACD_SbrPayloadBuffer &payloads,
                 const int32_t *timeSignal, uint64_t tag, bool dropped);
    bool setUpSbr(uint32_t mask, int rate, std::string &why);
    std::vector<int32_t> &buffer();
    void lookForPs(const AACD_SbrPayloadBuffer &payloads, int coreRate);

    const DecoderApi &api_;
    std::unique_ptr<DecoderInstance> core_;     // the core whose output goes out (plain while detecting)
    std::unique_ptr<DecoderInstance> sbrCore_;  // the core in SBR mode while detecting
    SbrStage sbr_;
    Mode mode_ = Mode::Core;
    int pcmBits_ = 16;
    int rateOverride_ = 0;
    int32_t sbrCpuPath_ = -1;
    uint32_t calls_ = 0;
    bool sbrFound_ = false;
    bool psFound_ = false;        // parametric stereo signalled: a mono core goes out as stereo
    bool psChannel_ = false;      // and the SBR decoder makes it
    bool callBad_ = false;        // the last call's frame was lost or damaged
    bool outputBad_ = false;      // the frame the last call output was
    bool sbrCallBad_ = false;     // the same for the SBR-mode core while detecting
    bool sbrOutputBad_ = false;
    int sbrStatus_ = 0;
    uint32_t sbrMask_ = 0;        // core layout and rate the SBR decoder is set up for
    int sbrRate_ = 0;
    uint32_t sbrOutputMask_ = 0;  // decoder channel indices of its output
    int coreRate_ = 0;
    bool layoutWarned_ = false;
    std::vector<HeldCall> held_;
    std::vector<CoreOutput> outputs_;
    std::vector<std::vector<int32_t>> buffers_;  // sample storage of this call's outputs
    size_t buffersUsed_ = 0;
    std::vector<int32_t> coreOutput_;
    std::vector<int32_t> unusedOutput_;          // the SBR-mode core's output pointer (not written)
    std::vector<std::string> warnings_;
    std::string error_;
    // Reads the single channel element's payloads while detecting: parametric
    // stereo shows only inside them (the extended data of sbr_data).
    std::unique_ptr<aacd::sbr::SbrReaderState> psReader_;
    std::unique_ptr<aacd::sbr::SbrFrame> psFrame_;
};

} // namespace host

#endif
