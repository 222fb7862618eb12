// SPDX-License-Identifier: BSD-2-Clause
// One output on every target for HE-AAC too: the committed HE-AAC streams
// listed below, decoded through the host's session (SBR found in the
// frames or the configuration, the SBR decoder behind the core) at 16 and
// 24 bits and at 16 bits with frames flagged lost, must give the digests of
// tests/digest/digests.txt that tools/make_digests.py wrote from aacdec
// built without any vector unit and hashed with Python's hashlib. Each
// stream is decoded with the core pinned to every kernel path this build has.
//
// What is hashed: as for the LC streams (see test_digest.cpp), the PCM words
// in the decoder's channel order; an output frame is 2048 samples per
// channel at the output rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aacd_sbr.h"
#include "decoder/cpu_paths.h"
#include "digest/committed_digests.h"
#include "host/cli_options.h"
#include "host/decode_session.h"

namespace {

// The committed HE-AAC streams the digests cover (tests/vectors/he-aac),
// as named in digests.txt and tools/make_digests.py (HE_STREAMS): mono,
// stereo at three rates, parametric stereo, and an MP4 file.
const char *const kHeStreams[] = {"he1_mono44_24.aac", "he1_st32_20.aac", "he1_st48_48.aac", "he2_st44_32_hier.m4a"};

struct HeRun {
    const char *name;
    int bits;
    const char *drop;  // aacdec --drop list, or null
};
const HeRun kHeRuns[] = {{"16", 16, nullptr}, {"24", 24, nullptr}, {"16-lost", 16, "5,11-12"}};

std::string stemOf(const std::string &file) { return file.substr(0, file.rfind('.')); }

struct HeCase {
    std::string file;
    HeRun run;
    int32_t path;
    std::string label() const { return file + ", run " + run.name + " on " + aacd::cpuPathName(path); }
};

void PrintTo(const HeCase &c, std::ostream *os) { *os << c.label(); }

std::vector<HeCase> everyHeCase() {
    std::vector<HeCase> cases;
    for (const char *f : kHeStreams)
        for (const HeRun &r : kHeRuns)
            for (int32_t path = 0; path < aacd::kPathCount; ++path)
                if (aacd::kernelTable(path)) cases.push_back({f, r, path});
    return cases;
}

class HeDigest : public ::testing::TestWithParam<HeCase> {};

TEST_P(HeDigest, OutputMatchesTheCommittedDigests) {
    const HeCase &c = GetParam();
    if (!aacd::cpuRunsPath(c.path)) GTEST_SKIP() << "path " << aacd::cpuPathName(c.path) << ": this CPU cannot run it";
    const Committed *want = findCommitted(stemOf(c.file), c.run.name);
    ASSERT_TRUE(want) << c.label() << ": no committed digest; run tools/make_digests.py";
    ASSERT_EQ(want->digests.frames.size(), want->frames) << "tests/digest/digests.txt is damaged";

    host::DecodeOptions o;
    o.bits = c.run.bits;
    o.sbrCpuPath = c.path;
    std::string error;
    if (c.run.drop) {
        ASSERT_TRUE(host::parseFrameList(c.run.drop, o.dropFrames, error)) << error;
    }
    host::PinnedDecoder pinned{c.path};
    const host::DecodeResult r =
        host::decodeStream(readBytes(std::string(AACD_VECTORS_DIR) + "/he-aac/" + c.file), o, pinned.api());
    ASSERT_TRUE(r.ok) << c.label() << ": " << r.error;
    ASSERT_TRUE(r.sbr) << c.label();

    const size_t frameWords = static_cast<size_t>(SBRD_FRAME_SAMPLES) * static_cast<size_t>(r.channels);
    ASSERT_EQ(r.pcm.size() % frameWords, 0u) << c.label();
    OutputHasher hasher;
    for (size_t at = 0; at < r.pcm.size(); at += frameWords) hasher.frame(&r.pcm[at], frameWords);
    EXPECT_TRUE(matchesCommitted(hasher.finish(), *want)) << c.label();
}

INSTANTIATE_TEST_SUITE_P(CommittedHeStreams, HeDigest, ::testing::ValuesIn(everyHeCase()),
                         [](const ::testing::TestParamInfo<HeCase> &i) {
                             std::string name = stemOf(i.param.file) + "_" + i.param.run.name + "_" +
                                                aacd::cpuPathName(i.param.path);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
