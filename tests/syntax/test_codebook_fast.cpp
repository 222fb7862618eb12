// SPDX-License-Identifier: BSD-2-Clause
// The direct lookup tables beside the Huffman trees: recomputed from the
// codebook data entry for entry, and decoding exactly as the tree walk does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codebook_data.h"
#include "syntax/huffman.h"

namespace {

// Sign bits after the code word of symbol `sym` of book b: one per non-zero
// value of an unsigned spectral codebook, from the symbol's digits.
int signBitsOf(int b, int sym) {
    if (b == 0) return 0;
    const BookShape shape = bookShape(b);
    if (shape.isSigned) return 0;
    const int base = shape.dim == 4 ? 3 : shape.lav + 1;
    int n = 0;
    for (int k = 0; k < shape.dim; ++k, sym /= base) n += sym % base != 0;
    return n;
}

// The same count from a 12-bit packed value: its non-zero fields.
unsigned signBitsOfValue(int b, uint32_t v) {
    if (b == 0 || bookShape(b).isSigned) return 0;
    const int dim = bookShape(b).dim, width = 12 / dim;
    unsigned n = 0;
    for (int k = 0; k < dim; ++k) n += ((v >> (k * width)) & ((1u << width) - 1)) != 0;
    return n;
}

// A packed value of magnitudes of unsigned book b with sign bits applied:
// `signs` holds one bit per non-zero field, the first field's highest
// (1 = negative); the fields become two's complement.
uint32_t withSigns(int b, uint32_t v, uint32_t signs) {
    const int dim = bookShape(b).dim, width = 12 / dim;
    const uint32_t mask = (1u << width) - 1;
    int left = static_cast<int>(signBitsOfValue(b, v));
    uint32_t out = 0;
    for (int k = dim - 1; k >= 0; --k) {  // first field first
        int32_t m = static_cast<int32_t>((v >> (k * width)) & mask);
        if (m != 0 && (signs >> --left & 1u)) m = -m;
        out |= (static_cast<uint32_t>(m) & mask) << (k * width);
    }
    return out;
}

// Every K-bit index: the code word (from the JSON data) that begins it, as
// value << 4 | (length + sign bits), the signs applied where they lie within
// the index; or, when all code words it begins are longer than K,
// the sub-table of the committed tree reached after R bits, as index << 4.
TEST(FastCodebooks, TablesMatchTheCodebookDataEntryForEntry) {
    size_t bytes = 0;
    for (int b = 0; b < 12; ++b) {
        const auto &codes = codebooks()[b];
        const int k = armACAAC_CodeBookFastBits[b];
        ASSERT_GE(k, 5) << "book " << b;
        ASSERT_LE(k, 15) << "book " << b;  // lengths fit the 4-bit field
        const int resume = (k - 1) | 1;
        const uint16_t *fast = armACAAC_CodeBookFast[b];
        const uint16_t *tree = armACAAC_CodeBook[b];
        bytes += sizeof(uint16_t) << k;
        size_t fallBacks = 0;
        for (uint32_t idx = 0; idx < (1u << k); ++idx) {
            int sym = -1;
            for (size_t s = 0; s < codes.size(); ++s)
                if (codes[s].len <= k && (idx >> (k - codes[s].len)) == codes[s].code) {
                    ASSERT_EQ(sym, -1) << "book " << b << ": not a prefix code";
                    sym = static_cast<int>(s);
                }
            uint32_t want;
            if (sym >= 0) {
                const int bits = codes[sym].len + signBitsOf(b, sym);
                ASSERT_LE(bits, 15) << "book " << b << " symbol " << sym;
                uint32_t value = packedValue(b, sym);
                // Sign bits inside the index: applied to the value.
                if (bits > codes[sym].len && bits <= k)
                    value = withSigns(b, value, (idx >> (k - bits)) & ((1u << (bits - codes[sym].len)) - 1));
                want = value << 4 | static_cast<uint32_t>(bits);
            } else {
                uint32_t e = tree[idx >> (k - 5)];
                for (int n = 5; n < resume; n += 2) {
                    ASSERT_EQ(e & 1u, 0u) << "book " << b << " index " << idx;
                    e = tree[(e >> 1) + ((idx >> (k - n - 2)) & 3u)];
                }
                ASSERT_EQ(e & 1u, 0u) << "book " << b << " index " << idx;
                want = (e >> 1) << 4;
                ++fallBacks;
            }
            ASSERT_EQ(fast[idx], want) << "book " << b << " index " << idx;
        }
        int longest = 0;
        for (const Code &c : codes) longest = std::max(longest, c.len);
        if (longest <= k) {
            EXPECT_EQ(fallBacks, 0u) << "book " << b;
        }
    }
    EXPECT_LE(bytes, 64u * 1024u);
}

// All 2^20 patterns of the first 20 bits (the longest code word has 19),
// with random bits below: value and length through the direct table equal
// the tree walk's (with the sign bits of the unsigned books, applied to the
// value where they lie within the index bits), for every book.
TEST(FastCodebooks, EveryWindowDecodesAsTheTreeWalk) {
    std::mt19937 rng(11);
    for (int b = 0; b < 12; ++b) {
        const aacd::HuffBook book = aacd::huffBook(b);
        for (uint32_t p = 0; p < (1u << 20); ++p) {
            const uint32_t x = p << 12 | (rng() & 0xFFFu);
            unsigned wantLen = 0, gotLen = 0;
            uint32_t want = aacd::huffValue(aacd::huffWalk(armACAAC_CodeBook[b], x, &wantLen));
            const unsigned signs = signBitsOfValue(b, want);
            wantLen += signs;
            if (signs > 0 && wantLen <= static_cast<unsigned>(armACAAC_CodeBookFastBits[b]))
                want = withSigns(b, want, (x >> (32 - wantLen)) & ((1u << signs) - 1));
            const uint32_t got = aacd::huffFast(book, static_cast<uint64_t>(x) << 32, &gotLen);
            if (got != want || gotLen != wantLen)
                FAIL() << "book " << b << " window " << std::hex << x << ": value " << got << " want " << want
                       << ", length " << std::dec << gotLen << " want " << wantLen;
        }
    }
}

// Every code word of every book at every bit offset within a byte (and a
// few bytes in), followed by random, all-zero or all-one bits, read through
// the bit cache under a bound at the data's end: the direct table gives the
// symbol's value and its length with its sign bits.
TEST(FastCodebooks, EveryCodeWordAtEveryOffsetThroughTheCache) {
    std::mt19937 rng(5);
    for (int b = 0; b < 12; ++b) {
        const aacd::HuffBook book = aacd::huffBook(b);
        const auto &codes = codebooks()[b];
        for (size_t s = 0; s < codes.size(); ++s) {
            for (int lead = 0; lead < 24; ++lead) {
                for (int tail = 0; tail < 3; ++tail) {
                    BitWriter bw;
                    bw.put(rng(), lead);
                    bw.put(codes[s].code, codes[s].len);
                    bw.put(tail == 0 ? rng() : tail == 1 ? 0u : 0xFFFFFFFFu, static_cast<int>(rng() % 33));
                    const std::vector<uint8_t> bytes = bw.bytes();
                    AACD_BitReader br;
                    aacd::bitsStart(br, bytes.data(), static_cast<uint32_t>(bytes.size()));
                    br.pos = static_cast<uint32_t>(lead);
                    AACD_BitCache c;
                    aacd::bitsCacheStart(br, c);
                    aacd::bitsCacheNeed(br, c, 19);
                    unsigned used = 0;
                    const uint32_t v = aacd::huffFast(book, aacd::bitsCachePeek64(c), &used);
                    const unsigned signs = static_cast<unsigned>(signBitsOf(b, static_cast<int>(s)));
                    uint32_t want = packedValue(b, static_cast<int>(s));
                    if (signs > 0 && aacd::huffSignsApplied(book, used))
                        want = withSigns(b, want, (aacd::bitsCachePeek32(c) >> (32 - used)) & ((1u << signs) - 1));
                    ASSERT_EQ(v, want) << "book " << b << " symbol " << s;
                    ASSERT_EQ(used, static_cast<unsigned>(codes[s].len + signBitsOf(b, static_cast<int>(s))))
                        << "book " << b << " symbol " << s;
                }
            }
        }
    }
}

} // namespace
