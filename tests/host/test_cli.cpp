// SPDX-License-Identifier: BSD-2-Clause
// aacdec's command line: frame lists and option values.
#include <gtest/gtest.h>

#include <utility>

#include "host/cli_options.h"

// Checks how the command line becomes options. parseFrameList adds to the FrameRanges it is given,
// which keeps sorted, merged, inclusive ranges rather than single frames. parseCommandLine takes
// the arguments without the program name and fills a CliOptions, or returns false with a message;
// when no output is named, it derives one from the input. numberedOutputName makes the further
// names when one output becomes several files.
TEST(FrameList, NumbersAndRanges) {
    struct Case {
        const char *text;
        std::vector<host::FrameRange> ranges;
    };
    // Ranges are inclusive at both ends and come out sorted. In 20-30,1-2,25-40,3 the frame 3
    // touches 1-2 and gives 1-3, while 25-40 overlaps 20-30 and gives 20-40.
    const std::vector<Case> cases = {
        {"10,20-27", {{10, 10}, {20, 27}}},
        {"0", {{0, 0}}},
        {"5-5,3,4294967295", {{3, 3}, {5, 5}, {4294967295u, 4294967295u}}},
        {"4,3,5", {{3, 5}}},                   // adjacent single frames join
        {"20-30,1-2,25-40,3", {{1, 3}, {20, 40}}},  // overlaps merge, any order
        {"7-9,0-100", {{0, 100}}},             // a range swallows an earlier one
        {"0-4294967295,17", {{0, 4294967295u}}},
    };
    for (const Case &c : cases) {
        host::FrameRanges f;
        std::string error;
        ASSERT_TRUE(host::parseFrameList(c.text, f, error)) << c.text << ": " << error;
        EXPECT_EQ(f.ranges(), c.ranges) << c.text;
    }
}

TEST(FrameList, MembershipOfMergedRanges) {
    host::FrameRanges f;
    std::string error;
    ASSERT_TRUE(host::parseFrameList("10,20-27", f, error));
    ASSERT_TRUE(host::parseFrameList("26-30,12", f, error));  // a second --drop adds to the first
    // Frames 10 and 12 count one each, and 20-27 joined with 26-30 gives 20-30, which is 11; the
    // shared frames 26 and 27 count once.
    EXPECT_EQ(f.count(), 1u + 1u + 11u);
    for (uint32_t n = 0; n < 40; ++n) {
        const bool expected = n == 10 || n == 12 || (n >= 20 && n <= 30);
        EXPECT_EQ(f.contains(n), expected) << n;
    }
}

TEST(FrameList, HugeRangesCostNothing) {
    // Every frame of a 32-bit count, four times over: a handful of ranges,
    // answered without touching the frames themselves.
    host::FrameRanges f;
    std::string error;
    // The third range overlaps the first from 5 on, and the fourth starts right after 4294967290,
    // so all join into one.
    for (const char *text : {"0-9999999", "0-9999999", "5-4294967290", "4294967291-4294967295"})
        ASSERT_TRUE(host::parseFrameList(text, f, error)) << error;
    ASSERT_EQ(f.ranges().size(), 1u);
    // 2^32 frames don't fit in 32 bits, so count() must be wider than a frame number.
    EXPECT_EQ(f.count(), 4294967296ull);
    EXPECT_TRUE(f.contains(0));
    EXPECT_TRUE(f.contains(123456789));
    EXPECT_TRUE(f.contains(4294967295u));
    EXPECT_LE(f.ranges().capacity() * sizeof(host::FrameRange), 64u);
}

TEST(FrameList, BadListsAreRejected) {
    for (const char *bad : {"", ",", "1,", ",1", "1,,2", "a", "1-", "-3", "5-3", "1-2-3", " 1", "1.5", "-",
                            "4294967296", "0-4294967296", "12x"}) {
        host::FrameRanges f;
        std::string error;
        EXPECT_FALSE(host::parseFrameList(bad, f, error)) << "'" << bad << "'";
        EXPECT_FALSE(error.empty()) << "'" << bad << "'";
        // A list with a good start, such as 1,,2, must leave nothing behind: frame 1 isn't kept
        // when a later part fails.
        EXPECT_TRUE(f.empty()) << "'" << bad << "'";
    }
}

TEST(CommandLine, OptionsAndFiles) {
    host::CliOptions o;
    std::string error;
    ASSERT_TRUE(host::parseCommandLine({"--bits", "24", "--raw", "--drop", "1,3-4", "--loss-rate", "0.25", "--seed",
                                        "99", "-q", "in.aac", "-"},
                                       o, error))
        << error;
    EXPECT_EQ(o.bits, 24);
    // Output formats are compared by address, so the option must point at the shared object
    // itself.
    EXPECT_EQ(o.pcmOutput, &host::kRawOutput);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.dropFrames.ranges(), (std::vector<host::FrameRange>{{1, 1}, {3, 4}}));
    EXPECT_DOUBLE_EQ(o.lossRate, 0.25);
    EXPECT_EQ(o.seed, 99u);
    EXPECT_EQ(o.input, "in.aac");
    EXPECT_EQ(o.output, "-");

    host::CliOptions info;
    ASSERT_TRUE(host::parseCommandLine({"--info", "-"}, info, error)) << error;
    EXPECT_TRUE(info.info);
    EXPECT_EQ(info.input, "-");
}

TEST(CommandLine, BadValuesAreRejected) {
    // A lone - is refused because standard input has no name to derive an output from; --info
    // takes one input and no output.
    const std::vector<std::vector<std::string>> bad = {
        {"--bits", "20", "a", "b"}, {"--bits"},          {"--loss-rate", "1.5", "a", "b"},
        {"--loss-rate", "x", "a", "b"}, {"--loss-rate", "nan", "a", "b"}, {"--seed", "-1", "a", "b"},
        {"--drop", "3-1", "a", "b"}, {"--frobnicate", "a", "b"}, {}, {"-"}, {"a", "b", "c"}, {"--info", "a", "b"},
    };
    for (const auto &args : bad) {
        host::CliOptions o;
        std::string error;
        EXPECT_FALSE(host::parseCommandLine(args, o, error)) << (args.empty() ? "(none)" : args[0]);
        EXPECT_FALSE(error.empty());
    }
}

// The message names the value, the option and what the option takes.
TEST(CommandLine, BadValueMessages) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bits", "20"}, "bad value '20' for --bits (16 or 24)"},
        {{"--split-max", "0"}, "bad value '0' for --split-max (the most files, from 1)"},
        {{"--loss-rate", "1.5"}, "bad value '1.5' for --loss-rate (a probability from 0 to 1)"},
        {{"--seed", "-1"}, "bad value '-1' for --seed (0 to 4294967295)"},
        {{"--track", "0"}, "bad value '0' for --track (a track number from 1, as --info lists them)"},
        {{"--cpu", "mmx"}, "bad value 'mmx' for --cpu (plain"},  // and the other paths this build has
    };
    for (const auto &[args, message] : cases) {
        host::CliOptions o;
        std::string error;
        std::vector<std::string> line = args;
        // Good file names follow, so the option value is the one thing wrong with the line.
        line.insert(line.end(), {"in.aac", "out.wav"});
        EXPECT_FALSE(host::parseCommandLine(line, o, error)) << args[0];
        EXPECT_EQ(error.substr(0, message.size()), message) << args[0];
    }
}

TEST(CommandLine, OutputIsOptional) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        bool derived;
    };
    // The last extension after the last slash is replaced, so a.b/in.aac gives a.b/in.raw and the
    // dot in dir.x is left alone. A name's leading dot starts no extension: .hidden gives
    // .hidden.wav.
    const std::vector<Case> cases = {
        {{"in.aac"}, "in.wav", true},
        {{"music/in.m4a"}, "music/in.wav", true},
        {{"--raw", "a.b/in.aac"}, "a.b/in.raw", true},
        {{"noext"}, "noext.wav", true},
        {{"dir.x/noext"}, "dir.x/noext.wav", true},
        {{".hidden"}, ".hidden.wav", true},
        {{"in.aac", "x.wav"}, "x.wav", false},
        {{"in.aac", "-"}, "-", false},
    };
    for (const Case &c : cases) {
        host::CliOptions o;
        std::string error;
        ASSERT_TRUE(host::parseCommandLine(c.args, o, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(o.output, c.output) << c.args.back();
        EXPECT_EQ(o.outputDerived, c.derived) << c.args.back();
    }
    // --split may need several files, which standard output can't provide.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"-"}, {"--split", "in.aac", "-"}}) {
        host::CliOptions o;
        std::string error;
        EXPECT_FALSE(host::parseCommandLine(bad, o, error)) << bad.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(CommandLine, NumberedOutputNames) {
    // Number 1 keeps the plain name; later numbers go before the extension, or at the end where
    // there is none, as with .wav.
    EXPECT_EQ(host::numberedOutputName("out.wav", 1), "out.wav");
    EXPECT_EQ(host::numberedOutputName("out.wav", 2), "out.2.wav");
    EXPECT_EQ(host::numberedOutputName("a.b/out.raw", 12), "a.b/out.12.raw");
    EXPECT_EQ(host::numberedOutputName("a.b/out", 3), "a.b/out.3");
    EXPECT_EQ(host::numberedOutputName(".wav", 2), ".wav.2");
}
