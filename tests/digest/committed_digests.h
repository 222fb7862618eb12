// SPDX-License-Identifier: BSD-2-Clause
// Test helper of the digest tests: the digests of tests/digest/digests.txt
// (written by tools/make_digests.py), the hashing of a decoder's output into
// the same form, and the comparison that names the first differing frame.
#ifndef AACD_TEST_DIGEST_COMMITTED_DIGESTS_H
#define AACD_TEST_DIGEST_COMMITTED_DIGESTS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "digest/sha256.h"

constexpr size_t kFrameDigestBytes = 4;

inline std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct OutputDigests {
    std::string error;                // why the stream could not be decoded; empty if it was
    std::string whole;                // SHA-256 of all words
    std::vector<std::string> frames;  // leading bytes of each output frame's SHA-256
};

// Hashes output frames: each sample one 32-bit two's-complement word,
// little-endian, as the library writes it.
class OutputHasher {
public:
    void frame(const int32_t *pcm, size_t words) {
        bytes_.clear();
        for (size_t i = 0; i < words; ++i) {
            const uint32_t w = static_cast<uint32_t>(pcm[i]);
            for (int b = 0; b < 4; ++b) bytes_.push_back(static_cast<uint8_t>(w >> (8 * b)));
        }
        Sha256 one;
        one.update(bytes_.data(), bytes_.size());
        whole_.update(bytes_.data(), bytes_.size());
        out_.frames.push_back(hexOf(one.finish(), kFrameDigestBytes));
    }
    OutputDigests finish() {
        out_.whole = hexOf(whole_.finish());
        return out_;
    }

private:
    Sha256 whole_;
    std::vector<uint8_t> bytes_;
    OutputDigests out_;
};

struct Committed {
    uint32_t frames = 0;
    OutputDigests digests;
};

// "stream run" -> digests, from the committed file.
inline std::map<std::string, Committed> readCommitted() {
    std::map<std::string, Committed> all;
    std::ifstream in(std::string(AACD_SOURCE_DIR) + "/tests/digest/digests.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, run, frame;
        Committed c;
        fields >> name >> run >> c.frames >> c.digests.whole;
        while (fields >> frame) c.digests.frames.push_back(frame);
        all[name + " " + run] = c;
    }
    return all;
}

// The committed digests of one stream (file name without its extension) and
// run, or null if there are none.
inline const Committed *findCommitted(const std::string &stream, const std::string &run) {
    static const std::map<std::string, Committed> all = readCommitted();
    const auto it = all.find(stream + " " + run);
    return it == all.end() ? nullptr : &it->second;
}

// Success when the whole output's digest is the committed one; otherwise
// the first output frame that differs.
inline testing::AssertionResult matchesCommitted(const OutputDigests &got, const Committed &want) {
    if (got.whole == want.digests.whole) return testing::AssertionSuccess();
    const size_t common = std::min(got.frames.size(), want.digests.frames.size());
    size_t first = 0;
    while (first < common && got.frames[first] == want.digests.frames[first]) ++first;
    return testing::AssertionFailure()
           << "the output differs from the committed digest; "
           << (first < common ? "first differing output frame: " + std::to_string(first) + " (0-based)"
                              : "the first " + std::to_string(common) + " frames agree")
           << " (" << got.frames.size() << " frames decoded, " << want.frames << " committed)";
}

#endif
