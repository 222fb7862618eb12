// SPDX-License-Identifier: BSD-2-Clause
// AudioSpecificConfig reader: hand-built configurations, field by field.
#include <gtest/gtest.h>

#include <functional>

#include "host/input/audio_config.h"
#include "support/bit_writer.h"

namespace {

// Checks that an AudioSpecificConfig is read field by field and that configurations the decoder
// can't run are refused. build() runs a lambda on a BitWriter to make the bytes, and
// parseAudioSpecificConfig turns them into a record that the tests compare. Reading and deciding
// are separate steps: a configuration may parse and then be turned down by checkDecodable, which
// works on the parsed record, so parsing has to come first. fillStreamHeader turns that record
// into the header the decoder takes.
struct Expect {
    // The object type as signalled, the one that codes the core, and the frequency index as
    // written. Hierarchical SBR gives 5 and 2; an explicit rate leaves the index at 15.
    int objectType, coreObjectType, codedIndex;
    uint32_t frequency;
    // The table index the decoder runs at, never 15 in these rows. `mapped` is true just where the
    // explicit rate isn't itself the table rate: 44000 Hz gives 4 and true, 48000 Hz gives 3 and
    // false.
    int decoderIndex;
    bool mapped;
    int channelConfig;
    bool sbr, ps;
    uint32_t sbrFrequency;
};

// Writes the three flags of a GASpecificConfig: frame length (960 samples when set),
// dependsOnCoreCoder and the extension flag. The last two stay 0, since a set dependsOnCoreCoder
// would make 14 more bits follow.
void putGa(BitWriter &w, bool frame960 = false) { w.put(frame960 ? 1 : 0, 1).put(0, 1).put(0, 1); }

// Index 15 is the escape that says a 24-bit rate in Hz follows in place of a table index.
void putExplicit(BitWriter &w, uint32_t hz) { w.put(15, 4).put(hz, 24); }

// Front CPE tag 1, LFE tag 2; tag 3, profile 1, sampling index `index`; no comment.
void putProgramConfig(BitWriter &w, int index) {
    w.put(3, 4).put(1, 2).put(static_cast<uint32_t>(index), 4);
    // Element counts: one front, no side, no back, one LFE, then no associated data and no
    // coupling elements. The lists below must match these counts, or the reader takes the wrong
    // bits as tags.
    w.put(1, 4).put(0, 4).put(0, 4).put(1, 2).put(0, 3).put(0, 4);
    w.put(0, 1).put(0, 1).put(0, 1);  // no mixdowns
    w.put(1, 1).put(1, 4);            // front CPE 1
    w.put(2, 4);                      // LFE 2
    w.align().put(0, 8);              // comment bytes
}

std::vector<uint8_t> build(const std::function<void(BitWriter &)> &f) {
    BitWriter w;
    f(w);
    return w.bytes(0);
}

bool parse(const std::vector<uint8_t> &b, host::AudioSpecificConfig &asc, std::string &error) {
    return host::parseAudioSpecificConfig(b.data(), b.size(), asc, error);
}

} // namespace

TEST(AudioSpecificConfig, FieldsOfHandBuiltConfigs) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        Expect e;
    };
    // Explicit rates map to the nearest table rate on a log scale, so 46010 Hz goes to index 3 and
    // 46008 Hz to index 4. Rates beyond the ends take the end entry: 200000 Hz gives 0 and 7350 Hz
    // gives 11.
    const Case cases[] = {
        // 00010 0100 0010 000: the two bytes every LC stereo 44.1 kHz MP4 carries.
        {"lc stereo 44.1k", {0x12, 0x10}, {2, 2, 4, 44100, 4, false, 2, false, false, 0}},
        {"lc mono 8k", build([](BitWriter &w) { w.put(2, 5).put(11, 4).put(1, 4); putGa(w); }),
         {2, 2, 11, 8000, 11, false, 1, false, false, 0}},
        {"escaped object type 42", build([](BitWriter &w) { w.put(31, 5).put(10, 6).put(3, 4).put(2, 4); }),
         {42, 42, 3, 48000, 3, false, 2, false, false, 0}},
        {"explicit 44000 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 44000); w.put(2, 4); putGa(w); }),
         {2, 2, 15, 44000, 4, true, 2, false, false, 0}},
        {"explicit table rate 48000 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 48000); w.put(1, 4); putGa(w); }),
         {2, 2, 15, 48000, 3, false, 1, false, false, 0}},
        // Just either side of the log-scale midpoint of 48000 and 44100 (46009.3).
        {"explicit 46010 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 46010); w.put(1, 4); putGa(w); }),
         {2, 2, 15, 46010, 3, true, 1, false, false, 0}},
        {"explicit 46008 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 46008); w.put(1, 4); putGa(w); }),
         {2, 2, 15, 46008, 4, true, 1, false, false, 0}},
        {"explicit 200000 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 200000); w.put(1, 4); putGa(w); }),
         {2, 2, 15, 200000, 0, true, 1, false, false, 0}},
        {"explicit 7350 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 7350); w.put(1, 4); putGa(w); }),
         {2, 2, 15, 7350, 11, true, 1, false, false, 0}},
        {"hierarchical sbr", build([](BitWriter &w) { w.put(5, 5).put(6, 4).put(2, 4).put(3, 4).put(2, 5); putGa(w); }),
         {5, 2, 6, 24000, 6, false, 2, true, false, 48000}},
        {"hierarchical ps, explicit sbr rate",
         build([](BitWriter &w) { w.put(29, 5).put(8, 4).put(1, 4); putExplicit(w, 32000); w.put(2, 5); putGa(w); }),
         {29, 2, 8, 16000, 8, false, 1, true, true, 32000}},
        {"sync extension sbr + ps", build([](BitWriter &w) {
             w.put(2, 5).put(7, 4).put(1, 4);
             putGa(w);
             // The SBR and PS signals come after the complete core configuration, so objectType
             // stays 2 here, unlike the hierarchical form. Index 4 is the SBR rate, 44100 Hz; the
             // second sync word, 0x548, brings the PS flag.
             w.put(0x2B7, 11).put(5, 5).put(1, 1).put(4, 4).put(0x548, 11).put(1, 1);
         }),
         {2, 2, 7, 22050, 7, false, 1, true, true, 44100}},
        {"sync extension, sbr absent", build([](BitWriter &w) {
             w.put(2, 5).put(7, 4).put(1, 4);
             putGa(w);
             // With the SBR flag 0 no extension frequency follows, hence the expected rate of 0.
             w.put(0x2B7, 11).put(5, 5).put(0, 1);
         }),
         {2, 2, 7, 22050, 7, false, 1, false, false, 0}},
        {"aac main", build([](BitWriter &w) { w.put(1, 5).put(4, 4).put(2, 4); putGa(w); }),
         {1, 1, 4, 44100, 4, false, 2, false, false, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::AudioSpecificConfig asc;
        std::string error;
        ASSERT_TRUE(parse(c.bytes, asc, error)) << error;
        EXPECT_EQ(asc.objectType, c.e.objectType);
        EXPECT_EQ(asc.coreObjectType, c.e.coreObjectType);
        EXPECT_EQ(asc.samplingFrequencyIndex, c.e.codedIndex);
        EXPECT_EQ(asc.samplingFrequency, c.e.frequency);
        EXPECT_EQ(asc.decoderSamplingIndex, c.e.decoderIndex);
        EXPECT_EQ(asc.rateMapped, c.e.mapped);
        EXPECT_EQ(asc.channelConfig, c.e.channelConfig);
        EXPECT_EQ(asc.sbrSignalled, c.e.sbr);
        EXPECT_EQ(asc.psSignalled, c.e.ps);
        EXPECT_EQ(asc.extensionSamplingFrequency, c.e.sbrFrequency);
        EXPECT_FALSE(asc.hasProgramConfig);
        EXPECT_FALSE(asc.frameLength960);
    }
}

TEST(AudioSpecificConfig, ProgramConfigForConfigurationZero) {
    // The PCE says 44.1 kHz; the configuration's own 48 kHz is what the decoder runs at.
    const std::vector<uint8_t> b = build([](BitWriter &w) {
        // Channel configuration 0 carries no layout of its own: a program config must follow the
        // GA flags. Index 3 here against 4 in the program config lets the check below tell which
        // one wins.
        w.put(2, 5).put(3, 4).put(0, 4);
        putGa(w);
        putProgramConfig(w, 4);
    });
    host::AudioSpecificConfig asc;
    std::string error;
    ASSERT_TRUE(parse(b, asc, error)) << error;
    ASSERT_TRUE(asc.hasProgramConfig);
    EXPECT_EQ(asc.channelConfig, 0);
    const AACD_ProgramConfig &pc = asc.programConfig;
    EXPECT_EQ(pc.elementInstanceTag, 3);
    EXPECT_EQ(pc.profile, 1);
    // The element was written with index 4, so the reader must replace it with the configuration's
    // 3.
    EXPECT_EQ(pc.samplingFrequencyIndex, 3);
    EXPECT_EQ(pc.front.count, 1);
    EXPECT_EQ(pc.front.isCpe[0], 1);
    EXPECT_EQ(pc.front.tagSelect[0], 1);
    EXPECT_EQ(pc.lfe.count, 1);
    EXPECT_EQ(pc.lfe.tagSelect[0], 2);
    EXPECT_EQ(pc.side.count + pc.back.count, 0);
    EXPECT_TRUE(host::checkDecodable(asc, error)) << error;

    AACD_StreamHeader h;
    host::fillStreamHeader(asc, h);
    EXPECT_EQ(h.numProgramConfigs, 1);
    // The header holds a pointer into `asc`, not a copy, so `asc` must outlive the header and stay
    // in place.
    EXPECT_EQ(h.programConfigs, &asc.programConfig);

    // Every cut inside the PCE is a truncation.
    for (size_t n = 1; n < b.size(); ++n) {
        // The configuration takes 16 bits and the element 56 with its padding and comment length,
        // 9 bytes in all; n = 8 lacks just the comment length and must still fail.
        host::AudioSpecificConfig t;
        EXPECT_FALSE(host::parseAudioSpecificConfig(b.data(), n, t, error)) << n;
        EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    }
}

TEST(AudioSpecificConfig, AdtsStyleHeaderRecord) {
    const std::vector<uint8_t> b = build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 44000); w.put(6, 4); putGa(w); });
    host::AudioSpecificConfig asc;
    std::string error;
    ASSERT_TRUE(parse(b, asc, error)) << error;
    AACD_StreamHeader h;
    h.frameLength = 77;
    host::fillStreamHeader(asc, h);
    EXPECT_EQ(h.numProgramConfigs, 0);
    EXPECT_EQ(h.programConfigs, nullptr);
    EXPECT_EQ(h.channelConfig, 6);
    // The header gets the mapped index: 44000 Hz was coded as 15, which names no table rate, and
    // becomes 4 (44100 Hz).
    EXPECT_EQ(h.samplingFrequencyIndex, 4);
}

TEST(AudioSpecificConfig, RejectedAndUnsupported) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool parses;
        const char *message;  // in the parse error, or else in the decodability error
    };
    // The cut frequency row writes 5 + 4 + 16 = 25 bits, which fill 4 bytes; the full field would
    // end at bit 33, one past the 32 available. SBR over AAC Main is refused for its core type 1,
    // not for type 5.
    const Case cases[] = {
        {"empty", {}, false, "empty"},
        {"one byte", {0x12}, false, "truncated"},
        {"cut explicit frequency", build([](BitWriter &w) { w.put(2, 5).put(15, 4).put(44000 >> 8, 16); }), false,
         "truncated"},
        // dependsOnCoreCoder set, and the 14 bits of coreCoderDelay missing.
        {"cut GASpecificConfig", build([](BitWriter &w) { w.put(2, 5).put(4, 4).put(2, 4).put(0, 1).put(1, 1); }),
         false, "GASpecificConfig runs past"},
        {"reserved index 13", build([](BitWriter &w) { w.put(2, 5).put(13, 4).put(2, 4); putGa(w); }), false,
         "reserved sampling frequency index 13"},
        {"explicit 0 Hz", build([](BitWriter &w) { w.put(2, 5); putExplicit(w, 0); w.put(2, 4); putGa(w); }), false,
         "frequency 0"},
        {"960-sample frames", build([](BitWriter &w) { w.put(2, 5).put(4, 4).put(2, 4); putGa(w, true); }), true,
         "960"},
        {"aac main", build([](BitWriter &w) { w.put(1, 5).put(4, 4).put(2, 4); putGa(w); }), true,
         "object type 1 (AAC Main)"},
        {"er aac lc", build([](BitWriter &w) { w.put(17, 5).put(4, 4).put(2, 4); putGa(w); }), true,
         "object type 17 (ER AAC LC)"},
        {"usac", build([](BitWriter &w) { w.put(31, 5).put(10, 6).put(3, 4).put(2, 4); }), true, "object type 42 (USAC)"},
        {"sbr over aac main", build([](BitWriter &w) { w.put(5, 5).put(6, 4).put(2, 4).put(3, 4).put(1, 5); putGa(w); }),
         true, "object type 1 (AAC Main)"},
        {"7350 Hz table index", build([](BitWriter &w) { w.put(2, 5).put(12, 4).put(2, 4); putGa(w); }), true,
         "7350 Hz"},
        {"channel configuration 7", build([](BitWriter &w) { w.put(2, 5).put(4, 4).put(7, 4); putGa(w); }), true,
         "channel configuration 7"},
        // A program config of 15 front and 15 side channel pairs: 60 channels.
        {"60-channel program config", build([](BitWriter &w) {
             w.put(2, 5).put(4, 4).put(0, 4);
             putGa(w);
             w.put(0, 4).put(1, 2).put(4, 4).put(15, 4).put(15, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4);
             w.put(0, 1).put(0, 1).put(0, 1);
             // Each of the 30 elements is a pair, which gives the 60 channels. A tag has 4 bits,
             // so k % 16 wraps it: k = 16 gets tag 0.
             for (int k = 0; k < 30; ++k) w.put(1, 1).put(static_cast<uint32_t>(k % 16), 4);
             w.align().put(0, 8);
         }),
         true, "unsupported channel layout: the program config has 60 channels (30 front, 30 side, 0 back, 0 LFE)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::AudioSpecificConfig asc;
        std::string error;
        const bool parsed = host::parseAudioSpecificConfig(c.bytes.data(), c.bytes.size(), asc, error);
        ASSERT_EQ(parsed, c.parses) << error;
        if (parsed) {
            EXPECT_FALSE(host::checkDecodable(asc, error));
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(AudioSpecificConfig, SbrSignalledLcIsDecodable) {
    host::AudioSpecificConfig asc;
    std::string error;
    const std::vector<uint8_t> b = build([](BitWriter &w) { w.put(29, 5).put(6, 4).put(1, 4).put(3, 4).put(2, 5); putGa(w); });
    ASSERT_TRUE(parse(b, asc, error)) << error;
    // Type 29 over LC passes because the core type 2 is what is judged; the SBR and PS signals
    // don't make a stream undecodable.
    EXPECT_TRUE(host::checkDecodable(asc, error)) << error;
}
