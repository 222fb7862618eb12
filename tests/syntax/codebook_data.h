// SPDX-License-Identifier: BSD-2-Clause
// Test helper: the Huffman codebooks read straight from the committed JSON
// data, and a writer of code words and spectral values built on them.
#ifndef AACD_TEST_SYNTAX_CODEBOOK_DATA_H
#define AACD_TEST_SYNTAX_CODEBOOK_DATA_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/bit_writer.h"

struct Code {
    int len;
    uint32_t code;
};

inline std::string readTextFile(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Codebook lists of huffman_codebooks.json: index 0 = scale factors, 1..11.
// A minimal scan: after "codebooks", each list is found by its key and read
// as the sequence of "len"/"code" numbers up to its closing bracket.
inline std::vector<std::vector<Code>> loadCodebooks() {
    const std::string text = readTextFile(AACD_SOURCE_DIR "/tools/data/huffman_codebooks.json");
    std::vector<std::vector<Code>> books(12);
    const size_t root = text.find("\"codebooks\"");
    if (root == std::string::npos) return {};
    for (int b = 0; b < 12; ++b) {
        std::string key = "\"";
        key += b == 0 ? std::string("scalefactor") : std::to_string(b);
        key += "\"";
        size_t p = text.find(key + ":", root);
        if (p == std::string::npos) return {};
        p = text.find('[', p);
        const size_t end = text.find(']', p);
        for (;;) {
            const size_t l = text.find("\"len\"", p);
            if (l == std::string::npos || l > end) break;
            const size_t c = text.find("\"code\"", l);
            Code e;
            e.len = std::atoi(text.c_str() + text.find(':', l) + 1);
            e.code = static_cast<uint32_t>(std::strtoul(text.c_str() + text.find(':', c) + 1, nullptr, 10));
            books[b].push_back(e);
            p = c + 1;
        }
    }
    return books;
}

inline const std::vector<std::vector<Code>> &codebooks() {
    static const std::vector<std::vector<Code>> books = loadCodebooks();
    return books;
}

// Largest magnitude of a spectral codebook and whether it is signed (no
// sign bits) or unsigned (sign bits follow), with the symbol of a tuple.
struct BookShape {
    int dim;       // values per code word
    bool isSigned;
    int lav;       // largest absolute value (16 = escape for codebook 11)
};
inline BookShape bookShape(int cb) {
    switch (cb) {
    case 1: case 2: return {4, true, 1};
    case 3: case 4: return {4, false, 2};
    case 5: case 6: return {2, true, 4};
    case 7: case 8: return {2, false, 7};
    case 9: case 10: return {2, false, 12};
    default: return {2, false, 16};
    }
}
// 12-bit value of symbol i, as the decoders unpack it.
inline uint32_t packedValue(int book, int i) {
    auto f = [](int v, int bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1); };
    if (book == 0) return static_cast<uint32_t>(i);
    const BookShape s = bookShape(book);
    if (s.dim == 4) {
        const int o = s.isSigned ? 1 : 0;
        const int v[4] = {i / 27 - o, i / 9 % 3 - o, i / 3 % 3 - o, i % 3 - o};
        return f(v[0], 3) << 9 | f(v[1], 3) << 6 | f(v[2], 3) << 3 | f(v[3], 3);
    }
    if (s.isSigned) return f(i / 9 - 4, 6) << 6 | f(i % 9 - 4, 6);
    const int mod = book <= 8 ? 8 : (book <= 10 ? 13 : 17);
    return f(i / mod, 6) << 6 | f(i % mod, 6);
}
inline int symbolOf(int cb, const int *v) {
    const BookShape s = bookShape(cb);
    if (s.dim == 4) {
        const int o = s.isSigned ? 1 : 0;
        return 27 * (v[0] + o) + 9 * (v[1] + o) + 3 * (v[2] + o) + (v[3] + o);
    }
    if (s.isSigned) return 9 * (v[0] + 4) + (v[1] + 4);
    const int mod = cb <= 8 ? 8 : (cb <= 10 ? 13 : 17);
    return mod * v[0] + v[1];
}

// The magnitude the decoder gives an invalid escape, a prefix of more than 8
// ones (of which it takes 9); valid escapes carry 16..8191.
constexpr int32_t kInvalidEscape = 8192;

// True when spectral codebook cb can carry v: up to its largest absolute
// value, or for codebook 11 any escape magnitude including the invalid one.
inline bool carries(int cb, int32_t v) {
    const int64_t a = v < 0 ? -int64_t{v} : v;
    return a <= (cb == 11 ? kInvalidEscape : bookShape(cb).lav);
}

// Writes the code words of `values` (dim-tuples) for spectral codebook cb:
// code word, sign bits of non-zero magnitudes, escapes for codebook 11 (the
// invalid escape as its 9 ones). Every value must be one cb carries.
inline void putSpectral(BitWriter &bw, int cb, const int32_t *values, int n) {
    const BookShape s = bookShape(cb);
    for (int i = 0; i < n; i += s.dim) {
        int mag[4];
        for (int k = 0; k < s.dim; ++k) {
            const int32_t x = values[i + k];
            const int32_t a = x < 0 ? -x : x;
            mag[k] = s.isSigned ? x : (cb == 11 && a >= 16 ? 16 : a);
        }
        const Code c = codebooks()[cb][symbolOf(cb, mag)];
        bw.put(c.code, c.len);
        if (!s.isSigned)
            for (int k = 0; k < s.dim; ++k)
                if (values[i + k] != 0) bw.put(values[i + k] < 0 ? 1 : 0, 1);
        if (cb == 11)
            for (int k = 0; k < 2; ++k) {
                const int32_t a = values[i + k] < 0 ? -values[i + k] : values[i + k];
                if (a < 16) continue;
                if (a == kInvalidEscape) {
                    bw.put(0x1FF, 9);
                    continue;
                }
                int n4 = 4;
                while ((1 << (n4 + 1)) <= a) ++n4;  // a = 2^n4 + word
                for (int j = 4; j < n4; ++j) bw.put(1, 1);
                bw.put(0, 1);
                bw.put(static_cast<uint32_t>(a - (1 << n4)), n4);
            }
    }
}

// Scale factor difference d (-60..60) as a code word.
inline void putScaleDelta(BitWriter &bw, int d) {
    const Code c = codebooks()[0][d + 60];
    bw.put(c.code, c.len);
}

// Appends the bits of a string of '0' and '1' (other characters, such as
// spaces between code words, are skipped): code words copied from the
// codebook tables by hand.
inline BitWriter &putBits(BitWriter &bw, const char *bits) {
    for (const char *c = bits; *c; ++c)
        if (*c == '0' || *c == '1') bw.put(static_cast<uint32_t>(*c - '0'), 1);
    return bw;
}

// The first of the written bits that differs from the data read from bit
// `start` on (bytes at or past `limit` read as zero), or -1 when all agree.
inline long firstDifference(const BitWriter &bw, const uint8_t *data, uint32_t limit, uint32_t start) {
    const std::vector<uint8_t> written = bw.bytes(0);
    for (size_t i = 0; i < bw.bits(); ++i) {
        const uint64_t at = start + uint64_t{i};
        const int want = (written[i / 8] >> (7 - i % 8)) & 1;
        const int got = at / 8 < limit ? (data[at / 8] >> (7 - at % 8)) & 1 : 0;
        if (want != got) return static_cast<long>(i);
    }
    return -1;
}

#endif
