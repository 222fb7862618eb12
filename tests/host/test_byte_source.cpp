// SPDX-License-Identifier: BSD-2-Clause
// Input through the fixed window: files and pipes longer than the window
// decode exactly as the same bytes in memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/input/byte_source.h"
#include "host/decode_session.h"
#include "tests/host/temp_input.h"
#include "tests/host/vector_file.h"

namespace {

// Reads a temporary file longer than ByteSource's window through fill(), at() and read(), then
// decodes the same streams from memory, from a file and from a pipe and compares the samples.
// fill() must come before at(): it brings the span into the window and says how many bytes of it
// exist. A pipe can serve ADTS, but MP4 is refused there.
std::vector<uint8_t> repeated(const std::vector<uint8_t> &b, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

TEST(ByteSource, FillsAndReadsAcrossTheWindow) {
    std::vector<uint8_t> bytes(3 * host::ByteSource::kWindowBytes + 123);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1, so data from a wrong offset shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    TempFile file(bytes);
    host::ByteSource src(file.get(), "temp");
    ASSERT_TRUE(src.seekable());
    EXPECT_EQ(src.size(), bytes.size());
    // Forward, overlapping, backward (a seek), past the end and cut at the end.
    const struct { uint64_t pos; size_t n, expect; } steps[] = {
        {0, 100, 100}, {50, host::ByteSource::kWindowBytes, host::ByteSource::kWindowBytes},
        {3 * host::ByteSource::kWindowBytes, 500, 123}, {10, 20, 20},
        {bytes.size(), 1, 0}, {bytes.size() + 1000, 1, 0}, {bytes.size() - 5, 10, 5},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.pos);
        // A span cut by the end of the file gives a short count, and one wholly past it gives 0.
        ASSERT_EQ(src.fill(s.pos, s.n), s.expect);
        for (size_t i = 0; i < s.expect; ++i) ASSERT_EQ(*(src.at(s.pos) + i), bytes[s.pos + i]);
    }
    std::vector<uint8_t> out(2 * host::ByteSource::kWindowBytes);
    // Twice the window, so one window load can't serve it.
    ASSERT_TRUE(src.read(7, out.data(), out.size()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 7));
    // A read is all or nothing: 3 bytes remain and 4 are asked for. Running out of data isn't an
    // input failure, so failed() stays false.
    EXPECT_FALSE(src.read(bytes.size() - 3, out.data(), 4));
    EXPECT_FALSE(src.failed());
}

TEST(ByteSource, FilesAndPipesDecodeAsMemory) {
    // Streams several times the window: ADTS (concatenated frames are a
    // stream) and MP4, which needs a file.
    const std::vector<uint8_t> adts = repeated(readVectorFile("b_surround_6ch_22k.aac"), 3);
    const std::vector<uint8_t> mp4 = readVectorFile("m4a_surround_6ch_22k.m4a");
    ASSERT_GT(adts.size(), 4 * host::ByteSource::kWindowBytes);
    ASSERT_GT(mp4.size(), 2 * host::ByteSource::kWindowBytes);
    for (const std::vector<uint8_t> *s : {&adts, &mp4}) {
        const host::DecodeResult m = host::decodeStream(*s, host::DecodeOptions{});
        ASSERT_TRUE(m.ok) << m.error;
        TempFile file(*s);
        host::ByteSource src(file.get(), "temp");
        const host::DecodeResult f = host::decodeSource(src, host::DecodeOptions{});
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.frames, m.frames);
        // EXPECT_TRUE on the comparison avoids printing whole sample vectors on a mismatch.
        EXPECT_TRUE(f.pcm == m.pcm);
        EXPECT_EQ(f.streamBytes, s->size());
    }
    const host::DecodeResult p = decodeFromPipe(adts);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.pcm == host::decodeStream(adts, host::DecodeOptions{}).pcm);
    EXPECT_EQ(p.streamBytes, adts.size());

    const host::DecodeResult q = decodeFromPipe(mp4);
    EXPECT_FALSE(q.ok);
    EXPECT_NE(q.error.find("must be a file"), std::string::npos) << q.error;
}
