// SPDX-License-Identifier: BSD-2-Clause
// MPEG-TS and LOAS/LATM input: every container file made from a committed
// ADTS stream with `-c copy` decodes to exactly the samples of that stream;
// lost and damaged packets are concealed and counted, with the output as long
// as the stream; broken tables and other codecs give a clear error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "host/decode_session.h"
#include "host/input/ts_demux.h"
#include "host/run_summary.h"
#include "tests/host/vector_file.h"

namespace {

constexpr size_t kFrameSamples = 1024;

std::vector<uint8_t> container(const std::string &name) { return readVectorFile("containers/" + name); }

host::DecodeResult decode(const std::vector<uint8_t> &bytes, unsigned track = 0) {
    host::DecodeOptions o;
    o.track = track;
    return host::decodeStream(bytes, o);
}

// The stream without the packets numbered in `drops` (0-based).
std::vector<uint8_t> withoutPackets(const std::vector<uint8_t> &ts, size_t packet, const std::set<size_t> &drops) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i * packet < ts.size(); ++i)
        if (!drops.count(i)) out.insert(out.end(), ts.begin() + i * packet, ts.begin() + std::min(ts.size(), (i + 1) * packet));
    return out;
}

// PID of a 188-byte packet starting at `p` (after any time code).
uint16_t pidOf(const uint8_t *p) { return static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]); }

// Numbers of the packets of `pid`, in order.
std::vector<size_t> packetsOf(const std::vector<uint8_t> &ts, size_t packet, uint16_t pid) {
    std::vector<size_t> v;
    const size_t lead = packet - host::kTsPacketBytes;
    for (size_t i = 0; (i + 1) * packet <= ts.size(); ++i)
        if (pidOf(&ts[i * packet + lead]) == pid) v.push_back(i);
    return v;
}

struct Twin {
    const char *file;
    const char *adts;
    unsigned track;
    const char *container;
};

const Twin kTwins[] = {
    {"ts_music_stereo_44k.ts", "b_music_stereo_44k.aac", 0, "ts"},
    {"m2ts_surround_6ch_22k.m2ts", "b_surround_6ch_22k.aac", 0, "ts"},   // 192-byte packets, private data type
    {"ts_video_speech_mono_8k.ts", "a_speech_mono_8k.aac", 0, "ts"},     // MPEG-2 video first
    {"ts_two_programs.ts", "a_speech_mono_8k.aac", 0, "ts"},             // the first AAC track by default
    {"ts_two_programs.ts", "a_speech_mono_8k.aac", 1, "ts"},
    {"ts_two_programs.ts", "b_music_stereo_44k.aac", 2, "ts"},           // the second program's track
    {"hls_music_stereo_44k.ts", "b_music_stereo_44k.aac", 0, "ts"},      // HLS segments one after another
    {"ts_latm_music_stereo_44k.ts", "b_music_stereo_44k.aac", 0, "ts"},   // LATM in TS (stream type 0x11)
    {"latm_music_stereo_44k.latm", "b_music_stereo_44k.aac", 0, "loas"},    // a LOAS file
};

} // namespace

TEST(TsInput, SamplesOfTheAdtsTwin) {
    for (const Twin &c : kTwins) {
        SCOPED_TRACE(std::string(c.file) + " track " + std::to_string(c.track));
        const host::DecodeResult t = decode(container(c.file), c.track);
        const host::DecodeResult a = decode(readVectorFile(c.adts));
        ASSERT_TRUE(t.ok) << t.error;
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(t.container, c.container);
        EXPECT_EQ(t.badFrames, 0u);
        EXPECT_EQ(t.lostFrames, 0u);
        EXPECT_EQ(t.containerDamage, 0u);
        EXPECT_EQ(host::exitStatusOf(t), host::kExitClean);
        EXPECT_EQ(t.frames, a.frames);
        EXPECT_EQ(t.sampleRate, a.sampleRate);
        EXPECT_EQ(t.channels, a.channels);
        EXPECT_TRUE(t.pcm == a.pcm);
    }
}

TEST(TsInput, PipeReadsLikeAFile) {
    // fmemopen gives a stream without a file descriptor: read as a pipe is,
    // forwards only.
    std::vector<uint8_t> ts = container("ts_two_programs.ts");
    std::FILE *f = fmemopen(ts.data(), ts.size(), "rb");
    ASSERT_NE(f, nullptr);
    host::ByteSource pipe(f, "pipe");
    ASSERT_FALSE(pipe.seekable());
    host::DecodeOptions o;
    o.track = 2;
    const host::DecodeResult p = host::decodeSource(pipe, o);
    std::fclose(f);
    const host::DecodeResult a = decode(readVectorFile("b_music_stereo_44k.aac"));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.pcm == a.pcm);
}

// Packets of the audio track dropped: the frames they held are concealed,
// so the output keeps the twin's length, matches it before the loss and
// again a few frames after it, and the run counts as damaged.
TEST(TsInput, LostPacketsConcealedAndCounted) {
    struct Case {
        const char *file, *adts;
        size_t packet;
        uint16_t pid;                      // ffmpeg's audio PID
        std::vector<size_t> audioPackets;  // which of the track's packets to drop (their order in the track)
        bool headIntact;                   // the first frame lies before the loss
    };
    const Case cases[] = {
        {"ts_music_stereo_44k.ts", "b_music_stereo_44k.aac", 188, 0x100, {40}, true},
        {"ts_music_stereo_44k.ts", "b_music_stereo_44k.aac", 188, 0x100, {40, 41, 42, 43, 44, 45}, true},  // a whole PES and more
        {"ts_music_stereo_44k.ts", "b_music_stereo_44k.aac", 188, 0x100, {10, 60, 100}, true},
        {"ts_music_stereo_44k.ts", "b_music_stereo_44k.aac", 188, 0x100, {1}, false},  // inside the first frame
        {"m2ts_surround_6ch_22k.m2ts", "b_surround_6ch_22k.aac", 192, 0x1100, {50, 51}, true},
        {"ts_latm_music_stereo_44k.ts", "b_music_stereo_44k.aac", 188, 0x100, {30, 31, 90}, true},
        {"hls_music_stereo_44k.ts", "b_music_stereo_44k.aac", 188, 0x100, {70}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " dropping track packet " + std::to_string(c.audioPackets.front()));
        const std::vector<uint8_t> ts = container(c.file);
        const host::DecodeResult clean = decode(ts);
        ASSERT_TRUE(clean.ok) << clean.error;
        const std::vector<size_t> track = packetsOf(ts, c.packet, c.pid);
        ASSERT_GT(track.size(), c.audioPackets.back());
        std::set<size_t> drops;
        for (size_t k : c.audioPackets) drops.insert(track[k]);
        const host::DecodeResult d = decode(withoutPackets(ts, c.packet, drops));
        ASSERT_TRUE(d.ok) << d.error;
        const host::DecodeResult a = decode(readVectorFile(c.adts));
        EXPECT_EQ(host::exitStatusOf(d), host::kExitDamaged);
        EXPECT_GT(d.containerDamage, 0u);
        EXPECT_GT(d.lostFrames, 0u);
        EXPECT_EQ(d.frames, a.frames);
        ASSERT_EQ(d.pcm.size(), a.pcm.size());
        // The first frame and the last ten come through untouched.
        const size_t frame = kFrameSamples * static_cast<size_t>(a.channels);
        if (c.headIntact) {
            EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.begin() + static_cast<std::ptrdiff_t>(frame), a.pcm.begin()));
        }
        const size_t tail = 10 * frame;
        EXPECT_TRUE(std::equal(d.pcm.end() - static_cast<std::ptrdiff_t>(tail), d.pcm.end(),
                               a.pcm.end() - static_cast<std::ptrdiff_t>(tail)));
    }
}

// Damage that keeps every frame: repeated packets, junk between packets, a
// packet flagged with a transport error.
TEST(TsInput, PacketLevelDamage) {
    const std::vector<uint8_t> ts = container("ts_music_stereo_44k.ts");
    const host::DecodeResult a = decode(readVectorFile("b_music_stereo_44k.aac"));
    const std::vector<size_t> track = packetsOf(ts, 188, 0x100);
    const size_t at = track[20] * 188;

    // A packet sent twice (same continuity counter) is dropped, not damage.
    std::vector<uint8_t> repeated(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(at + 188));
    repeated.insert(repeated.end(), ts.begin() + static_cast<std::ptrdiff_t>(at), ts.end());
    const host::DecodeResult r = decode(repeated);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(host::exitStatusOf(r), host::kExitClean);
    EXPECT_TRUE(r.pcm == a.pcm);

    // Junk between two packets: skipped to the next run of sync bytes.
    std::vector<uint8_t> junk(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(at));
    for (int i = 0; i < 100; ++i) junk.push_back(static_cast<uint8_t>(0x47 + i));
    junk.insert(junk.end(), ts.begin() + static_cast<std::ptrdiff_t>(at), ts.end());
    const host::DecodeResult j = decode(junk);
    ASSERT_TRUE(j.ok) << j.error;
    EXPECT_EQ(j.skippedBytes, 100u);
    EXPECT_TRUE(j.pcm == a.pcm);

    // transport_error_indicator: the packet is not trusted; its frames are concealed.
    std::vector<uint8_t> flagged = ts;
    flagged[at + 1] |= 0x80;
    const host::DecodeResult f = decode(flagged);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(host::exitStatusOf(f), host::kExitDamaged);
    EXPECT_EQ(f.frames, a.frames);
    EXPECT_GT(f.lostFrames, 0u);

    // One whole PES packet dropped: the counters jump between two whole
    // PES packets, as where streams are joined, and only the time stamps
    // show the frames it held missing; they are concealed.
    std::vector<size_t> starts;
    for (size_t k : track)
        if (ts[k * 188 + 1] & 0x40) starts.push_back(k);
    ASSERT_GT(starts.size(), 4u);
    std::set<size_t> wholePes;
    for (size_t k : track)
        if (k >= starts[3] && k < starts[4]) wholePes.insert(k);
    const host::DecodeResult w = decode(withoutPackets(ts, 188, wholePes));
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(host::exitStatusOf(w), host::kExitDamaged);
    EXPECT_GT(w.lostFrames, 0u);
    EXPECT_EQ(w.frames, a.frames);

    // The stream cut inside its last PES: what is there is decoded, the cut is damage.
    std::vector<uint8_t> cut(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(track[track.size() - 3] * 188 + 100));
    const host::DecodeResult c = decode(cut);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(host::exitStatusOf(c), host::kExitDamaged);
    EXPECT_LT(c.frames, a.frames);
}

TEST(TsInput, TablesAndTracksRefusedByName) {
    const std::vector<uint8_t> ts = container("ts_two_programs.ts");
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        unsigned track;
        const char *error;
    };
    std::vector<uint8_t> noPat = ts, badPmt = ts;
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        if (pidOf(&ts[i]) == 0) noPat[i + 2] = 0x1F, noPat[i + 1] |= 0x1F;        // PAT packets turned into null packets
        if (pidOf(&ts[i]) == 0x1000 || pidOf(&ts[i]) == 0x1001) badPmt[i + 20] ^= 0xFF;  // CRC no longer matches
    }
    const Case cases[] = {
        {"track beyond the list", ts, 3, "--track 3: the transport stream has 2 audio track(s)"},
        {"no PAT", noPat, 0, "without a program association table"},
        {"PMT with a bad CRC", badPmt, 0, "without a readable program map table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const host::DecodeResult r = decode(c.bytes, c.track);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(TsInput, ProbeTellsPacketSizes) {
    const std::vector<uint8_t> ts = container("ts_music_stereo_44k.ts");
    const std::vector<uint8_t> m2ts = container("m2ts_surround_6ch_22k.m2ts");
    size_t packet = 0, lead = 0;
    ASSERT_TRUE(host::probeTransportStream(ts.data(), ts.size(), packet, lead));
    EXPECT_EQ(packet, 188u);
    EXPECT_EQ(lead, 0u);
    ASSERT_TRUE(host::probeTransportStream(m2ts.data(), m2ts.size(), packet, lead));
    EXPECT_EQ(packet, 192u);
    EXPECT_EQ(lead, 4u);
    const std::vector<uint8_t> adts = readVectorFile("b_music_stereo_44k.aac");
    EXPECT_FALSE(host::probeTransportStream(adts.data(), adts.size(), packet, lead));
}
