// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: parametric stereo on hostile ps_data. One PsState per
// input; the input is a sequence of ps_data pieces, each read and then
// applied to a full-scale QMF frame.
//
// Input layout, per piece:
//   byte 0      bits 0..2 the bit offset of ps_data in its first byte,
//               bits 3..7 the bits cut from the end of its last byte
//   byte 1      the piece's length in bytes (cut at the end of the input)
//   then        that many bytes, copied into a heap buffer of exactly
//               their length, so AddressSanitizer sees any read past them
// After every piece the parameters the next applyPs uses are checked
// against their ranges (any violation aborts), and the frame is processed
// with samples drawn from the piece's bytes, full scale included.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/cpu_paths.h"
#include "sbr/ps_decoder.h"
#include "sbr/sbr_kernels.h"

using namespace aacd::sbr;

namespace {

void checkParams(const PsFrameParams &f) {
    if (f.numEnvelopes < 1 || f.numEnvelopes > kPsMaxEnvelopes) std::abort();
    if (f.borders[0] != -1 || f.borders[f.numEnvelopes] != kQmfSlots - 1) std::abort();
    const int iidMax = f.fineIid ? 15 : 7;
    for (int e = 0; e < f.numEnvelopes; ++e) {
        if (f.borders[e + 1] < f.borders[e]) std::abort();
        for (int b = 0; b < kPsParBands; ++b) {
            if (f.iid[e][b] < -iidMax || f.iid[e][b] > iidMax) std::abort();
            if (f.icc[e][b] < 0 || f.icc[e][b] > 7) std::abort();
        }
    }
}

struct Frame {
    QmfRow re[kPsRows], im[kPsRows], rRe[kQmfSlots], rIm[kQmfSlots];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto state = std::make_unique<PsState>();
    auto frame = std::make_unique<Frame>();
    resetPs(*state);
    size_t at = 0;
    for (int piece = 0; piece < 64 && at + 2 <= size; ++piece) {
        const uint32_t offset = data[at] & 7u, cut = data[at] >> 3;
        size_t len = data[at + 1];
        at += 2;
        if (len > size - at) len = size - at;
        std::unique_ptr<uint8_t[]> buf(new uint8_t[len ? len : 1]);
        if (len) std::memcpy(buf.get(), data + at, len);
        const uint32_t bits = len * 8 > offset + cut ? static_cast<uint32_t>(len * 8 - offset - cut) : 0;
        readPsData(len ? buf.get() : nullptr, offset, bits, *state);
        checkParams(state->frame);
        uint32_t seed = static_cast<uint32_t>(len * 2654435761u) ^ piece;
        for (int t = 0; t < kPsRows; ++t)
            for (int k = 0; k < kQmfBands; ++k) {
                seed = seed * 1664525u + 1013904223u;
                const int32_t v = (seed >> 28) == 0 ? INT32_MIN : static_cast<int32_t>(seed);
                frame->re[t][k] = v;
                frame->im[t][k] = (seed >> 27) & 1 ? INT32_MAX : v / -3;
            }
        applyPs(*state, frame->re, frame->im, frame->rRe, frame->rIm, *sbrKernelTable(aacd::kPathPlain));
        at += len;
    }
    return 0;
}
