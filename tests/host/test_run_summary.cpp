// SPDX-License-Identifier: BSD-2-Clause
// aacdec's exit status and summary from the counts of a run; the progress
// line's text and pace; the output checks against the input file.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "host/output/output_files.h"
#include "host/progress.h"
#include "host/run_summary.h"

namespace {

// The baseline the tests below alter: ok is set, no damage count is, and the single segment's 88
// frames agree with outputFrames. With streamBytes at 100000, a skippedBytes of 1000 is exactly 1
// %, which the exit status cases rely on.
host::DecodeResult cleanRun() {
    host::DecodeResult r;
    r.ok = true;
    r.frames = r.outputFrames = 88;
    r.streamBytes = 100000;
    r.sampleRate = 44100;
    r.channels = 2;
    r.segments.push_back({44100, {1, 2}, 88, 0});
    return r;
}

} // namespace

TEST(ExitStatus, FromTheCountsOfARun) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(host::DecodeResult &);
        int status;
    };
    // The skip limit is exclusive: 1000 of 100000 bytes still gives 0, 1001 gives 2. A failed run
    // gives 1 even when damage was counted as well, so the error outranks the damage.
    const std::vector<Case> cases = {
        {"clean", [](host::DecodeResult &) {}, 0},
        {"frames dropped on request", [](host::DecodeResult &r) { r.concealedFrames = 5; }, 0},
        {"a bad frame", [](host::DecodeResult &r) { r.badFrames = 1; }, 2},
        {"a damaged header", [](host::DecodeResult &r) { r.damagedHeaders = 1; }, 2},
        {"a silenced frame", [](host::DecodeResult &r) { r.silencedFrames = 1; }, 2},
        {"1 % skipped", [](host::DecodeResult &r) { r.skippedBytes = 1000; }, 0},
        {"just over 1 % skipped", [](host::DecodeResult &r) { r.skippedBytes = 1001; }, 2},
        {"most of it skipped", [](host::DecodeResult &r) { r.skippedBytes = 95000; }, 2},
        {"an error", [](host::DecodeResult &r) { r.ok = false; }, 1},
        {"an error after damage", [](host::DecodeResult &r) { r.ok = false; r.badFrames = 3; }, 1},
    };
    for (const Case &c : cases) {
        // A fresh result for each case, so that one case's change cannot leak into the next.
        host::DecodeResult r = cleanRun();
        c.change(r);
        EXPECT_EQ(host::exitStatusOf(r), c.status) << c.name;
    }
}

TEST(Summary, CountsAndDurationOverSegments) {
    host::DecodeResult r = cleanRun();
    r.badFrames = 2;
    r.silencedFrames = 1;
    // 88 frames of 1024 samples are 90112 samples, and 90112 / 44100 = 2.043 s.
    EXPECT_EQ(host::summaryLine(r), "88 frames, 2 bad, 0 dropped (concealed), 1 silenced, 2.043 s, 44100 Hz, 2 channel(s)");
    // 88 frames at 44.1 kHz and 47 at 48 kHz: 2.0434 + 1.0027 s.
    r.segments.push_back({48000, {0}, 47, 5000});
    // Only outputFrames is raised to 88 + 47; frames stays at 88, so the 135 in the line shows
    // which count is printed. With two segments, "2 formats" takes the place of the rate and
    // channel count.
    r.outputFrames = 135;
    EXPECT_NEAR(host::outputSeconds(r), 88 * 1024 / 44100.0 + 47 * 1024 / 48000.0, 1e-9);
    EXPECT_EQ(host::summaryLine(r), "135 frames, 2 bad, 0 dropped (concealed), 1 silenced, 3.046 s, 2 formats");
}

TEST(Summary, MP4DurationIsTheSamplesTheEditListKeeps) {
    host::DecodeResult r = cleanRun();
    r.mp4 = true;
    // 88200 / 44100 is exactly 2 s, while 89 whole frames would give 91136 / 44100 = 2.067 s, so
    // the check tells the two ways of counting apart.
    r.sampleFrames = 88200;  // 89 frames decoded, priming and padding cut
    r.segments.front().frames = 89;
    EXPECT_NEAR(host::outputSeconds(r), 2.0, 1e-9);
}

TEST(Progress, TextAndPace) {
    // Arguments are the position, the total, the seconds of audio and the seconds elapsed: 420 of
    // 1000 is 42 %, and 12.34 / 0.5 = 24.7 rounds to 25x. The percentage is padded to three
    // places. With no time elapsed the speed is left out, and a total of 0 shows 0 %.
    EXPECT_EQ(host::ProgressLine::text(420, 1000, 12.34, 0.5), " 42% 12.3 s of audio, 25x real time");
    EXPECT_EQ(host::ProgressLine::text(1000, 1000, 1.0, 0.0), "100% 1.0 s of audio");
    EXPECT_EQ(host::ProgressLine::text(5, 0, 1.0, 1.0), "  0% 1.0 s of audio, 1x real time");

    char *text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer and sets text and size only on a flush or close, so both are
    // read after fclose, and the buffer is released with free.
    std::FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    double now = 0.0;
    {
        // The clock is a lambda reading now by reference, so the loop sets the time itself and the
        // pace does not depend on the machine.
        host::ProgressLine line(out, 1000, [&] { return now; });
        for (int i = 1; i <= 10; ++i) {
            now = 0.1 * i;  // ten updates in one second: drawn at once, then every 0.25 s at most
            line.update(static_cast<uint64_t>(100 * i), 2.0 * i);
        }
        line.finish();
    }
    std::fclose(out);
    const std::string s(text, size);
    std::free(text);
    // Each draw starts with the program's prefix, so counting the prefixes counts the draws.
    size_t draws = 0;
    for (size_t at = s.find("aacdec: "); at != std::string::npos; at = s.find("aacdec: ", at + 1)) ++draws;
    EXPECT_EQ(draws, 4u) << s;  // at 0.1, 0.4, 0.7 and 1.0 s
    EXPECT_NE(s.find(" 10% 2.0 s of audio, 20x real time"), std::string::npos) << s;
    EXPECT_NE(s.find(" 40% 8.0 s of audio, 20x real time"), std::string::npos) << s;
    // The update at 0.3 s comes only 0.2 s after the draw at 0.1 s, so it is held back.
    EXPECT_EQ(s.find(" 30%"), std::string::npos) << s;
    // The end erases the line: spaces over it, cursor back at the start.
    EXPECT_EQ(s.back(), '\r');
    // The 9 is the length of "real time": the search starts just past the last drawn text and may
    // meet nothing but spaces and carriage returns.
    EXPECT_EQ(s.find_first_not_of(" \r", s.rfind("real time") + 9), std::string::npos);
}

TEST(OutputFiles, TheInputIsNeverTheOutput) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/aacd_same_file_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in.aac", other = std::string(dir) + "/other.wav",
                      sym = std::string(dir) + "/sym.wav", hard = std::string(dir) + "/hard.wav",
                      absent = std::string(dir) + "/absent.wav";
    for (const std::string &name : {in, other}) {
        std::FILE *f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("x", f);
        std::fclose(f);
    }
    // Both links reach the input under another path, so comparing the names alone would miss them.
    ASSERT_EQ(symlink(in.c_str(), sym.c_str()), 0);
    ASSERT_EQ(link(in.c_str(), hard.c_str()), 0);
    struct Case {
        std::string output;
        bool overwrite;
        bool allowed;
        const char *message;
    };
    // The input cases all permit overwriting, which shows that this permission does not lift the
    // refusal. An existing file that is not the input depends on it, and an absent one does not
    // need it.
    const std::vector<Case> cases = {
        {in, true, false, "is the input file"},
        {std::string(dir) + "/./in.aac", true, false, "is the input file"},
        {sym, true, false, "is the input file"},
        {hard, true, false, "is the input file"},
        {other, true, true, ""},
        {other, false, false, "exists (use -f"},
        {absent, false, true, ""},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(host::outputAllowed(in, c.output, c.overwrite, error), c.allowed) << c.output;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.output << ": " << error;
    }
    // rmdir removes only an empty directory, so the files and links go first.
    for (const std::string &name : {in, other, sym, hard}) std::remove(name.c_str());
    rmdir(dir);
}
