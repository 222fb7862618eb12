// SPDX-License-Identifier: BSD-2-Clause
// One output on every target: each committed stream tests/vectors/*.aac,
// decoded at 16 and at 24 bits, and at 16 bits with frames flagged lost (the
// concealment paths), must give the digests of tests/digest/digests.txt. Those were written once by tools/make_digests.py
// from aacdec built without any vector unit (every kernel on its scalar
// path) and hashed there by Python's hashlib, not by the code below. Each
// stream is decoded on every kernel path this build has.
//
// What is hashed: the PCM words as the library writes them, each sample one
// 32-bit two's-complement word, little-endian, interleaved in the decoder's
// channel order (C, L, R, Ls, Rs, LFE; absent ones left out), output frames
// in stream order. The library is one frame late: block k's samples come
// from the call after it, the last block's from a final call flagged lost.
// Besides the digest of the whole output, each output frame has a short
// digest of its own, so that a mismatch names the first frame that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/cpu_paths.h"
#include "decoder/decoder_fixture.h"
#include "digest/committed_digests.h"
#include "support/stream_plan.h"

namespace {

constexpr size_t kFrameSamples = 1024;
constexpr size_t kPadBytes = 8;  // zero bytes after each block: the decoder may read 4 past its end

// How a stream is decoded: sample width, frames flagged lost and the kernel
// path the decoder is pinned to.
struct DecodeRun {
    std::string name;               // as in digests.txt and tools/make_digests.py
    int bits = 16;
    std::vector<uint32_t> lost;     // blocks (0-based) flagged lost, ascending
    int32_t path = aacd::kPathPlain;
};

// The runs of tools/make_digests.py: "16-lost" is aacdec --drop 5,11-12, a
// single lost frame (interpolation) and two in a row (repetition).
const DecodeRun kRuns[] = {{"16", 16, {}}, {"24", 24, {}}, {"16-lost", 16, {5, 11, 12}}};

// Decodes a whole ADTS or ADIF stream through the library's entry points.
class StreamDecoder {
public:
    StreamDecoder(const std::vector<uint8_t> &stream, const DecodeRun &run)
        : stream_(stream), run_(run), dec_(run.bits) {
        dec_.setup.checkFrameLength = 1;
        pinned_ = aacd::selectCpuPath(&dec_.setup, run.path);
    }

    OutputDigests run() {
        if (!pinned_) return failed("the decoder cannot be pinned to this kernel path");
        const host::StreamPlan plan = host::planStream(stream_.data(), stream_.size());
        if (!plan.ok) return failed("not a usable stream: " + plan.error);
        if (plan.format == host::StreamFormat::Adts ? !decodeAdts(plan.adts) : !decodeAdif(plan.adif))
            return failed(error_);
        // Flush the last block's samples out of the decoder.
        if (!decode(std::vector<uint8_t>(kPadBytes, 0), false)) return failed(error_);
        return hasher_.finish();
    }

private:
    OutputDigests failed(const std::string &why) {
        OutputDigests d;
        d.error = why;
        return d;
    }

    bool decodeAdts(const host::AdtsStream &adts) {
        for (const host::AdtsFrame &f : adts.frames) {
            for (const host::AdtsBlock &b : f.blocks) {
                if (!b.delimited) {
                    error_ = "ADTS frame at byte " + std::to_string(f.offset) +
                             ": several blocks without positions, which this test does not split";
                    return false;
                }
                dec_.header = AACD_StreamHeader{};
                dec_.header.channelConfig = f.header.channelConfig;
                dec_.header.samplingFrequencyIndex = f.header.samplingFrequencyIndex;
                dec_.header.frameLength = static_cast<int32_t>(b.length);
                if (!decode(padded(b.offset, b.offset + b.length), true)) return false;
            }
        }
        return true;
    }

    // ADIF blocks follow each other without lengths: each starts where the
    // decoder stopped reading the previous one.
    bool decodeAdif(const host::AdifHeader &adif) {
        std::vector<AACD_ProgramConfig> configs = adif.programConfigs;
        size_t pos = adif.headerBytes;
        while (pos < stream_.size()) {
            dec_.header = AACD_StreamHeader{};
            dec_.header.numProgramConfigs = static_cast<int32_t>(configs.size());
            dec_.header.programConfigs = configs.data();
            dec_.header.frameLength = static_cast<int32_t>(std::min<size_t>(stream_.size() - pos, INT32_MAX));
            if (!decode(padded(pos, stream_.size()), true)) return false;
            const size_t used = static_cast<size_t>(std::max(dec_.report.consumedBits, 0)) / 8;
            if (used == 0) {
                error_ = "ADIF block at byte " + std::to_string(pos) + " consumed nothing";
                return false;
            }
            pos += used;
        }
        return true;
    }

    std::vector<uint8_t> padded(size_t begin, size_t end) const {
        std::vector<uint8_t> b(stream_.begin() + static_cast<ptrdiff_t>(begin),
                               stream_.begin() + static_cast<ptrdiff_t>(end));
        b.resize(b.size() + kPadBytes, 0);
        return b;
    }

    // One call; its output is the previous block's frame. The committed
    // streams are clean, so a block the decoder rejects is a failure.
    bool decode(const std::vector<uint8_t> &block, bool isBlock) {
        const bool lost = !isBlock || std::binary_search(run_.lost.begin(), run_.lost.end(), calls_);
        dec_.setup.frameLost = lost ? 1 : 0;
        const int status = dec_.decode(block);
        if (!lost && status != AACD_OK) {
            error_ = "block " + std::to_string(calls_) + ": status " + std::to_string(status);
            return false;
        }
        if (calls_++ > 0) {
            hasher_.frame(dec_.output.data(), kFrameSamples * static_cast<size_t>(std::max(dec_.report.numChannels, 0)));
        }
        return true;
    }

    const std::vector<uint8_t> &stream_;
    const DecodeRun &run_;
    TestDecoder dec_;
    OutputHasher hasher_;
    uint32_t calls_ = 0;
    bool pinned_ = false;
    std::string error_;
};

OutputDigests decodeDigests(const std::vector<uint8_t> &stream, const DecodeRun &run) {
    return StreamDecoder(stream, run).run();
}

struct Case {
    std::string stream;  // file name without .aac
    DecodeRun run;
    std::string label() const { return stream + ", run " + run.name + " on " + aacd::cpuPathName(run.path); }
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.label(); }

std::vector<Case> everyStreamAndRun() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(AACD_VECTORS_DIR))
        if (e.path().extension() == ".aac") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    std::vector<Case> cases;
    // Every kernel path of this architecture; those the CPU lacks are skipped.
    for (const std::string &n : names)
        for (const DecodeRun &r : kRuns)
            for (int32_t path = 0; path < aacd::kPathCount; ++path) {
                if (!aacd::kernelTable(path)) continue;
                cases.push_back({n, r});
                cases.back().run.path = path;
            }
    return cases;
}

class Digest : public ::testing::TestWithParam<Case> {};

TEST_P(Digest, OutputMatchesTheCommittedDigests) {
    const Case &c = GetParam();
    if (!aacd::cpuRunsPath(c.run.path))
        GTEST_SKIP() << "path " << aacd::cpuPathName(c.run.path) << ": this CPU cannot run it";
    const Committed *want = findCommitted(c.stream, c.run.name);
    ASSERT_TRUE(want) << c.label() << ": no committed digest; run tools/make_digests.py";
    ASSERT_EQ(want->digests.frames.size(), want->frames) << "tests/digest/digests.txt is damaged";

    const OutputDigests got = decodeDigests(readBytes(std::string(AACD_VECTORS_DIR) + "/" + c.stream + ".aac"), c.run);
    ASSERT_EQ(got.error, "") << c.label();
    EXPECT_TRUE(matchesCommitted(got, *want)) << c.label();
}

INSTANTIATE_TEST_SUITE_P(CommittedStreams, Digest, ::testing::ValuesIn(everyStreamAndRun()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             std::string name =
                                 i.param.stream + "_" + i.param.run.name + "_" + aacd::cpuPathName(i.param.run.path);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The hash itself, against the published SHA-256 examples (FIPS 180-2,
// appendix B): one block, two blocks, and a million bytes fed in uneven
// pieces so that block boundaries fall inside every piece position.
TEST(Sha256, PublishedExamples) {
    const auto hashOf = [](const std::string &s) {
        Sha256 h;
        h.update(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        return hexOf(h.finish());
    };
    EXPECT_EQ(hashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hashOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    const std::vector<uint8_t> a(1000000, 'a');
    Sha256 h;
    for (size_t pos = 0, piece = 1; pos < a.size(); pos += piece, piece = piece % 97 + 1)
        h.update(a.data() + pos, std::min(piece, a.size() - pos));
    EXPECT_EQ(hexOf(h.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(hexOf(Sha256().finish(), kFrameDigestBytes), "e3b0c442");
}

} // namespace
