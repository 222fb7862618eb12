// SPDX-License-Identifier: BSD-2-Clause
// A decoder as the tests, benchmarks and fuzzers set one up: the chunks that
// aacd_query_dec_mem asks for, aacd_decoder_init, the header record; and the
// buffers of the SBR link for SBR mode. No test framework: callers check the
// statuses their own way.
#ifndef AACD_TEST_DECODER_SETUP_H
#define AACD_TEST_DECODER_SETUP_H

#include <cstdint>
#include <vector>

#include "aacd.h"

namespace testsupport {

// Output words of one frame call: six channels of 1024 samples.
constexpr size_t kOutputWords = 6 * 1024;

// Sizes the chunks with aacd_query_dec_mem and points every sized row of
// `setup` at a fresh chunk of `chunks` filled with `fill` (rows of size 0 at
// none). Returns the query's status.
inline int placeChunks(AACD_Setup &setup, std::vector<std::vector<uint8_t>> &chunks, uint8_t fill = 0) {
    const int status = aacd_query_dec_mem(&setup);
    if (status != AACD_OK) return status;
    for (int r = 0; r < setup.numMemRows && r < 8; ++r) {
        const int32_t size = setup.memTable[r].size;
        chunks.emplace_back(size > 0 ? size_t(size) : 0, fill);
        setup.memTable[r].base = size > 0 ? chunks.back().data() : nullptr;
    }
    return status;
}

// A decoder for pcmBits-bit output whose chunks are filled with `fill`
// before initialisation. initStatus: the first status that was not AACD_OK
// (query or init), else AACD_OK. setup.header points at `header`; the
// record points into itself, so it is neither copied nor moved.
struct OpenDecoder {
    AACD_Setup setup{};
    AACD_StreamHeader header{};
    std::vector<std::vector<uint8_t>> chunks;
    int initStatus = AACD_OK;

    explicit OpenDecoder(int pcmBits = 16, uint8_t fill = 0) {
        initStatus = placeChunks(setup, chunks, fill);
        if (initStatus != AACD_OK) return;
        setup.pcmBits = uint8_t(pcmBits);
        initStatus = aacd_decoder_init(&setup);
        setup.header = &header;
    }
    OpenDecoder(const OpenDecoder &) = delete;
    OpenDecoder &operator=(const OpenDecoder &) = delete;
};

// The host's side of the SBR link: the three payload buffers and the time
// signals (six channels of 2048 words, filled with `timeFill`).
struct SbrLinkBuffers {
    AACD_SbrPayloadBuffer payloads[3]{};
    std::vector<int32_t> timeSignal;

    explicit SbrLinkBuffers(int32_t timeFill = 0) : timeSignal(6 * 2048, timeFill) {}
    SbrLinkBuffers(const SbrLinkBuffers &) = delete;
    SbrLinkBuffers &operator=(const SbrLinkBuffers &) = delete;

    // Puts an initialised decoder into SBR mode with these buffers.
    void attach(AACD_Setup &s) {
        s.sbrMode = 1;
        s.sbrLink = {s.instance, &payloads[0], timeSignal.data(), &payloads[1], &payloads[2]};
    }
};

} // namespace testsupport

#endif
