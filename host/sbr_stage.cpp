// SPDX-License-Identifier: BSD-2-Clause
#include "host/sbr_stage.h"

#include "sbr/sbr_decoder.h"

namespace host {

// Connects an AAC core to the SBR decoder that runs after it. attach() gives the core raw pointers
// into this object, so the buffers must outlive the core's use of them, and setup.instance must be
// set beforehand. sbrLayoutOf() turns a channel mask into a decoder configuration, open() creates
// a decoder from such a configuration, and decode() passes it the payloads and time signals held
// in the link.
void SbrLinkBuffers::attach(AACD_Setup &setup) {
    setup.sbrLink.decoder = setup.instance;
    setup.sbrLink.payloads = &payloads_;
    setup.sbrLink.timeSignal = time_.data();
    setup.sbrLink.newPayloads = &new_;
    setup.sbrLink.heldPayloads = &held_;
    setup.sbrMode = 1;
}

bool sbrLayoutOf(uint32_t presentMask, int coreSampleRate, int pcmBits, bool ps, SbrLayout &layout, std::string &why) {
    constexpr uint32_t kCentre = 1u << kCentreIndex;
    constexpr uint32_t kPair = (1u << kLeftIndex) | (1u << kRightIndex);
    layout = SbrLayout{};
    SBRD_Config &c = layout.config;
    c.coreSampleRate = coreSampleRate;
    c.pcmBits = pcmBits;
    c.psChannel = -1;
    if (presentMask != kCentre && presentMask != kPair && presentMask != (kCentre | kPair)) {
        why = (presentMask & (1u << kLfeIndex)) != 0 || (presentMask & ~(kCentre | kPair)) != 0
                  ? "more than two SBR elements (or an LFE channel)"
                  : "a channel layout without a centre or front pair element";
        return false;
    }
    // Elements in stream order: the centre's single channel element first.
    int slot = 0;
    if (presentMask & kCentre) {
        const int e = c.numElements++;
        c.elementChannels[e] = 1;
        c.coreChannel[e][0] = kCentreIndex;
        c.outChannel[e][0] = slot++;
    }
    // Slots continue after the centre: with both elements present, the centre takes output 0 and
    // the pair outputs 1 and 2.
    if (presentMask & kPair) {
        const int e = c.numElements++;
        c.elementChannels[e] = 2;
        c.coreChannel[e][0] = kLeftIndex;
        c.coreChannel[e][1] = kRightIndex;
        c.outChannel[e][0] = slot++;
        c.outChannel[e][1] = slot++;
    }
    layout.outputMask = presentMask;
    // PS applies to a lone centre only: it adds slot 1, giving two output channels from one
    // element. Other layouts keep psChannel at -1.
    if (ps && presentMask == kCentre) {
        // The mono core becomes the left channel, PS makes the right.
        c.psChannel = slot++;
        layout.outputMask = kPair;
    }
    c.numOutChannels = slot;
    return true;
}

bool SbrStage::open(const SBRD_Config &config, int32_t cpuPath, std::string &error) {
    // Cleared first so that isOpen() is false after a failure at any later step.
    decoder_ = nullptr;
    config_ = config;
    uint32_t bytes = 0;
    int status = sbrd_query_mem(&config_, &bytes);
    if (status != SBRD_OK) {
        error = "SBR decoder memory query failed with status " + std::to_string(status);
        return false;
    }
    memory_.assign(static_cast<size_t>(bytes) + SBRD_MEMORY_ALIGN, 0);
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory_.data());
    // Distance to the next aligned address, covered by the extra bytes allocated above. With an
    // alignment of 16 and a remainder of 4 it is 12; the outer modulo turns a full 16 into 0.
    const size_t skip = (SBRD_MEMORY_ALIGN - base % SBRD_MEMORY_ALIGN) % SBRD_MEMORY_ALIGN;
    status = sbrd_init(&config_, memory_.data() + skip, bytes, &decoder_);
    if (status != SBRD_OK) {
        decoder_ = nullptr;
        error = "SBR decoder initialisation failed with status " + std::to_string(status);
        return false;
    }
    if (cpuPath >= 0 && !aacd::sbr::sbrdSelectCpuPath(decoder_, cpuPath)) {
        error = "the SBR decoder cannot run kernel path " + std::to_string(cpuPath);
        decoder_ = nullptr;
        return false;
    }
    return true;
}

int SbrStage::decode(const SbrLinkBuffers &link, bool coreFrameBad, int32_t *out) {
    return decode(link.payloads(), link.timeSignal(), coreFrameBad, out);
}

// Needs a successful open() first; report_ is handed over for the decoder to fill.
int SbrStage::decode(const AACD_SbrPayloadBuffer &payloads, const int32_t *timeSignal, bool coreFrameBad,
                     int32_t *out) {
    return sbrd_decode_frame(decoder_, &payloads, timeSignal, coreFrameBad ? 1 : 0, out, &report_);
}

} // namespace host
