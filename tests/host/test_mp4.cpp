// SPDX-License-Identifier: BSD-2-Clause
// MP4 input: the AAC track decodes to the samples of the same encode as
// ADTS, cut where the edit list says; damaged boxes give an error or a
// concealed frame, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/decode_session.h"
#include "tests/host/mp4_bytes.h"
#include "tests/host/vector_file.h"

TEST(Mp4Input, SamplesOfTheAdtsEncodeCutByTheEditList) {
    struct Case {
        const char *mp4, *adts;
        size_t channels;
        uint64_t samples;  // the source's length: seconds x rate as the vector script encodes it
    };
    const Case cases[] = {
        {"m4a_speech_mono_8k.m4a", "a_speech_mono_8k.aac", 1, 20000},        // 2.5 s x 8000
        {"m4a_music_stereo_44k.m4a", "b_music_stereo_44k.aac", 2, 88200},    // 2 s x 44100
        {"m4a_surround_6ch_22k.m4a", "b_surround_6ch_22k.aac", 6, 44100},    // 2 s x 22050
        {"m4a_pce_stereo_16k.m4a", "b_pce_stereo_16k.aac", 2, 32000},        // 2 s x 16000, configuration 0
    };
    constexpr size_t kPriming = 1024;  // ffmpeg's encoder delay
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mp4);
        const host::DecodeResult m = host::decodeStream(readVectorFile(c.mp4), host::DecodeOptions{});
        const host::DecodeResult a = host::decodeStream(readVectorFile(c.adts), host::DecodeOptions{});
        ASSERT_TRUE(m.ok) << m.error;
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_TRUE(m.mp4);
        EXPECT_EQ(m.badFrames, 0u);
        EXPECT_EQ(m.frames, a.frames);
        EXPECT_EQ(static_cast<size_t>(m.channels), c.channels);
        EXPECT_EQ(m.sampleRate, a.sampleRate);
        EXPECT_EQ(m.sampleFrames, c.samples);
        ASSERT_EQ(m.pcm.size(), c.samples * c.channels);
        ASSERT_GE(a.pcm.size(), (kPriming + c.samples) * c.channels);
        const std::vector<int32_t> expected(a.pcm.begin() + kPriming * c.channels,
                                            a.pcm.begin() + (kPriming + c.samples) * c.channels);
        EXPECT_TRUE(m.pcm == expected);
    }
}

TEST(Mp4Input, SbrSignalledFileDecodesAtTwiceTheRateOrItsCoreWithAWarning) {
    // The AudioSpecificConfig ends in the sync extension 0x2B7, object type
    // 5 and sbrPresentFlag 0 (ffmpeg's LC files); its last byte set to
    // 1 0011 000 says SBR is present, at 48 kHz. The frames carry no SBR
    // data: decoded with SBR they come out at twice the core's rate (the
    // edit list applied at that rate); with --core-only as the core alone,
    // saying that SBR is left out.
    const std::vector<uint8_t> lc = readVectorFile("m4a_music_stereo_44k.m4a");
    std::vector<uint8_t> sbr = lc;
    const size_t last = boxAt(sbr, "esds") + 47;
    ASSERT_EQ(sbr[last], 0x00);
    sbr[last] = 0x98;
    host::DecodeOptions coreOnly;
    coreOnly.coreOnly = true;
    const host::DecodeResult a = host::decodeStream(lc, host::DecodeOptions{});
    const host::DecodeResult b = host::decodeStream(sbr, coreOnly);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(a.pcm == b.pcm);
    EXPECT_EQ(b.sampleRate, 44100);
    EXPECT_FALSE(b.sbr);
    size_t said = 0;
    for (const std::string &w : b.warnings) said += w.find("signals SBR") != std::string::npos;
    EXPECT_EQ(said, 1u);
    for (const std::string &w : a.warnings) EXPECT_EQ(w.find("SBR"), std::string::npos) << w;
    EXPECT_FALSE(a.sbr);
    EXPECT_FALSE(a.sbrFound);

    const host::DecodeResult c = host::decodeStream(sbr, host::DecodeOptions{});
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.sbr);
    EXPECT_FALSE(c.ps);
    EXPECT_EQ(c.sampleRate, 88200);
    EXPECT_EQ(c.coreSampleRate, 44100);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.sampleFrames, 2 * a.sampleFrames);
    EXPECT_EQ(c.pcm.size(), 2 * a.pcm.size());
    for (const std::string &w : c.warnings) EXPECT_EQ(w.find("SBR"), std::string::npos) << w;
}

TEST(Mp4Input, ExplicitFrequencyIsDecodedAtTheNearestTableRate) {
    // The file's five AudioSpecificConfig bytes rewritten with the explicit
    // frequency form, which takes five bytes too: object type 2, index 15,
    // 24 bits of frequency, channel configuration 2, three zero flags; the
    // media timescale set to that frequency, as a muxer writes it.
    const std::vector<uint8_t> lc = readVectorFile("m4a_music_stereo_44k.m4a");
    const host::DecodeResult ref = host::decodeStream(lc, host::DecodeOptions{});
    ASSERT_TRUE(ref.ok) << ref.error;
    for (uint32_t hz : {44000u, 44100u}) {
        SCOPED_TRACE(hz);
        std::vector<uint8_t> b = lc;
        const size_t asc = boxAt(b, "esds") + 43;
        ASSERT_EQ(b[asc], 0x12);
        const uint64_t bits = uint64_t{2} << 35 | uint64_t{15} << 31 | uint64_t{hz} << 7 | uint64_t{2} << 3;
        for (int i = 0; i < 5; ++i) b[asc + i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
        const size_t mdhd = boxAt(b, "mdhd");
        ASSERT_EQ(get32(b, mdhd + 20), 44100u);
        put32(b, mdhd + 20, hz);
        const host::DecodeResult r = host::decodeStream(b, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        // The edit list's 2000 ms at the file's frequency, from the same start.
        const size_t samples = 2 * hz;
        ASSERT_EQ(r.pcm.size(), samples * 2);
        EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.end(), ref.pcm.begin()));
        EXPECT_EQ(r.sampleRate, static_cast<int>(hz));
        size_t said = 0;
        for (const std::string &w : r.warnings) said += w.find("decoded with the tables of 44100 Hz") != std::string::npos;
        EXPECT_EQ(said, hz == 44100u ? 0u : 1u);
    }
}

TEST(Mp4Input, DamagedBoxesGiveAnErrorOrAConcealedFrame) {
    const std::vector<uint8_t> good = readVectorFile("m4a_music_stereo_44k.m4a");
    ASSERT_FALSE(good.empty());
    using Edit = std::function<void(std::vector<uint8_t> &)>;
    auto inflate = [](const char *type, uint32_t by) {
        return Edit([=](std::vector<uint8_t> &b) { const size_t at = boxAt(b, type); put32(b, at, get32(b, at) + by); });
    };
    auto field = [](const char *type, size_t offset, uint32_t value) {
        return Edit([=](std::vector<uint8_t> &b) { put32(b, boxAt(b, type) + offset, value); });
    };
    auto cutAt = [](const char *type, size_t offset) {
        return Edit([=](std::vector<uint8_t> &b) { b.resize(boxAt(b, type) + offset); });
    };
    struct Case {
        const char *name;
        Edit edit;
        const char *error;  // expected in the message; null: decodes, with `bad` frames concealed
        uint32_t bad;
    };
    const Case cases[] = {
        {"cut in the ftyp box", [](std::vector<uint8_t> &b) { b.resize(12); }, "claims", 0},
        {"cut before the moov box", cutAt("moov", 0), "no 'moov' box", 0},
        {"cut in the moov box", cutAt("moov", 100), "claims", 0},
        {"cut in the sample sizes", cutAt("stsz", 40), "claims", 0},
        {"cut in the media data", [](std::vector<uint8_t> &b) {
             // The moov box moved in front, then the media data cut short.
             const size_t moov = boxAt(b, "moov");
             b.resize(moov + get32(b, moov));  // whole file up to the end of moov
             b.erase(b.begin() + 2000, b.begin() + 3000);
         }, "claims", 0},
        {"moov one byte too long", inflate("moov", 1), "claims", 0},
        {"trak far too long", inflate("trak", 1u << 30), "claims", 0},
        {"stsz shorter than its fields", field("stsz", 0, 9), "box", 0},
        {"box size 0 inside moov (to the end of moov)", field("udta", 0, 0), nullptr, 0},
        // The largesize is then the size and name of the mdhd box: far too large.
        {"64-bit size past the file", field("mdia", 0, 1), "claims", 0},
        {"stsz count beyond its box", field("stsz", 16, 0x7FFFFFFF), "declares 2147483647 entries", 0},
        {"stsz constant size beyond the file", [](std::vector<uint8_t> &b) {
             const size_t at = boxAt(b, "stsz");
             put32(b, at + 12, 100000);  // every sample 100000 bytes
         }, "do not fit the file", 0},
        {"stco count beyond its box", field("stco", 12, 0x40000000), "declares", 0},
        {"stsc count beyond its box", field("stsc", 12, 0xFFFFFFFF), "declares", 0},
        {"stsc first chunk 0", field("stsc", 16, 0), "out of order", 0},
        {"stsc samples per chunk 0", field("stsc", 20, 0), "out of order", 0},
        {"stts count beyond its box", field("stts", 12, 0x20000000), "declares", 0},
        {"elst count beyond its box", field("elst", 12, 0x10000000), "declares", 0},
        {"elst starts after the media", field("elst", 20, 0x7FFFFFF0), "after the end of the media", 0},
        {"chunk offset past the file", field("stco", 16, 0xFFFFFF00), "the file ends inside sample 0", 0},
        // All samples are in one chunk: a wrong size misplaces the samples after it.
        {"sample 5 far too long", field("stsz", 20 + 4 * 5, 0x00FFFFFF), "the file ends inside sample 6", 0},
        {"last sample far too long", field("stsz", 20 + 4 * 87, 0x00FFFFFF), nullptr, 1},
        {"last sample empty", field("stsz", 20 + 4 * 87, 0), nullptr, 1},
        {"no esds", [](std::vector<uint8_t> &b) { std::memcpy(&b[boxAt(b, "esds") + 4], "xxxx", 4); }, "no 'esds' box", 0},
        {"not AAC", [](std::vector<uint8_t> &b) { b[boxAt(b, "esds") + 25] = 0x6B; }, "0x6B (MPEG audio layer 1/2/3)", 0},
        {"AAC Main", [](std::vector<uint8_t> &b) { b[boxAt(b, "esds") + 43] = 0x0A; }, "object type 1 (AAC Main)", 0},
        {"no audio track", [](std::vector<uint8_t> &b) { std::memcpy(&b[boxAt(b, "hdlr") + 16], "vide", 4); },
         "no audio track", 0},
        {"another audio format", [](std::vector<uint8_t> &b) { std::memcpy(&b[boxAt(b, "mp4a") + 4], "ac-3", 4); },
         "audio formats found: 'ac-3'", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.edit(b);
        const host::DecodeResult r = host::decodeStream(b, host::DecodeOptions{});
        if (c.error) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        } else {
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.badFrames, c.bad);
            EXPECT_EQ(r.frames, 88u);
        }
    }
}
