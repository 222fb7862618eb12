// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: whole SBR frames through sbrd_decode_frame, random
// payload bytes on a random core signal.
//
// Input layout:
//   byte 0      the configuration: bits 0..1 mono / stereo pair / mono with
//               parametric stereo / mono and pair; bit 2: 24-bit output;
//               bits 3..5 the core rate (8000 .. 48000)
//   then per frame:
//     byte 0    bit 0: core frame bad; bit 1: the second entry's element id
//               is wrong; bits 2..3: payload count (0..2); bits 4..7: the
//               core signal's kind (silence, full-scale square, noise from
//               the input, a tone)
//     byte 1    extension type (13 or 14 by its low bit) and, in bits 1..7,
//               the noise seed
//     bytes 2,3 payload length (cut at 268 and at the end of the input)
//     then      the payload bytes (the same bytes serve every entry)
// Each frame's output is checked against the pcmBits range (any sample
// outside aborts); the sanitizers report any overflow or bad read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "aacd_sbr.h"

namespace {

constexpr int kRates[8] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kMaxPayload = 268;

void fillCore(int32_t *ch, int kind, uint32_t seed, int channel) {
    for (int n = 0; n < 1024; ++n) {
        int32_t v = 0;
        switch (kind & 3) {
        case 0: v = 0; break;
        case 1: v = ((n >> (2 + channel)) & 1) ? (1 << 23) - 1 : -(1 << 23); break;
        case 2:
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int32_t>(seed >> 8) - (1 << 23);
            break;
        default: v = ((n * (7 + channel)) % 64 < 32) ? (n % 32) << 17 : -((n % 32) << 17); break;
        }
        ch[n] = v;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    SBRD_Config cfg{};
    const int layout = data[0] & 3;
    cfg.coreSampleRate = kRates[(data[0] >> 3) & 7];
    cfg.pcmBits = (data[0] & 4) ? 24 : 16;
    cfg.psChannel = -1;
    switch (layout) {
    case 0: cfg.numElements = 1, cfg.elementChannels[0] = 1, cfg.numOutChannels = 1; break;
    case 1:
        cfg.numElements = 1, cfg.elementChannels[0] = 2, cfg.numOutChannels = 2;
        cfg.coreChannel[0][0] = 1, cfg.coreChannel[0][1] = 2, cfg.outChannel[0][1] = 1;
        break;
    case 2: cfg.numElements = 1, cfg.elementChannels[0] = 1, cfg.numOutChannels = 2, cfg.psChannel = 1; break;
    default:
        cfg.numElements = 2, cfg.elementChannels[0] = 1, cfg.elementChannels[1] = 2, cfg.numOutChannels = 3;
        cfg.coreChannel[1][0] = 1, cfg.coreChannel[1][1] = 2, cfg.outChannel[1][0] = 1, cfg.outChannel[1][1] = 2;
        break;
    }
    uint32_t bytes = 0;
    if (sbrd_query_mem(&cfg, &bytes) != SBRD_OK) std::abort();
    void *memory = std::aligned_alloc(SBRD_MEMORY_ALIGN, (bytes + SBRD_MEMORY_ALIGN - 1) / SBRD_MEMORY_ALIGN * SBRD_MEMORY_ALIGN);
    std::unique_ptr<void, decltype(&std::free)> hold(memory, &std::free);
    SBRD_Decoder *decoder = nullptr;
    if (sbrd_init(&cfg, memory, bytes, &decoder) != SBRD_OK) std::abort();
    std::vector<int32_t> timeSignal(6 * 2048);
    std::vector<int32_t> out(SBRD_FRAME_SAMPLES * cfg.numOutChannels);
    auto payloads = std::make_unique<AACD_SbrPayloadBuffer>();
    const int32_t limit = (1 << (cfg.pcmBits - 1)) - 1;
    size_t pos = 1;
    while (pos + 4 <= size) {
        const uint8_t flags = data[pos], ext = data[pos + 1];
        size_t len = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
        pos += 4;
        if (len > kMaxPayload) len = kMaxPayload;
        if (len > size - pos) len = size - pos;
        std::memset(payloads.get(), 0, sizeof *payloads);
        payloads->count = (flags >> 2) & 3;
        if (payloads->count > 2) payloads->count = 2;
        for (int e = 0; e < 2; ++e) {
            AACD_SbrPayload &p = payloads->entries[e];
            const int channels = cfg.numElements > e ? cfg.elementChannels[e] : 1;
            p.elementId = channels == 2 ? 1 : 0;
            if (e == 1 && (flags & 2)) p.elementId ^= 1;
            p.extensionType = (ext & 1) ? 14 : 13;
            p.byteCount = static_cast<int32_t>(len);
            std::memcpy(p.data, data + pos, len);
        }
        pos += len;
        for (int c = 0; c < 3; ++c) fillCore(timeSignal.data() + 2048 * c, flags >> 4, ext * 2654435761u, c);
        SBRD_FrameReport report{};
        if (sbrd_decode_frame(decoder, payloads.get(), timeSignal.data(), flags & 1, out.data(), &report) != SBRD_OK)
            std::abort();
        if (report.samplesPerChannel != SBRD_FRAME_SAMPLES || report.numChannels != cfg.numOutChannels) std::abort();
        for (int32_t v : out)
            if (v > limit || v < -limit - 1) std::abort();
    }
    return 0;
}
