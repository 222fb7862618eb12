// SPDX-License-Identifier: BSD-2-Clause
// The committed Huffman trees against the codebook data, and the tree walk.
#include <gtest/gtest.h>

#include <random>

#include "codebook_data.h"
#include "syntax/huffman.h"

namespace {

// The tree construction: 5-bit root, then 2-bit nodes appended depth-first.
struct TreeBuilder {
    int book;
    const std::vector<Code> &codes;
    std::vector<uint16_t> t;

    // Finds the code word that begins the n-bit pattern and packs its leaf: bit 0 set, the value
    // from bit 1, and from bit 13 the number of bits looked up but not used. Returns -1 if no code
    // word of at most n bits fits. Book 1's code "0" seen at 01111 has n = 5 and length 1, so 4
    // bits are given back and the leaf is 0x8001.
    int leafFor(uint32_t pattern, int n) const {
        for (size_t s = 0; s < codes.size(); ++s) {
            const int L = codes[s].len;
            if (L <= n && (pattern >> (n - L)) == codes[s].code)
                return static_cast<int>(1 | packedValue(book, static_cast<int>(s)) << 1 | (n - L) << 13);
        }
        return -1;
    }
    // Fills the 2^width entries from `start`, one for each extension of the n-bit prefix. The
    // recursion ends only if the code is complete: a pattern that no code word begins would be
    // extended without end.
    void fill(size_t start, uint32_t prefix, int n, int width) {
        for (uint32_t j = 0; j < (1u << width); ++j) {
            const uint32_t p = prefix << width | j;
            const int leaf = leafFor(p, n + width);
            if (leaf >= 0) {
                t[start + j] = static_cast<uint16_t>(leaf);
            } else {
                // The four entries are reserved before the recursion, which fixes the depth-first
                // layout. Nodes are held as indices because resize may move the vector's storage.
                const size_t sub = t.size();
                t.resize(sub + 4);
                // Doubling the index leaves bit 0 clear, which marks the entry as a link and not a
                // leaf.
                t[start + j] = static_cast<uint16_t>(2 * sub);
                fill(sub, p, n + width, 2);
            }
        }
    }
    std::vector<uint16_t> build() {
        t.assign(32, 0);
        fill(0, 0, 0, 5);
        return t;
    }
};

TEST(Codebooks, DataIsTwelveCompletePrefixCodes) {
    const auto &books = codebooks();
    ASSERT_EQ(books.size(), 12u);
    const size_t symbols[12] = {121, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    const int longest[12] = {19, 11, 9, 16, 12, 13, 11, 12, 10, 15, 12, 12};
    for (int b = 0; b < 12; ++b) {
        ASSERT_EQ(books[b].size(), symbols[b]) << "book " << b;
        // A total of exactly 2^32 means the lengths use up the code space with no gap: lengths 1,
        // 2 and 2 give 2^31 + 2^30 + 2^30. The sum needs 64 bits, as 2^32 does not fit in 32.
        uint64_t kraft = 0;  // sum of 2^(32 - len)
        int maxLen = 0;
        for (const Code &c : books[b]) {
            kraft += uint64_t{1} << (32 - c.len);
            maxLen = std::max(maxLen, c.len);
        }
        EXPECT_EQ(kraft, uint64_t{1} << 32) << "book " << b;
        EXPECT_EQ(maxLen, longest[b]) << "book " << b;
    }
}

TEST(Codebooks, CommittedTreesMatchConstructionEntryForEntry) {
    // Each size is 32 root entries plus 4 for each inner node; book 0 has 32 + 4 * 51 = 236.
    const size_t sizes[12] = {236, 128, 160, 176, 160, 168, 152, 148, 124, 356, 336, 600};
    size_t total = 0;
    for (int b = 0; b < 12; ++b) {
        const std::vector<uint16_t> want = TreeBuilder{b, codebooks()[b], {}}.build();
        ASSERT_EQ(want.size(), sizes[b]) << "book " << b;
        ASSERT_EQ(armACAAC_CodeBookSize[b], sizes[b]) << "book " << b;
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(armACAAC_CodeBook[b][i], want[i]) << "book " << b << " entry " << i;
        total += armACAAC_CodeBookSize[b];
    }
    EXPECT_EQ(total, 2744u);
}

// Every code word of every book, at every bit offset, followed by random bits:
// the walk returns its symbol's value and consumes exactly its length.
TEST(Codebooks, WalkDecodesEveryCodeWord) {
    std::mt19937 rng(7);
    for (int b = 0; b < 12; ++b) {
        const auto &codes = codebooks()[b];
        for (size_t s = 0; s < codes.size(); ++s) {
            // Symbol s starts at bit s mod 8, so the start offsets are spread over the symbols of
            // a book; symbol 10 starts at bit 2.
            const int lead = static_cast<int>(s % 8);
            BitWriter bw;
            bw.put(rng(), lead);
            bw.put(codes[s].code, codes[s].len);
            bw.put(rng(), 32);
            const std::vector<uint8_t> bytes = bw.bytes();
            AACD_BitReader br;
            aacd::bitsStart(br, bytes.data(), static_cast<uint32_t>(bytes.size()));
            br.pos = static_cast<uint32_t>(lead);
            const uint32_t v = aacd::huffDecode(br, armACAAC_CodeBook[b]);
            ASSERT_EQ(v, packedValue(b, static_cast<int>(s))) << "book " << b << " symbol " << s;
            ASSERT_EQ(br.pos, static_cast<uint32_t>(lead + codes[s].len)) << "book " << b << " symbol " << s;
        }
    }
}

TEST(Codebooks, OneBitCodeOfBookOneGivesBackFourBits) {
    // "0" then ones: the root entry at 01111 is the leaf of (0,0,0,0).
    BitWriter bw;
    bw.put(0, 1).put(0xF, 4).put(0xFFFFFFFF, 32);
    const std::vector<uint8_t> bytes = bw.bytes();
    unsigned used = 0;
    // The walk takes its bits from the top of a 32-bit window, so the first stream byte goes into
    // the highest position. Here the window is 0x7FFFFFFF.
    const uint32_t x = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    const uint32_t leaf = aacd::huffWalk(armACAAC_CodeBook[1], x, &used);
    EXPECT_EQ(leaf & 1u, 1u);
    EXPECT_EQ(leaf >> 13, 4u);
    // Five bits index the root and four are given back, which leaves the one bit of the code word.
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(aacd::huffValue(leaf), 0u);  // w = x = y = z = 0
}

} // namespace
