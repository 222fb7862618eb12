// SPDX-License-Identifier: BSD-2-Clause
// LOAS/LATM: AudioMuxElements built bit by bit (both audioMuxVersions,
// fill bits, otherData, configurations sent once and reused) decode to the
// samples of the ADTS twin; multiplex configurations that are not one
// program of one layer are refused by name; damage is concealed.
#include <gtest/gtest.h>

#include "host/decode_session.h"
#include "host/input/latm.h"
#include "host/run_summary.h"
#include "support/bit_writer.h"
#include "tests/host/vector_file.h"

namespace {

// The first fields of a StreamMuxConfig up to the AudioSpecificConfig.
struct MuxFields {
    // The defaults give the plain shape that ElementOutcomes expects to parse as Ok. The counts
    // are held as real counts, and element() writes each one less one, so none may be 0.
    int version = 0;
    int versionA = 0;
    int sameTimeFraming = 1;
    int subFrames = 1;
    int programs = 1;
    int layers = 1;
    int frameLengthType = 0;
};

// LatmGetValue coding of v in `bytes` bytes.
void putValue(BitWriter &w, uint32_t v, int bytes) {
    // The 2-bit prefix holds the byte count less one, so bytes must be 1 to 4. The value follows
    // with its highest byte first: 21 in one byte becomes the bits 00 and then 0x15.
    w.put(static_cast<uint32_t>(bytes - 1), 2);
    for (int i = bytes - 1; i >= 0; --i) w.put(v >> (8 * i) & 0xFF, 8);
}

// The AudioSpecificConfig of AAC LC, 44.1 kHz, stereo.
constexpr uint32_t kAscLcStereo44 = 0x1210;

// An AudioMuxElement with a StreamMuxConfig of `m`, the 16-bit `asc`, and
// `payloads` raw payload bytes each (version 1: `fillBits` after the ASC and
// `otherBits` of otherData).
std::vector<uint8_t> element(const MuxFields &m, const std::vector<std::vector<uint8_t>> &payloads, int fillBits = 0,
                             int otherBits = 0, bool withConfig = true) {
    BitWriter w;
    w.put(withConfig ? 0 : 1, 1);  // useSameStreamMux
    if (withConfig) {
        w.put(static_cast<uint32_t>(m.version), 1);
        if (m.version == 1) w.put(static_cast<uint32_t>(m.versionA), 1);
        if (m.version == 1) putValue(w, 0xFF, 1);  // taraBufferFullness
        w.put(static_cast<uint32_t>(m.sameTimeFraming), 1);
        w.put(static_cast<uint32_t>(m.subFrames - 1), 6);
        w.put(static_cast<uint32_t>(m.programs - 1), 4);
        w.put(static_cast<uint32_t>(m.layers - 1), 3);
        // Version 1 states the length of the configuration in bits, fill included, so that a
        // reader can skip the fill: 16 + 5 gives 21. Version 0 has no such field, so callers must
        // leave fillBits at 0 there.
        if (m.version == 1) putValue(w, static_cast<uint32_t>(16 + fillBits), 1);
        w.put(kAscLcStereo44, 16);
        w.put(0, fillBits);
        w.put(static_cast<uint32_t>(m.frameLengthType), 3);
        w.put(0xFF, 8);  // latmBufferFullness
        w.put(otherBits > 0 ? 1 : 0, 1);
        if (otherBits > 0) {
            // The length of otherData is coded by version. In version 0 a clear escape bit marks
            // the 8 bits after it as the last of the length. Both forms as written here hold at
            // most 255 bits.
            if (m.version == 1) {
                putValue(w, static_cast<uint32_t>(otherBits), 1);
            } else {
                w.put(0, 1);  // otherDataLenEsc
                w.put(static_cast<uint32_t>(otherBits), 8);
            }
        }
        w.put(0, 1);  // crcCheckPresent
    }
    // Each payload has its own length right before it, and the number of payloads must match
    // m.subFrames, since the reader learns the count from the configuration alone.
    for (const std::vector<uint8_t> &p : payloads) {
        size_t n = p.size();
        // The length is a run of 255s closed by a byte below 255, so 600 is written as 255, 255,
        // 90. A length of exactly 255 still needs a closing 0, hence >= in the loop.
        for (; n >= 255; n -= 255) w.put(255, 8);
        w.put(static_cast<uint32_t>(n), 8);
        for (uint8_t b : p) w.put(b, 8);
    }
    // otherData follows the payloads even in an element without a configuration, because the
    // length sent last still applies. Such an element must therefore be given the same otherBits
    // as the one that carried the configuration.
    for (int i = 0; i < otherBits; ++i) w.put(static_cast<uint32_t>(i & 1), 1);
    w.align();
    return w.bytes(0);
}

// A LOAS frame around `e`.
void appendLoas(std::vector<uint8_t> &out, const std::vector<uint8_t> &e) {
    out.push_back(0x56);
    // The 11 sync bits 0x2B7 fill the first byte and the top three bits of the second, which
    // leaves 13 bits for the length. 600 bytes give 56 E2 58; an element of 8192 bytes or more
    // would lose its high length bits.
    out.push_back(static_cast<uint8_t>(0xE0 | e.size() >> 8));
    out.push_back(static_cast<uint8_t>(e.size()));
    out.insert(out.end(), e.begin(), e.end());
}

// The payloads of every LOAS frame of a file.
std::vector<std::vector<uint8_t>> payloadsOf(const std::vector<uint8_t> &loas) {
    std::vector<std::vector<uint8_t>> v;
    // One reader serves the whole file, so that a frame which reuses the previous configuration
    // can still be parsed.
    host::LatmReader r;
    for (size_t at = 0; at < loas.size();) {
        const size_t n = host::loasFrameBytes(&loas[at], loas.size() - at);
        if (n == 0) {
            // ASSERT macros return void and can't be used in a function with a result, so the
            // failure is recorded and the loop left by hand. With n at 0 it would never advance.
            ADD_FAILURE() << "no LOAS sync at byte " << at;
            break;
        }
        EXPECT_EQ(r.parse(&loas[at + 3], n - 3), host::LatmStatus::Ok);
        for (size_t i = 0; i < r.payloadCount(); ++i) v.push_back(r.payloads()[i]);
        at += n;
    }
    return v;
}

} // namespace

// ffmpeg's LOAS file re-multiplexed in other legal shapes: each decodes to
// the samples of the ADTS twin.
TEST(LatmInput, MultiplexShapesDecodeToTheAdtsTwin) {
    const std::vector<std::vector<uint8_t>> units = payloadsOf(readVectorFile("containers/latm_music_stereo_44k.latm"));
    const host::DecodeResult a = host::decodeStream(readVectorFile("b_music_stereo_44k.aac"), host::DecodeOptions{});
    ASSERT_TRUE(a.ok);
    // One payload per ADTS frame is what lets the sample comparison below line up.
    ASSERT_EQ(units.size(), a.frames);
    struct Shape {
        const char *what;
        int version, fillBits, otherBits, configEvery, subFrames;
    };
    // configEvery counts elements, not frames. 1000 is more than the elements of this stream, so
    // only the first one carries a configuration.
    const Shape shapes[] = {
        {"version 0, configuration in every frame", 0, 0, 0, 1, 1},
        {"version 0, configuration every 8th frame, otherData", 0, 0, 11, 8, 1},
        {"version 1, fill bits after the configuration", 1, 5, 0, 1, 1},
        {"version 1, otherData, configuration once", 1, 3, 16, 1000, 1},
        {"two sub-frames per element", 0, 0, 0, 3, 2},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.what);
        MuxFields m;
        m.version = s.version;
        m.subFrames = s.subFrames;
        std::vector<uint8_t> loas;
        const size_t perElement = static_cast<size_t>(s.subFrames);
        // A group that can't be filled at the end is left out, and the expected frame count below
        // is rounded down in the same way: 87 units in pairs would give 86 frames.
        for (size_t i = 0; i + perElement <= units.size(); i += perElement) {
            const std::vector<std::vector<uint8_t>> group(units.begin() + static_cast<std::ptrdiff_t>(i),
                                                          units.begin() + static_cast<std::ptrdiff_t>(i + perElement));
            // Element 0 meets this for any configEvery, so the stream opens with a configuration.
            // With 8, elements 0, 8, 16 and so on carry one.
            const bool config = (i / perElement) % static_cast<size_t>(s.configEvery) == 0;
            appendLoas(loas, element(m, group, s.fillBits, s.otherBits, config));
        }
        const host::DecodeResult r = host::decodeStream(loas, host::DecodeOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.container, "loas");
        EXPECT_EQ(host::exitStatusOf(r), host::kExitClean);
        const size_t frames = units.size() / perElement * perElement;
        ASSERT_EQ(r.frames, frames);
        const size_t n = frames * 1024 * 2;
        ASSERT_EQ(r.pcm.size(), n);
        EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.end(), a.pcm.begin()));
    }
}

TEST(LatmInput, ElementOutcomes) {
    const std::vector<uint8_t> payload(40, 0x21);
    struct Case {
        const char *what;
        MuxFields m;
        bool withConfig;
        host::LatmStatus status;
        const char *message;
    };
    // Each variant leaves the default in the one field under test. versionA also needs version 1,
    // as element() writes that bit only then.
    MuxFields twoPrograms, twoLayers, versionA, celp, mixedFraming;
    twoPrograms.programs = 2;
    twoLayers.layers = 2;
    versionA.version = 1;
    versionA.versionA = 1;
    celp.frameLengthType = 4;
    mixedFraming.sameTimeFraming = 0;
    const Case cases[] = {
        {"plain", MuxFields{}, true, host::LatmStatus::Ok, ""},
        {"two programs", twoPrograms, true, host::LatmStatus::Unsupported, "2 programs"},
        {"two layers", twoLayers, true, host::LatmStatus::Unsupported, "2 layers"},
        {"audioMuxVersionA", versionA, true, host::LatmStatus::Unsupported, "audioMuxVersionA 1"},
        {"CELP framing", celp, true, host::LatmStatus::Unsupported, "frameLengthType 4"},
        {"streams of different framing", mixedFraming, true, host::LatmStatus::Unsupported, "different time framing"},
        {"no configuration yet", MuxFields{}, false, host::LatmStatus::NoConfig, "before any StreamMuxConfig"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh reader for each case keeps an earlier configuration from carrying over, which
        // the NoConfig case depends on.
        host::LatmReader r;
        const std::vector<uint8_t> e = element(c.m, {payload}, 0, 0, c.withConfig);
        EXPECT_EQ(r.parse(e.data(), e.size()), c.status);
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
        if (c.status == host::LatmStatus::Ok) {
            ASSERT_EQ(r.payloadCount(), 1u);
            EXPECT_EQ(r.payloads()[0], payload);
            // 0x1210 splits into 00010 (object type 2), 0100 (rate index 4, 44100 Hz) and 0010
            // (two channels), then three zero flags.
            EXPECT_EQ(r.config().asc.samplingFrequency, 44100u);
            EXPECT_EQ(r.config().asc.channelConfig, 2);
        }
    }
    // A payload length that runs past the element.
    host::LatmReader r;
    std::vector<uint8_t> e = element(MuxFields{}, {payload});
    // The element is 47 bytes: 45 bits of header, 8 of length, 320 of payload and padding. Without
    // the last 10, the length still says 40 bytes but only about 30 follow.
    e.erase(e.end() - 10, e.end());
    EXPECT_EQ(r.parse(e.data(), e.size()), host::LatmStatus::Damaged);
    EXPECT_NE(r.message().find("runs past"), std::string::npos) << r.message();
}

TEST(LatmInput, ConfigurationChangeAndDamage) {
    const std::vector<uint8_t> stereo = readVectorFile("containers/latm_music_stereo_44k.latm");
    const std::vector<uint8_t> mono = readVectorFile("containers/latm_speech_mono_8k.latm");
    std::vector<uint8_t> both = stereo;
    both.insert(both.end(), mono.begin(), mono.end());
    // A change of rate and channels ends the output unless split.
    const host::DecodeResult stop = host::decodeStream(both, host::DecodeOptions{});
    EXPECT_FALSE(stop.ok);
    host::DecodeOptions split;
    split.split = true;
    const host::DecodeResult s = host::decodeStream(both, split);
    const host::DecodeResult a = host::decodeStream(readVectorFile("b_music_stereo_44k.aac"), host::DecodeOptions{});
    const host::DecodeResult b = host::decodeStream(readVectorFile("a_speech_mono_8k.aac"), host::DecodeOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.segments.size(), 2u);
    EXPECT_EQ(s.segments[0].sampleRate, 44100);
    EXPECT_EQ(s.segments[1].sampleRate, 8000);
    // The frame count runs on over both segments.
    EXPECT_EQ(s.frames, a.frames + b.frames);

    // Bytes cut out of the middle: the broken frames are concealed, the run is damaged.
    std::vector<uint8_t> cut = stereo;
    cut.erase(cut.begin() + 8000, cut.begin() + 8100);
    const host::DecodeResult c = host::decodeStream(cut, host::DecodeOptions{});
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(host::exitStatusOf(c), host::kExitDamaged);
    EXPECT_GT(c.lostFrames, 0u);
    // Concealment stands in for the lost frames one for one, so the output keeps its length and
    // the ends can be compared.
    EXPECT_EQ(c.frames, a.frames);
    ASSERT_EQ(c.pcm.size(), a.pcm.size());
    // Only the last 10 frames are compared, counted back from the end: samples near the cut may
    // differ, but the decoder must be back to exact output by then.
    const size_t tail = 10 * 1024 * 2;
    EXPECT_TRUE(std::equal(c.pcm.end() - static_cast<std::ptrdiff_t>(tail), c.pcm.end(),
                           a.pcm.end() - static_cast<std::ptrdiff_t>(tail)));
}
