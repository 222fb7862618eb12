// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the SBR payload reader on a sequence of hostile
// payloads for one element, so that the delta history, header changes and
// resets are reached; every frame it accepts is checked against the ranges
// sbr_data.h promises, and its parametric stereo data goes through the
// ps_data reader (within the poisoned bounds like the rest).
//
// Input layout:
//   byte 0        bit 0: a channel pair (else a single channel); bits 1..4: the
//                 SBR output rate (index into kSbrRates, 9..15 an invalid rate);
//                 bit 5: start with a built-in valid header (so that the
//                 payloads after it reach sbr_data without one of their own)
//   then payloads 2-byte little-endian word: bits 0..8 the byte count (0..511;
//                 above 268 refused), bit 15 the CRC variant; then that many
//                 bytes (cut at the end of the input)
// The bytes of the record past the byte count are poisoned under
// AddressSanitizer, so a read beyond the payload is reported.
#include <cstdint>
#include <cstring>

#include "sbr/payload_reader.h"
#include "sbr/ps_decoder.h"
#include "sbr/sbr_tables.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define AACD_FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define AACD_FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef AACD_FUZZ_POISON
#define AACD_FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define AACD_FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using namespace aacd::sbr;

namespace {

constexpr int kMaxPayloads = 32;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What a kOk frame and the state promise the decoding stages.
void checkFrame(const SbrFrame &f, const SbrReaderState &s, const AACD_SbrPayload &p, int channels) {
    const SbrFreqTables &t = s.tables;
    check(s.haveHeader == 1 && t.k0 < t.k2 && t.k2 <= 64 && t.kx <= 32 && t.kx + t.m == t.k2);
    check(t.numBands[1] >= 1 && t.numBands[1] <= kMaxBands && t.numBands[0] == (t.numBands[1] + 1) / 2);
    check(t.numNoise >= 1 && t.numNoise <= kMaxNoiseBands);
    check(t.numLimiter >= 1 && t.numLimiter <= kMaxLimiterBands);
    check(t.numPatches >= 1 && t.numPatches <= kMaxPatches);
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < t.numBands[r]; ++k) check(t.bands[r][k] < t.bands[r][k + 1]);
    for (int k = 0; k < t.numNoise; ++k) check(t.noise[k] < t.noise[k + 1]);
    for (int k = 0; k < t.numLimiter; ++k) check(t.limiter[k] < t.limiter[k + 1]);
    for (int q = 0; q < t.numPatches; ++q) check(t.patchStartSubband[q] + t.patchNumSubbands[q] <= t.kx);
    check(f.numChannels == channels && (f.coupling == 0 || channels == 2));
    for (int ch = 0; ch < channels; ++ch) {
        const SbrChannelFrame &c = f.ch[ch];
        const SbrGrid &g = c.grid;
        check(g.numEnvelopes >= 1 && g.numEnvelopes <= kMaxEnvelopes);
        check(g.numNoiseEnvelopes == (g.numEnvelopes > 1 ? 2 : 1));
        check(g.transientEnvelope >= -1 && g.transientEnvelope <= g.numEnvelopes);
        check(g.borders[g.numEnvelopes] <= kTimeSlots + 3);
        for (int l = 0; l < g.numEnvelopes; ++l) {
            check(g.borders[l] < g.borders[l + 1] && g.freqRes[l] <= 1);
            for (int k = 0; k < t.numBands[g.freqRes[l]]; ++k)
                check(c.envelope[l][k] >= 0 && c.envelope[l][k] <= kMaxEnvelopeValue);
        }
        for (int l = 0; l < g.numNoiseEnvelopes; ++l) {
            check(g.noiseBorders[l] < g.noiseBorders[l + 1]);
            for (int k = 0; k < t.numNoise; ++k) check(c.noise[l][k] >= 0 && c.noise[l][k] <= kMaxNoiseValue);
        }
        for (int k = 0; k < t.numNoise; ++k) check(c.invfMode[k] <= 3);
    }
    if (f.psBits) {
        check(channels == 1 && f.psData == p.data);
        check(f.psBitOffset + f.psBits <= 8u * static_cast<uint32_t>(p.byteCount));
    }
}

// sbr_extension_data with a header only: 44.1 kHz-style defaults, start 5, stop 9.
void builtInHeader(AACD_SbrPayload &p) {
    // bits after the 4 in data[0]: header flag 1, amp res 1, start 0101, stop 1001,
    // xover 000, reserved 00, no extras; then zeros (sbr_data of zero bits).
    std::memset(&p, 0, sizeof p);
    p.extensionType = 13;
    p.byteCount = 40;
    const char *bits = "1101011001000000000";
    for (int i = 0; bits[i]; ++i)
        if (bits[i] == '1') p.data[(i + 4) / 8] |= static_cast<uint8_t>(0x80u >> ((i + 4) % 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int channels = (data[0] & 1) ? 2 : 1;
    const int rateIndex = (data[0] >> 1) & 15;
    const int32_t rate = rateIndex < kNumSbrRates ? kSbrRates[rateIndex] : 50000;
    static SbrReaderState state;  // large; static keeps it off the fuzzer's stack
    static AACD_SbrPayload payload;
    static SbrFrame frame;
    static PsState ps;  // the parametric stereo of accepted frames goes on to its reader
    resetReader(state);
    resetPs(ps);
    size_t pos = 1;
    if (data[0] & 0x20) {
        builtInHeader(payload);
        payload.elementId = channels - 1;
        bool changed = false;
        readSbrPayload(payload, channels, rate, state, frame, changed);
    }
    for (int n = 0; n < kMaxPayloads && pos + 2 <= size; ++n) {
        const unsigned word = data[pos] | data[pos + 1] << 8;
        pos += 2;
        size_t count = word & 0x1FF;
        const size_t avail = size - pos < count ? size - pos : count;
        std::memset(&payload, 0, sizeof payload);
        payload.elementId = channels - 1;
        payload.extensionType = (word & 0x8000) ? 14 : 13;
        payload.byteCount = static_cast<int32_t>(count);
        std::memcpy(payload.data, data + pos, avail < sizeof payload.data ? avail : sizeof payload.data);
        pos += avail;
        const size_t valid = count < sizeof payload.data ? count : sizeof payload.data;
        AACD_FUZZ_POISON(payload.data + valid, sizeof payload.data - valid);
        bool changed = false;
        static SbrReaderState before;
        std::memcpy(&before, &state, sizeof state);
        const PayloadResult r = readSbrPayload(payload, channels, rate, state, frame, changed);
        if (r == PayloadResult::kOk) {
            checkFrame(frame, state, payload, channels);
            if (frame.psBits) readPsData(frame.psData, frame.psBitOffset, frame.psBits, ps);
        }
        else check(std::memcmp(&before, &state, sizeof state) == 0);  // a refused payload changes nothing
        check(r != PayloadResult::kNoHeader || !state.haveHeader);
        AACD_FUZZ_UNPOISON(payload.data + valid, sizeof payload.data - valid);
    }
    return 0;
}
