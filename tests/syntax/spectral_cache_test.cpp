// The cached spectral decoder against the window-per-code-word reference:
// random bits (every pattern decodes) under random section layouts, start
// positions and bounds must give the same lines, status and position. The
// data sit in heap buffers of exactly the bytes each reader may touch, so a
// sanitizer build also catches a read past the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codebook_data.h"
#include "spectral_data_reference.h"
#include "syntax/band_tables.h"
#include "syntax/syntax.h"

namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;

struct Layout {
    int32_t windowSequence = kOnlyLong;
    int32_t sfi = 3;
    int32_t groups = 1;
    int32_t groupLen[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    int32_t numSec[8] = {};
    uint8_t cb[120] = {}, end[120] = {};
};

struct Outcome {
    int status;
    uint32_t pos;
    std::vector<int32_t> q;
};

using Decoder = int (*)(int32_t *, int32_t, int32_t, int32_t, const uint8_t *, const uint8_t *, const int32_t *,
                        const int32_t *, AACD_BitReader &);

Outcome run(Decoder dec, const Layout &l, const uint8_t *data, uint32_t limit, uint32_t startBit) {
    Outcome o;
    o.q.assign(1024, kSentinel);
    AACD_BitReader br;
    br.base = data;
    br.pos = startBit;
    br.limit = limit;
    o.status = dec(o.q.data(), l.windowSequence, l.groups, l.sfi, l.cb, l.end, l.groupLen, l.numSec, br);
    o.pos = br.pos;
    return o;
}

// A random layout of the given window sequence; codebooks are drawn from
// `books`, most sections spectral, some zero or noise.
Layout randomLayout(std::mt19937 &rng, bool shortW, const std::vector<int> &books) {
    Layout l;
    l.windowSequence = shortW ? kEightShort : (rng() % 2 ? kOnlyLong : kLongStart);
    l.sfi = static_cast<int32_t>(rng() % 12);
    const int bands = shortW ? numSwbShort[l.sfi] : numSwbLong[l.sfi];
    if (shortW) {
        l.groups = 0;
        int left = 8;
        while (left > 0) {
            const int len = 1 + static_cast<int>(rng() % left);
            l.groupLen[l.groups++] = len;
            left -= len;
        }
    }
    const int maxSfb = static_cast<int>(rng() % (bands + 1));
    int s = 0;
    for (int g = 0; g < l.groups; ++g) {
        int k = 0;
        while (k < maxSfb && s < 120) {
            k += 1 + static_cast<int>(rng() % std::min(maxSfb - k, 8));
            l.cb[s] = static_cast<uint8_t>(books[rng() % books.size()]);
            l.end[s] = static_cast<uint8_t>(k);
            ++s;
            ++l.numSec[g];
        }
    }
    return l;
}

// Random bytes biased towards runs of ones (long code words, escapes,
// invalid escape prefixes) and of zeros (short code words).
std::vector<uint8_t> randomBits(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> v(n);
    const int mode = static_cast<int>(rng() % 3);
    for (uint8_t &b : v) {
        const uint8_t r = static_cast<uint8_t>(rng());
        b = mode == 0 ? r : mode == 1 ? static_cast<uint8_t>(r | rng()) : static_cast<uint8_t>(r & rng());
    }
    return v;
}

void expectSame(const Outcome &want, const Outcome &got, const char *what, int it) {
    ASSERT_EQ(want.status, got.status) << what << " case " << it;
    ASSERT_EQ(want.pos, got.pos) << what << " case " << it;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(want.q[i], got.q[i]) << what << " case " << it << " line " << i;
}

void compareMany(uint32_t seed, const std::vector<int> &books, int cases) {
    std::mt19937 rng(seed);
    for (int it = 0; it < cases; ++it) {
        const Layout l = randomLayout(rng, rng() % 3 == 0, books);
        const std::vector<uint8_t> bits = randomBits(rng, 12000);
        const uint32_t start = static_cast<uint32_t>(rng() % 64);

        // Bound far beyond what is read, at a random byte inside the data,
        // and just a few bytes past the start.
        const uint32_t limits[] = {static_cast<uint32_t>(bits.size()), 1 + static_cast<uint32_t>(rng() % 1500),
                                   static_cast<uint32_t>(rng() % 12)};
        for (uint32_t limit : limits) {
            const std::vector<uint8_t> data(bits.begin(), bits.begin() + limit);
            const Outcome want = run(spectral_reference::decodeSpectralData, l, data.data(), limit, start);
            const Outcome got = run(armACAAC_DecodeSpectralData, l, data.data(), limit, start);
            expectSame(want, got, "bounded", it);
        }

        // No bound: the reference touches at most the five bytes at the
        // byte of its last position; the buffer ends right there.
        const Outcome wide = run(spectral_reference::decodeSpectralData, l, bits.data(), aacd::kUnbounded, start);
        if (wide.pos / 8 + 5 > bits.size()) continue;  // ran off the random data
        const std::vector<uint8_t> exact(bits.begin(), bits.begin() + wide.pos / 8 + 5);
        const Outcome want = run(spectral_reference::decodeSpectralData, l, exact.data(), aacd::kUnbounded, start);
        const Outcome got = run(armACAAC_DecodeSpectralData, l, exact.data(), aacd::kUnbounded, start);
        expectSame(want, got, "unbounded", it);
    }
}

TEST(SpectralCache, MatchesTheReferenceOnEveryCodebookFamily) {
    struct Family { const char *name; std::vector<int> books; };
    const Family families[] = {
        {"signed quads", {1, 2}},           {"unsigned quads", {3, 4}},  {"signed pairs", {5, 6}},
        {"unsigned pairs", {7, 8, 9, 10}},  {"escape pairs", {11}},
        {"mixed", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}},
    };
    uint32_t seed = 100;
    for (const Family &f : families) {
        SCOPED_TRACE(f.name);
        compareMany(seed++, f.books, 150);
    }
}

// A cache fetched near the bound: every start bit of the last bytes, each
// codebook, a section that runs well past the bound into zeros.
TEST(SpectralCache, MatchesTheReferenceAtTheBound) {
    std::mt19937 rng(7);
    for (int cb = 1; cb <= 11; ++cb) {
        Layout l;
        l.cb[0] = static_cast<uint8_t>(cb);
        l.end[0] = 20;  // 48 kHz long bands 0..19: 96 lines
        l.numSec[0] = 1;
        for (uint32_t limit = 0; limit <= 12; ++limit) {
            const std::vector<uint8_t> data = randomBits(rng, limit);
            for (uint32_t start = 0; start <= 8 * limit + 8; start += 3) {
                const Outcome want = run(spectral_reference::decodeSpectralData, l, data.data(), limit, start);
                const Outcome got = run(armACAAC_DecodeSpectralData, l, data.data(), limit, start);
                expectSame(want, got, "at the bound", static_cast<int>(cb * 1000 + limit * 100 + start));
            }
        }
    }
}

// Long runs of escapes with all prefix lengths, the valid and the invalid
// ones, through the cache refills.
TEST(SpectralCache, MatchesTheReferenceOnDenseEscapes) {
    std::mt19937 rng(9);
    Layout l;
    l.cb[0] = 11;
    l.end[0] = 49;
    l.numSec[0] = 1;
    for (int it = 0; it < 200; ++it) {
        std::vector<uint8_t> data(8000);
        // Mostly ones: long code words, many escapes, long escape prefixes.
        for (uint8_t &b : data) b = static_cast<uint8_t>(rng() | rng() | (rng() % 4 == 0 ? 0 : rng()));
        const Outcome want = run(spectral_reference::decodeSpectralData, l, data.data(),
                                 static_cast<uint32_t>(data.size()), static_cast<uint32_t>(it % 8));
        const Outcome got = run(armACAAC_DecodeSpectralData, l, data.data(), static_cast<uint32_t>(data.size()),
                                static_cast<uint32_t>(it % 8));
        expectSame(want, got, "escapes", it);
    }
}

// The longest code word of each codebook with all its sign bits (and, for
// codebook 11, two escapes of 8 ones), over and over from every start bit
// 0..63: the cache runs out at every place inside such a code word. The
// lines must be the written values, under a bound at the last byte, a loose
// bound and none.
TEST(SpectralCache, LongestCodeWordsAcrossEveryFetchBoundary) {
    for (int cb = 1; cb <= 11; ++cb) {
        const BookShape shape = bookShape(cb);
        const int lo = shape.isSigned ? -shape.lav : 0;
        const int hi = cb == 11 ? 16 : shape.lav;
        int best[4] = {}, bestBits = -1;
        int v[4] = {lo, lo, lo, lo};
        for (;;) {
            int bits = codebooks()[cb][symbolOf(cb, v)].len;
            for (int k = 0; k < shape.dim; ++k) {
                if (!shape.isSigned && v[k] != 0) ++bits;
                if (v[k] == 16) bits += 21;  // escape of 8191: 8 ones, a zero, 12 bits
            }
            if (bits > bestBits) {
                bestBits = bits;
                std::copy(v, v + 4, best);
            }
            int k = 0;
            while (k < shape.dim && ++v[k] > hi) v[k++] = lo;
            if (k == shape.dim) break;
        }
        std::vector<int32_t> tuple(shape.dim);
        for (int k = 0; k < shape.dim; ++k)
            tuple[k] = shape.isSigned ? best[k] : best[k] == 16 ? -8191 : -best[k];

        Layout l;
        l.cb[0] = static_cast<uint8_t>(cb);
        l.end[0] = 30;  // 48 kHz long bands 0..29: 352 lines
        l.numSec[0] = 1;
        const int lines = swbOffsetLong[3][30];
        std::vector<int32_t> want(1024, 0);
        for (int i = 0; i < lines; ++i) want[i] = tuple[i % shape.dim];
        for (uint32_t start = 0; start < 64; ++start) {
            BitWriter bw;
            for (uint32_t i = 0; i < start; ++i) bw.put((0x5A5A5A5Au >> (i % 32)) & 1u, 1);  // filler
            putSpectral(bw, cb, want.data(), lines);
            const std::vector<uint8_t> exact = bw.bytes(0), loose = bw.bytes(8), margin = bw.bytes(5);
            const struct { const std::vector<uint8_t> *data; uint32_t limit; } bounds[] = {
                {&exact, static_cast<uint32_t>(exact.size())},
                {&loose, static_cast<uint32_t>(loose.size())},
                {&margin, aacd::kUnbounded},
            };
            for (const auto &b : bounds) {
                const Outcome got = run(armACAAC_DecodeSpectralData, l, b.data->data(), b.limit, start);
                ASSERT_EQ(0, got.status);
                ASSERT_EQ(bw.bits(), got.pos) << "cb " << cb << " start " << start;
                for (int i = 0; i < 1024; ++i)
                    ASSERT_EQ(want[i], got.q[i]) << "cb " << cb << " start " << start << " line " << i;
            }
        }
    }
}

} // namespace
