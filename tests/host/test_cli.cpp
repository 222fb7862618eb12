// aacdec's command line: frame lists and option values.
#include <gtest/gtest.h>

#include "host/cli_options.h"

TEST(FrameList, NumbersAndRanges) {
    std::vector<uint32_t> f;
    std::string error;
    ASSERT_TRUE(host::parseFrameList("10,20-27", f, error)) << error;
    EXPECT_EQ(f, (std::vector<uint32_t>{10, 20, 21, 22, 23, 24, 25, 26, 27}));
    ASSERT_TRUE(host::parseFrameList("0", f, error));
    EXPECT_EQ(f, std::vector<uint32_t>{0});
    ASSERT_TRUE(host::parseFrameList("5-5,3,4294967295", f, error));
    EXPECT_EQ(f, (std::vector<uint32_t>{5, 3, 4294967295u}));
}

TEST(FrameList, BadListsAreRejected) {
    for (const char *bad : {"", ",", "1,", ",1", "1,,2", "a", "1-", "-3", "5-3", "1-2-3", " 1", "1.5", "-",
                            "4294967296", "0-4294967295", "12x"}) {
        std::vector<uint32_t> f;
        std::string error;
        EXPECT_FALSE(host::parseFrameList(bad, f, error)) << "'" << bad << "'";
        EXPECT_FALSE(error.empty()) << "'" << bad << "'";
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
    EXPECT_TRUE(o.raw);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.dropFrames, (std::vector<uint32_t>{1, 3, 4}));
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
    const std::vector<std::vector<std::string>> bad = {
        {"--bits", "20", "a", "b"}, {"--bits"},          {"--loss-rate", "1.5", "a", "b"},
        {"--loss-rate", "x", "a", "b"}, {"--loss-rate", "nan", "a", "b"}, {"--seed", "-1", "a", "b"},
        {"--drop", "3-1", "a", "b"}, {"--frobnicate", "a", "b"}, {"a"}, {"a", "b", "c"}, {"--info", "a", "b"},
    };
    for (const auto &args : bad) {
        host::CliOptions o;
        std::string error;
        EXPECT_FALSE(host::parseCommandLine(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}
