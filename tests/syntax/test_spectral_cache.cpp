// SPDX-License-Identifier: BSD-2-Clause
// The spectral decoder on random bits, checked by writing its output again.
// Every bit pattern decodes (the codebooks are complete prefix codes), and
// the bits behind a decoded value are unique: its code word, the sign bits of
// its non-zero magnitudes, its escape. So the decoded lines, written again
// with the codebook data, must give back exactly the bits the decoder took:
// the data from the start bit on, with zeros past the bound. Random section
// layouts, start positions and bounds; the data sit in heap buffers of
// exactly the bytes each reader may touch, so a sanitizer build also catches
// a read past the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "codebook_data.h"
#include "common/aac_constants.h"
#include "spectral_layout.h"
#include "syntax/band_tables.h"

namespace {

// A section as the layout builder sees it: its codebook and the lines it
// covers, which follow the previous section's in the decoder's output.
struct Section {
    int cb;
    int32_t lines;
};

struct Built {
    Layout layout;
    std::vector<Section> sections;
    int32_t lines = 0;  // over all sections
};

// Sections of random codebooks from `books` and random band counts over
// max_sfb bands of every group; short windows get random groupings.
Built randomLayout(std::mt19937 &rng, bool shortW, const std::vector<int> &books) {
    Built b;
    Layout &l = b.layout;
    l.windowSequence = shortW ? kEightShort : (rng() % 2 ? kOnlyLong : kLongStart);
    l.sfi = static_cast<int32_t>(rng() % aacd::kSamplingIndexCount);
    const uint16_t *offset = shortW ? swbOffsetShort[l.sfi] : swbOffsetLong[l.sfi];
    const int bands = shortW ? numSwbShort[l.sfi] : numSwbLong[l.sfi];
    if (shortW) {
        l.groups = 0;
        int left = aacd::kShortWindows;
        while (left > 0) {
            const int len = 1 + static_cast<int>(rng() % left);
            l.groupLen[l.groups++] = len;
            left -= len;
        }
    }
    const int maxSfb = static_cast<int>(rng() % (bands + 1));
    for (int g = 0; g < l.groups; ++g) {
        int k = 0;
        while (k < maxSfb && l.cb.size() < 120) {
            const int first = k;
            k += 1 + static_cast<int>(rng() % std::min(maxSfb - k, 8));
            const int cb = books[rng() % books.size()];
            l.add(g, cb, k);
            const int32_t lines = (offset[k] - offset[first]) * l.groupLen[g];
            b.sections.push_back({cb, lines});
            b.lines += lines;
        }
    }
    return b;
}

// Writes the lines of every section again: code words, signs and escapes of
// the spectral codebooks; the other sections must hold zeros and stand for
// no bits.
testing::AssertionResult writeAgain(const Built &b, const int32_t *q, BitWriter &bw) {
    int32_t line = 0;
    for (const Section &s : b.sections) {
        const bool spectral = aacd::isSpectralCodebook(static_cast<uint32_t>(s.cb));
        for (int32_t i = line; i < line + s.lines; ++i)
            if (spectral ? !carries(s.cb, q[i]) : q[i] != 0)
                return testing::AssertionFailure() << "line " << i << " holds " << q[i] << " in codebook " << s.cb;
        if (spectral) putSpectral(bw, s.cb, q + line, s.lines);
        line += s.lines;
    }
    return testing::AssertionSuccess();
}

// Decodes b from `data` (bound `limit`, from bit `start`) and checks the
// outcome against its lines written again; the lines after the sections are
// cleared for long windows and untouched for short ones (and for a long
// window without sections, whose lines the caller has cleared).
Decoded decodeAndCheck(const Built &b, const uint8_t *data, uint32_t limit, uint32_t start) {
    const Decoded d = decodeSpectral(b.layout, data, limit, start);
    EXPECT_EQ(d.status, OMX_Sts_NoErr);
    BitWriter bw;
    EXPECT_TRUE(writeAgain(b, d.q.data(), bw));
    EXPECT_EQ(d.bits, bw.bits());
    EXPECT_EQ(firstDifference(bw, data, limit, start), -1) << "of " << bw.bits() << " bits";
    const int32_t rest = b.layout.windowSequence == kEightShort || b.sections.empty() ? kSentinel : 0;
    for (int32_t i = b.lines; i < aacd::kFrameLines; ++i)
        if (d.q[i] != rest) {
            ADD_FAILURE() << "line " << i << " after the sections holds " << d.q[i];
            break;
        }
    for (size_t i = aacd::kFrameLines; i < d.q.size(); ++i) EXPECT_EQ(d.q[i], kSentinel);
    return d;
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

void checkMany(uint32_t seed, const std::vector<int> &books, int cases) {
    std::mt19937 rng(seed);
    for (int it = 0; it < cases; ++it) {
        SCOPED_TRACE(testing::Message() << "case " << it);
        const Built b = randomLayout(rng, rng() % 3 == 0, books);
        const std::vector<uint8_t> bits = randomBits(rng, 12000);
        const uint32_t start = static_cast<uint32_t>(rng() % 64);

        // Bound far beyond what is read, at a random byte inside the data,
        // and just a few bytes past the start.
        const uint32_t limits[] = {static_cast<uint32_t>(bits.size()), 1 + static_cast<uint32_t>(rng() % 1500),
                                   static_cast<uint32_t>(rng() % 12)};
        for (uint32_t limit : limits) {
            const std::vector<uint8_t> data(bits.begin(), bits.begin() + limit);
            decodeAndCheck(b, data.data(), limit, start);
        }

        // No bound: the decoder may touch the five bytes at the byte of its
        // last position, no more; the buffer ends right there.
        const Decoded wide = decodeSpectral(b.layout, bits.data(), static_cast<uint32_t>(bits.size()), start);
        if (wide.pos / 8 + 5 > bits.size()) continue;  // ran off the random data
        const std::vector<uint8_t> exact(bits.begin(), bits.begin() + wide.pos / 8 + 5);
        decodeAndCheck(b, exact.data(), aacd::kUnbounded, start);
    }
}

TEST(SpectralCache, RandomBitsWriteBackOnEveryCodebookFamily) {
    struct Family { const char *name; std::vector<int> books; };
    const Family families[] = {
        {"signed quads", {1, 2}},           {"unsigned quads", {3, 4}},  {"signed pairs", {5, 6}},
        {"unsigned pairs", {7, 8, 9, 10}},  {"escape pairs", {11}},
        {"mixed", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    uint32_t seed = 100;
    for (const Family &f : families) {
        SCOPED_TRACE(f.name);
        checkMany(seed++, f.books, 150);
    }
}

// Near the bound: every third start bit of the last bytes, each codebook, a
// section that runs well past the bound into zeros.
TEST(SpectralCache, RandomBitsWriteBackAtTheBound) {
    std::mt19937 rng(7);
    for (int cb = 1; cb <= 11; ++cb) {
        Built b;
        b.layout.add(0, cb, 20);  // 48 kHz long bands 0..19
        b.sections.push_back({cb, swbOffsetLong[3][20]});
        b.lines = swbOffsetLong[3][20];
        for (uint32_t limit = 0; limit <= 12; ++limit) {
            const std::vector<uint8_t> data = randomBits(rng, limit);
            for (uint32_t start = 0; start <= 8 * limit + 8; start += 3) {
                SCOPED_TRACE(testing::Message() << "cb " << cb << " limit " << limit << " start " << start);
                decodeAndCheck(b, data.data(), limit, start);
            }
        }
    }
}

// Long runs of escapes through the cache refills: mostly ones, so long code
// words, many escapes and every prefix length, the valid (0..8 ones) and the
// invalid ones.
TEST(SpectralCache, DenseEscapesWriteBack) {
    std::mt19937 rng(9);
    Built b;
    b.layout.add(0, 11, 49);
    b.sections.push_back({11, aacd::kFrameLines});
    b.lines = aacd::kFrameLines;
    bool prefixSeen[10] = {};  // 0..8 ones, and the invalid prefix
    for (int it = 0; it < 200; ++it) {
        SCOPED_TRACE(testing::Message() << "case " << it);
        std::vector<uint8_t> data(8000);
        for (uint8_t &x : data) x = static_cast<uint8_t>(rng() | rng() | (rng() % 4 == 0 ? 0 : rng()));
        const Decoded d = decodeAndCheck(b, data.data(), static_cast<uint32_t>(data.size()), static_cast<uint32_t>(it % 8));
        for (int i = 0; i < aacd::kFrameLines; ++i) {
            const int32_t a = std::abs(d.q[i]);
            if (a == kInvalidEscape) prefixSeen[9] = true;
            else if (a >= 16) prefixSeen[31 - __builtin_clz(static_cast<uint32_t>(a)) - 4] = true;
        }
    }
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(prefixSeen[n]) << "no escape with prefix " << n;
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
        l.add(0, cb, 30);  // 48 kHz long bands 0..29: 352 lines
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
                const Decoded got = decodeSpectral(l, b.data->data(), b.limit, start);
                ASSERT_EQ(0, got.status);
                ASSERT_EQ(bw.bits(), got.pos) << "cb " << cb << " start " << start;
                for (int i = 0; i < 1024; ++i)
                    ASSERT_EQ(want[i], got.q[i]) << "cb " << cb << " start " << start << " line " << i;
            }
        }
    }
}

} // namespace
