// SPDX-License-Identifier: BSD-2-Clause
// MP4 files whose declared counts are far beyond what they hold: memory
// stays within a fixed budget, edit lists that contradict the media are
// refused without unsigned wrap, and many empty edits give one warning.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "host/decode_session.h"
#include "host/stream_info.h"
#include "tests/host/mp4_bytes.h"
#include "tests/host/temp_input.h"
#include "tests/host/vector_file.h"

namespace {

// Grows the boxes enclosing the one at `at` (moov, trak, ... up to it) by `by` bytes.
void growParents(std::vector<uint8_t> &b, size_t at, uint32_t by, std::initializer_list<const char *> parents) {
    for (const char *p : parents) {
        const size_t box = boxAt(b, p);
        EXPECT_LT(box, at);
        put32(b, box, get32(b, box) + by);
    }
}

long peakKilobytes() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// `bytes` in a temporary file made `size` bytes long (a sparse tail of zeros).
struct SparseFile {
    SparseFile(const std::vector<uint8_t> &bytes, uint64_t size) : file(std::tmpfile()) {
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fflush(file);
        EXPECT_EQ(ftruncate(fileno(file), static_cast<off_t>(size)), 0);
        std::rewind(file);
    }
    ~SparseFile() { std::fclose(file); }
    std::FILE *file;
};

constexpr uint64_t kGiB = uint64_t{1} << 30;

} // namespace

TEST(Mp4Limits, HugeDeclaredCountsStayWithinAFixedMemoryBudget) {
    const std::vector<uint8_t> good = readVectorFile("m4a_music_stereo_44k.m4a");
    ASSERT_FALSE(good.empty());
    // 2^32 - 1 samples of one byte each in a file of 4 GiB: the counts fit
    // the file, so the table is walked, until its one chunk of 88 samples
    // runs out.
    std::vector<uint8_t> counted = good;
    const size_t stsz = boxAt(counted, "stsz");
    put32(counted, stsz + 12, 1);
    put32(counted, stsz + 16, 0xFFFFFFFF);
    const size_t stts = boxAt(counted, "stts");  // one run of 2^32 - 1 durations of 1024
    ASSERT_EQ(get32(counted, stts + 20), 1024u);
    put32(counted, stts + 12, 1);
    put32(counted, stts + 16, 0xFFFFFFFF);
    {
        SparseFile f(counted, 4 * kGiB + 4096);
        host::ByteSource src(f.file, "sparse");
        host::TextOut out;
        std::string error;
        ASSERT_TRUE(host::printStreamInfo(src, out, error)) << error;
        EXPECT_NE(out.text().find("frames:        4294967295\n"), std::string::npos) << out.text();
    }
    {
        SparseFile f(counted, 4 * kGiB + 4096);
        host::ByteSource src(f.file, "sparse");
        const long before = peakKilobytes();
        const host::DecodeResult r = host::decodeSource(src, host::DecodeOptions{});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("places 88 of the 4294967295 samples"), std::string::npos) << r.error;
        EXPECT_EQ(r.frames, 88u);
        EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "peak resident memory grew by more than 64 MiB";
    }
    // A moov box larger than the budget is refused before it is read.
    std::vector<uint8_t> big = good;
    constexpr uint32_t kFree = 65u << 20;
    const size_t moov = boxAt(big, "moov");
    const size_t end = big.size();
    ASSERT_EQ(moov + get32(big, moov), end);
    put32(big, moov, get32(big, moov) + kFree);
    big.insert(big.end(), {0, 0, 0, 0, 'f', 'r', 'e', 'e'});
    put32(big, end, kFree);
    SparseFile f(big, end + kFree);
    host::ByteSource src(f.file, "sparse");
    const host::DecodeResult r = host::decodeSource(src, host::DecodeOptions{});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("more than the 64 MiB aacdec reads of one 'moov' box"), std::string::npos) << r.error;
}

TEST(Mp4Limits, EditListsThatContradictTheMediaAreRefusedWithoutWrap) {
    const std::vector<uint8_t> good = readVectorFile("m4a_music_stereo_44k.m4a");
    using Edit = std::function<void(std::vector<uint8_t> &)>;
    auto timescale = [](uint32_t t) { return Edit([=](std::vector<uint8_t> &b) { put32(b, boxAt(b, "mdhd") + 20, t); }); };
    struct Case {
        const char *name;
        Edit edit;
        const char *error;
    };
    const Case cases[] = {
        // The 89224 ticks of the sample durations then last under two samples.
        {"a media timescale of 2^31 - 1", timescale(0x7FFFFFFF), "by its timescale the media lasts 1 samples, but it holds 90112"},
        // An edit of no length presents nothing.
        {"an edit of length 0", [](std::vector<uint8_t> &b) { put32(b, boxAt(b, "elst") + 16, 0); },
         "presents none of the 90112 decoded samples"},
        // The 89224 ticks of the sample durations then last 89224 seconds.
        {"a media timescale of 1", timescale(1), "the media lasts 3934778400 samples, but it holds 90112"},
        // An explicit frequency of 16777215 Hz with the timescale at 44100:
        // the 2.04 s of the media would be 34 million samples.
        {"an explicit frequency of 16777215 Hz",
         [](std::vector<uint8_t> &b) {
             const size_t asc = boxAt(b, "esds") + 43;
             const uint64_t bits = uint64_t{2} << 35 | uint64_t{15} << 31 | uint64_t{16777215} << 7 | uint64_t{2} << 3;
             for (int i = 0; i < 5; ++i) b[asc + i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
         },
         "the edit list cannot be applied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.edit(b);
        const host::DecodeResult r = host::decodeStream(b, host::DecodeOptions{});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        host::ByteSource src(b.data(), b.size());
        host::TextOut out;
        std::string error;
        EXPECT_FALSE(host::printStreamInfo(src, out, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(out.text().find("18446744"), std::string::npos) << out.text();
    }
}

TEST(Mp4Limits, ManyEmptyEditsGiveOneWarningWithTheirCount) {
    // A million empty edits (delays) in front of the file's one edit; the
    // moov box ends the file, so no offset moves.
    std::vector<uint8_t> b = readVectorFile("m4a_music_stereo_44k.m4a");
    const host::DecodeResult ref = host::decodeStream(b, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    constexpr uint32_t kEmpty = 1000000, kEntryBytes = 12;
    const size_t elst = boxAt(b, "elst");
    ASSERT_EQ(b[elst + 8], 0);  // version 0
    ASSERT_EQ(get32(b, elst + 12), 1u);
    std::vector<uint8_t> empties(static_cast<size_t>(kEmpty) * kEntryBytes);
    for (size_t e = 0; e < kEmpty; ++e) {
        put32(empties, e * kEntryBytes, 10);             // duration
        put32(empties, e * kEntryBytes + 4, 0xFFFFFFFF); // media time -1: empty
        put32(empties, e * kEntryBytes + 8, 0x00010000); // rate 1.0
    }
    const uint32_t by = kEmpty * kEntryBytes;
    growParents(b, elst, by, {"moov", "trak", "edts"});
    put32(b, elst, get32(b, elst) + by);
    put32(b, elst + 12, kEmpty + 1);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(elst + 16), empties.begin(), empties.end());
    const host::DecodeResult r = host::decodeStream(b, host::DecodeOptions{});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.pcm == ref.pcm);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("1000000 empty edit(s)"), std::string::npos) << r.warnings[0];
}
