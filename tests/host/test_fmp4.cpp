// SPDX-License-Identifier: BSD-2-Clause
// Fragmented MP4, MP4 through pipes and the choice of the audio track: each
// file decodes to exactly the samples of the ADTS stream it was made from
// (tests/vectors/make_fmp4_vectors.sh, -c copy); damaged fragments are
// concealed and counted.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/decode_session.h"
#include "host/stream_info.h"
#include "tests/host/mp4_bytes.h"
#include "tests/host/temp_input.h"
#include "tests/host/vector_file.h"

namespace {

struct Box {
    std::string type;
    size_t start = 0, end = 0;
};

// The boxes in [begin, end) of a file with 32-bit box sizes.
std::vector<Box> boxes(const std::vector<uint8_t> &b, size_t begin, size_t end) {
    std::vector<Box> out;
    for (size_t pos = begin; pos + 8 <= end;) {
        const size_t size = get32(b, pos);
        if (size < 8) break;
        out.push_back({std::string(reinterpret_cast<const char *>(&b[pos + 4]), 4), pos, pos + size});
        pos += size;
    }
    return out;
}

Box child(const std::vector<uint8_t> &b, const Box &parent, const char *type) {
    for (const Box &c : boxes(b, parent.start + 8, parent.end))
        if (c.type == type) return c;
    ADD_FAILURE() << "no " << type << " in " << parent.type;
    return Box{};
}

host::DecodeResult decodeFile(const std::vector<uint8_t> &bytes, const host::DecodeOptions &o = {}) {
    TempFile file(bytes);
    host::ByteSource src(file.get(), "temp");
    return host::decodeSource(src, o);
}

// trun flags
constexpr uint32_t kDataOffset = 0x1, kFirstFlags = 0x4, kDuration = 0x100, kSize = 0x200, kFlags = 0x400,
                   kTimeOffset = 0x800;

// The DASH file with every moof written anew: its tfhd with an explicit base
// data offset or default-base-is-moof, and its samples in `runs` truns with
// the given flags (the first with a data offset when `firstOffset`, the
// others continuing where the one before ends).
std::vector<uint8_t> refragmented(const std::vector<uint8_t> &dash, bool explicitBase, uint32_t flags,
                                  bool firstOffset, int runs) {
    std::vector<uint8_t> out;
    const std::vector<Box> top = boxes(dash, 0, dash.size());
    for (size_t k = 0; k < top.size(); ++k) {
        const Box &box = top[k];
        if (box.type != "moof") {
            out.insert(out.end(), dash.begin() + box.start, dash.begin() + box.end);
            continue;
        }
        const Box &traf = child(dash, box, "traf");
        const Box &trun = child(dash, traf, "trun");
        const Box &tfdt = child(dash, traf, "tfdt");
        const Box &mfhd = child(dash, box, "mfhd");
        EXPECT_EQ(get32(dash, trun.start + 8), 0x201u);  // data offset and sizes, as ffmpeg writes them
        const uint32_t count = get32(dash, trun.start + 12);
        std::vector<uint32_t> sizes;
        for (uint32_t i = 0; i < count; ++i) sizes.push_back(get32(dash, trun.start + 20 + 4 * i));
        const uint32_t entryBytes = 4 * ((flags & kDuration ? 1 : 0) + (flags & kSize ? 1 : 0) +
                                         (flags & kFlags ? 1 : 0) + (flags & kTimeOffset ? 1 : 0));
        const uint32_t tfhdBytes = 16 + (explicitBase ? 8 : 0) + 4 + 4;  // + default duration and size
        size_t trunBytes = 0;
        for (int r = 0; r < runs; ++r)
            trunBytes += 16 + (r == 0 && firstOffset ? 4 : 0) + (flags & kFirstFlags ? 4 : 0);
        trunBytes += static_cast<size_t>(count) * entryBytes;
        const size_t trafBytes = 8 + tfhdBytes + (tfdt.end - tfdt.start) + trunBytes;
        const size_t moofBytes = 8 + (mfhd.end - mfhd.start) + trafBytes;
        const size_t moofStart = out.size();
        const uint64_t data = moofStart + moofBytes + 8;  // the mdat's payload follows
        append32(out, static_cast<uint32_t>(moofBytes));
        out.insert(out.end(), {'m', 'o', 'o', 'f'});
        out.insert(out.end(), dash.begin() + mfhd.start, dash.begin() + mfhd.end);
        append32(out, static_cast<uint32_t>(trafBytes));
        out.insert(out.end(), {'t', 'r', 'a', 'f'});
        append32(out, tfhdBytes);
        out.insert(out.end(), {'t', 'f', 'h', 'd'});
        append32(out, explicitBase ? 0x000019 : 0x020018);  // base offset or base-is-moof; default duration and size
        append32(out, 1);                                     // track ID
        if (explicitBase) {
            append32(out, static_cast<uint32_t>(data >> 32));
            append32(out, static_cast<uint32_t>(data));
        }
        append32(out, 1024);                                  // default duration
        append32(out, flags & kSize ? 0 : sizes[0]);          // default size: unused when the run has sizes
        out.insert(out.end(), dash.begin() + tfdt.start, dash.begin() + tfdt.end);
        for (int r = 0; r < runs; ++r) {
            const uint32_t first = count * r / runs, last = count * (r + 1) / runs;
            const bool offset = r == 0 && firstOffset;
            const uint32_t runFlags = flags | (offset ? kDataOffset : 0);
            append32(out, 16 + (offset ? 4 : 0) + (flags & kFirstFlags ? 4 : 0) + (last - first) * entryBytes);
            out.insert(out.end(), {'t', 'r', 'u', 'n'});
            append32(out, runFlags);
            append32(out, last - first);
            if (offset) append32(out, static_cast<uint32_t>(data - (explicitBase ? data : moofStart)));
            if (flags & kFirstFlags) append32(out, 0x02000000);
            for (uint32_t i = first; i < last; ++i) {
                if (flags & kDuration) append32(out, 1024);
                if (flags & kSize) append32(out, sizes[i]);
                if (flags & kFlags) append32(out, 0);
                if (flags & kTimeOffset) append32(out, 0);
            }
        }
        EXPECT_EQ(out.size() - moofStart, moofBytes);
    }
    return out;
}

} // namespace

TEST(FragmentedMp4, DecodesToTheSamplesOfItsAdtsTwinFromMemoryFilesAndPipes) {
    struct Case {
        const char *file, *adts;
    };
    const Case cases[] = {
        {"fmp4/frag_keyframe_44k.mp4", "b_music_stereo_44k.aac"},  // samples in the moov and in a moof
        {"fmp4/empty_moov_44k.mp4", "b_music_stereo_44k.aac"},     // no samples and no AudioSpecificConfig in the moov
        {"fmp4/dash_44k.mp4", "b_music_stereo_44k.aac"},           // styp, sidx, moof, mdat per segment
        {"fmp4/hls_44k.mp4", "b_music_stereo_44k.aac"},
        {"fmp4/dash_6ch_22k.mp4", "b_surround_6ch_22k.aac"},
        {"fmp4/dash_8k.mp4", "a_speech_mono_8k.aac"},
        {"fmp4/frag_keyframe_8k.mp4", "a_speech_mono_8k.aac"},  // five fragments, the last of one frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = readVectorFile(c.file);
        ASSERT_FALSE(bytes.empty());
        const host::DecodeResult a = host::decodeStream(readVectorFile(c.adts), host::DecodeOptions{});
        ASSERT_TRUE(a.ok) << a.error;
        for (int via = 0; via < 3; ++via) {
            SCOPED_TRACE(via == 0 ? "memory" : via == 1 ? "file" : "pipe");
            const host::DecodeResult m = via == 0   ? host::decodeStream(bytes, host::DecodeOptions{})
                                         : via == 1 ? decodeFile(bytes)
                                                    : decodeFromPipe(bytes);
            ASSERT_TRUE(m.ok) << m.error;
            EXPECT_TRUE(m.mp4);
            EXPECT_EQ(m.frames, a.frames);
            EXPECT_EQ(m.badFrames, 0u);
            EXPECT_EQ(m.skippedBytes, 0u);
            EXPECT_EQ(m.channels, a.channels);
            EXPECT_TRUE(m.pcm == a.pcm);
        }
    }
}

TEST(FragmentedMp4, EveryLayoutOfTheTrackFragmentsGivesTheSameSamples) {
    const std::vector<uint8_t> dash = readVectorFile("fmp4/dash_44k.mp4");
    const host::DecodeResult ref = host::decodeStream(readVectorFile("b_music_stereo_44k.aac"), host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    // Every combination of the optional trun fields (sizes are always per
    // sample: AAC frames differ in length), with both kinds of base offset,
    // one run or three per fragment, the first run placed by its data offset
    // or (explicit base only) at the base itself.
    const uint32_t optional[] = {kFirstFlags, kDuration, kFlags, kTimeOffset};
    for (uint32_t mask = 0; mask < 16; ++mask) {
        uint32_t flags = kSize;
        for (int i = 0; i < 4; ++i)
            if (mask & (1u << i)) flags |= optional[i];
        for (bool explicitBase : {false, true}) {
            for (bool firstOffset : {true, false}) {
                if (!explicitBase && !firstOffset) continue;  // the data would start at the moof itself
                for (int runs : {1, 3}) {
                    SCOPED_TRACE(::testing::Message() << "flags " << std::hex << flags << (explicitBase ? " base" : " moof")
                                                      << (firstOffset ? " offset" : "") << " runs " << runs);
                    const host::DecodeResult r =
                        host::decodeStream(refragmented(dash, explicitBase, flags, firstOffset, runs), host::DecodeOptions{});
                    ASSERT_TRUE(r.ok) << r.error;
                    EXPECT_EQ(r.badFrames, 0u);
                    EXPECT_TRUE(r.pcm == ref.pcm);
                }
            }
        }
    }
}

TEST(FragmentedMp4, PlainMp4FromAPipeWhenItsMoovComesFirst) {
    // The moov box moved in front of the media data, its chunk offsets moved
    // with it; the file as it was (moov at the end) is refused from a pipe.
    const std::vector<uint8_t> tail = readVectorFile("m4a_music_stereo_44k.m4a");
    const std::vector<Box> top = boxes(tail, 0, tail.size());
    ASSERT_EQ(top.back().type, "moov");
    const Box moov = top.back();
    std::vector<uint8_t> front(tail.begin(), tail.begin() + top[0].end);  // ftyp
    front.insert(front.end(), tail.begin() + moov.start, tail.end());
    front.insert(front.end(), tail.begin() + top[0].end, tail.begin() + moov.start);
    const size_t moved = moov.end - moov.start;
    size_t stco = 0;
    for (size_t i = top[0].end; i + 4 <= top[0].end + moved; ++i)
        if (std::memcmp(&front[i], "stco", 4) == 0) stco = i - 4;
    ASSERT_NE(stco, 0u);
    for (uint32_t i = 0, n = get32(front, stco + 12); i < n; ++i)
        put32(front, stco + 16 + 4 * i, get32(front, stco + 16 + 4 * i) + static_cast<uint32_t>(moved));
    const host::DecodeResult ref = host::decodeStream(tail, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    const host::DecodeResult p = decodeFromPipe(front);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.pcm == ref.pcm);
    EXPECT_EQ(p.sampleFrames, 88200u);
    const host::DecodeResult refused = decodeFromPipe(tail);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("follows the media data ('mdat' at byte 36) must be a file"), std::string::npos)
        << refused.error;
}

TEST(FragmentedMp4, TrackOptionChoosesTheAudioTrack) {
    const std::vector<uint8_t> two = readVectorFile("fmp4/two_tracks.mp4");
    const host::DecodeResult speech = host::decodeStream(readVectorFile("a_speech_mono_8k.aac"), host::DecodeOptions{});
    const host::DecodeResult music = host::decodeStream(readVectorFile("b_music_stereo_44k.aac"), host::DecodeOptions{});
    struct Case {
        unsigned track;
        const host::DecodeResult *expected;  // null: refused
    };
    for (const Case &c : {Case{0, &speech}, Case{1, &speech}, Case{2, &music}, Case{3, nullptr}}) {
        SCOPED_TRACE(c.track);
        host::DecodeOptions o;
        o.track = c.track;
        const host::DecodeResult r = host::decodeStream(two, o);
        if (!c.expected) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find("no audio track 3 in the MP4 file (it has 2)"), std::string::npos) << r.error;
            continue;
        }
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.sampleRate, c.expected->sampleRate);
        EXPECT_TRUE(r.pcm == c.expected->pcm);
    }
    host::ByteSource src(two.data(), two.size());
    host::TextOut out;
    std::string error;
    ASSERT_TRUE(host::printStreamInfo(src, out, error, false, 2)) << error;
    EXPECT_NE(out.text().find("track 2 (ID 2)"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("audio track 1: AAC LC, 8000 Hz, 1 channel(s) (ID 1)\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("audio track 2: AAC LC, 44100 Hz, 2 channel(s) (ID 2) (decoded)"), std::string::npos)
        << out.text();
}

TEST(FragmentedMp4, DamagedFragmentsAreConcealedAndCounted) {
    const std::vector<uint8_t> dash = readVectorFile("fmp4/dash_44k.mp4");
    const std::vector<Box> top = boxes(dash, 0, dash.size());
    std::vector<Box> moofs;
    for (const Box &b : top)
        if (b.type == "moof") moofs.push_back(b);
    ASSERT_EQ(moofs.size(), 4u);
    const uint32_t perFragment = get32(dash, child(dash, child(dash, moofs[1], "traf"), "trun").start + 12);
    ASSERT_EQ(perFragment, 22u);
    using Edit = std::function<void(std::vector<uint8_t> &)>;
    struct Case {
        const char *name;
        Edit edit;
        uint32_t lost;     // frames of the lost stretch concealed, the file's 88 frames all accounted for
        const char *error; // or the message of an error
    };
    const size_t trun1 = child(dash, child(dash, moofs[1], "traf"), "trun").start;
    const Case cases[] = {
        // The last sizes of the run are then read from the media data, and
        // its samples from 40 bytes too far: they decode as damage.
        {"40 bytes cut out of the second fragment's trun",
         [&](std::vector<uint8_t> &b) { b.erase(b.begin() + trun1 + 40, b.begin() + trun1 + 80); }, 0, nullptr},
        {"the second segment left out (a gap in the decode times)",
         [&](std::vector<uint8_t> &b) { b.erase(b.begin() + moofs[1].start - 76, b.begin() + moofs[2].start - 76); },
         perFragment, nullptr},
        {"the second fragment's trun declaring more samples than it holds",
         [&](std::vector<uint8_t> &b) { put32(b, trun1 + 12, 0x40000000); }, perFragment, nullptr},
        {"the file cut inside the last media data",
         [&](std::vector<uint8_t> &b) { b.resize(moofs[3].end + 100); }, 0, "the file ends inside sample"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = dash;
        c.edit(b);
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(pipe ? "pipe" : "memory");
            const host::DecodeResult r = pipe ? decodeFromPipe(b) : host::decodeStream(b, host::DecodeOptions{});
            if (c.error) {
                EXPECT_FALSE(r.ok);
                EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
                continue;
            }
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.frames, 88u);
            EXPECT_GE(r.damagedHeaders, c.lost);
            EXPECT_GT(r.badFrames, 0u);  // never a clean run with audio missing
            if (c.lost > 0) {
                EXPECT_EQ(r.damagedHeaders, c.lost);
            }
        }
    }
}

TEST(FragmentedMp4, EditListAppliedAsForThePlainFile) {
    // DASH segments of the plain file: its edit list leaves out the 1024
    // priming samples, and the last fragment's shorter last duration ends
    // the presentation where the plain file's sample table ends it.
    const host::DecodeResult plain = host::decodeStream(readVectorFile("m4a_music_stereo_44k.m4a"), host::DecodeOptions{});
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_EQ(plain.sampleFrames, 88200u);
    const std::vector<uint8_t> dash = readVectorFile("fmp4/dash_edit_44k.mp4");
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "memory");
        const host::DecodeResult r = pipe ? decodeFromPipe(dash) : host::decodeStream(dash, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.sampleFrames, 88200u);
        EXPECT_TRUE(r.pcm == plain.pcm);
    }
}
