// The cached scale factor decoder against the window-per-code-word reference:
// random band codebooks (zero, spectral, noise, intensity) over random bits,
// start positions and bounds must give the same values, status and
// position. The data sit in heap buffers of exactly the bytes each reader
// may touch, so a sanitizer build also catches a read past the bound.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codebook_data.h"
#include "scale_factors_reference.h"
#include "syntax/syntax.h"

namespace {

struct Bands {
    int32_t groups = 1;
    int32_t maxSfb = 0;
    int32_t globalGain = 100;
    uint8_t cb[128] = {};
};

struct Outcome {
    int status;
    uint32_t pos;
    std::vector<int16_t> sf;
};

using Decoder = int (*)(int16_t *, int32_t, int32_t, const uint8_t *, int32_t, AACD_BitReader &);

Outcome run(Decoder dec, const Bands &b, const uint8_t *data, uint32_t limit, uint32_t start) {
    Outcome o;
    o.sf.assign(128, 0x5A5A);
    AACD_BitReader br;
    br.base = data;
    br.pos = start;
    br.limit = limit;
    o.status = dec(o.sf.data(), b.groups, b.globalGain, b.cb, b.maxSfb, br);
    o.pos = br.pos;
    return o;
}

void expectSame(const Outcome &want, const Outcome &got, const char *what, int it) {
    ASSERT_EQ(want.status, got.status) << what << " case " << it;
    ASSERT_EQ(want.pos, got.pos) << what << " case " << it;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(want.sf[i], got.sf[i]) << what << " case " << it << " band " << i;
}

// Codebooks drawn from `books`; all bands of one kind when books has one.
Bands randomBands(std::mt19937 &rng, const std::vector<int> &books) {
    Bands b;
    b.groups = 1 + static_cast<int32_t>(rng() % 8);
    b.maxSfb = static_cast<int32_t>(rng() % (128 / b.groups + 1));
    b.globalGain = static_cast<int32_t>(rng() % 256);
    for (int i = 0; i < b.groups * b.maxSfb; ++i) b.cb[i] = static_cast<uint8_t>(books[rng() % books.size()]);
    return b;
}

// Random bytes biased towards ones (long code words), towards zeros, or
// code words of random differences (the likely short ones).
std::vector<uint8_t> randomBits(std::mt19937 &rng, size_t n) {
    const int mode = static_cast<int>(rng() % 4);
    if (mode == 3) {
        BitWriter bw;
        while (bw.bits() < 8 * n) putScaleDelta(bw, static_cast<int>(rng() % 121) - 60);
        std::vector<uint8_t> v = bw.bytes();
        v.resize(n);
        return v;
    }
    std::vector<uint8_t> v(n);
    for (uint8_t &x : v) {
        const uint8_t r = static_cast<uint8_t>(rng());
        x = mode == 0 ? r : mode == 1 ? static_cast<uint8_t>(r | rng()) : static_cast<uint8_t>(r & rng());
    }
    return v;
}

TEST(ScaleFactorCache, MatchesTheReference) {
    struct Mix { const char *name; std::vector<int> books; };
    const Mix mixes[] = {
        {"scale factors", {1, 5, 11}}, {"intensity", {14, 15}}, {"noise", {13}},
        {"mixed", {0, 0, 1, 2, 7, 11, 12, 13, 13, 14, 15}},
    };
    std::mt19937 rng(31);
    for (const Mix &m : mixes) {
        SCOPED_TRACE(m.name);
        for (int it = 0; it < 300; ++it) {
            const Bands b = randomBands(rng, m.books);
            const std::vector<uint8_t> bits = randomBits(rng, 400);
            const uint32_t start = static_cast<uint32_t>(rng() % 64);
            // Bound beyond what is read, at a random byte, a few bytes past
            // the start.
            const uint32_t limits[] = {static_cast<uint32_t>(bits.size()), 1 + static_cast<uint32_t>(rng() % 200),
                                       static_cast<uint32_t>(rng() % 12)};
            for (uint32_t limit : limits) {
                const std::vector<uint8_t> data(bits.begin(), bits.begin() + limit);
                const Outcome want = run(scale_factor_reference::decodeScaleFactorData, b, data.data(), limit, start);
                const Outcome got = run(armACAAC_DecodeScaleFactorData, b, data.data(), limit, start);
                expectSame(want, got, "bounded", it);
            }
            // No bound: the reference touches at most the five bytes at the
            // byte of its last code word; the buffer ends right there.
            const Outcome wide =
                run(scale_factor_reference::decodeScaleFactorData, b, bits.data(), aacd::kUnbounded, start);
            if (wide.pos / 8 + 5 > bits.size()) continue;
            const std::vector<uint8_t> exact(bits.begin(), bits.begin() + wide.pos / 8 + 5);
            const Outcome want =
                run(scale_factor_reference::decodeScaleFactorData, b, exact.data(), aacd::kUnbounded, start);
            const Outcome got = run(armACAAC_DecodeScaleFactorData, b, exact.data(), aacd::kUnbounded, start);
            expectSame(want, got, "unbounded", it);
        }
    }
}

// Every start bit near the bound of short data, with the longest (19-bit)
// code words and all-zero or all-one data, under a bound of 0..12 bytes.
TEST(ScaleFactorCache, MatchesTheReferenceAtTheBound) {
    std::mt19937 rng(3);
    Bands b;
    b.maxSfb = 49;
    for (int i = 0; i < 49; ++i) b.cb[i] = static_cast<uint8_t>(i % 7 == 3 ? 13 : i % 5 == 4 ? 14 : 1);
    for (uint32_t limit = 0; limit <= 12; ++limit) {
        for (int fill = 0; fill < 3; ++fill) {
            std::vector<uint8_t> data(limit);
            for (uint8_t &x : data) x = fill == 0 ? static_cast<uint8_t>(rng()) : fill == 1 ? 0xFF : 0x00;
            for (uint32_t start = 0; start <= 8 * limit + 8; ++start) {
                const Outcome want = run(scale_factor_reference::decodeScaleFactorData, b, data.data(), limit, start);
                const Outcome got = run(armACAAC_DecodeScaleFactorData, b, data.data(), limit, start);
                expectSame(want, got, "at the bound", static_cast<int>(limit * 1000 + start));
            }
        }
    }
}

} // namespace
