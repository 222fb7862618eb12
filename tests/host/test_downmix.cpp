// SPDX-License-Identifier: BSD-2-Clause
// Stereo downmix: default and matrix-mixdown gains, saturation and layouts,
// each expected value worked out by hand from the mixing equations.
#include <gtest/gtest.h>

#include "host/downmix.h"

namespace {

constexpr double kR = 0.70710678118654752;  // 1/sqrt(2), -3 dB

struct Mixed {
    int32_t left;
    int32_t right;
};

Mixed mixOne(const std::vector<int> &indices, const std::vector<int32_t> &frame, AACD_Mixdown matrix, int bits = 16) {
    int32_t out[2] = {0x55555555, 0x55555555};
    host::downmixToStereo(frame.data(), 1, indices, host::stereoMixFor(indices, matrix), bits, out);
    return {out[0], out[1]};
}

const std::vector<int> k51 = {0, 1, 2, 3, 4, 5};
const AACD_Mixdown kNone = {0, 0, 0};

} // namespace

TEST(Downmix, DefaultGains) {
    struct Case {
        const char *name;
        std::vector<int> indices;
        std::vector<int32_t> frame;
        int bits;
        Mixed expected;
    };
    const std::vector<Case> cases = {
        // L' = 2000 + 0.7071 * 1000 + 0.7071 * 400 = 2989.95; R' = -3000 + 707.11 - 282.84 = -2575.74.
        // The LFE (30000) is left out.
        {"5.1", k51, {1000, 2000, -3000, 400, -400, 30000}, 16, {2990, -2576}},
        // 3.0: L' = 100 + 707.11, R' = 0 + 707.11.
        {"3.0", {0, 1, 2}, {1000, 100, 0}, 16, {807, 707}},
        // 4.0 with one back channel S: it goes to both sides at -3 dB.
        {"4.0", {0, 1, 2, 3}, {0, 0, 0, 1000}, 16, {707, 707}},
        // 5.0 without centre: L R Ls Rs only.
        {"4.0 without centre", {1, 2, 3, 4}, {10, 20, 1000, -1000}, 16, {717, -687}},
        // Saturation: 30000 * (1 + 2 * 0.7071) = 72426 > 32767; R' = -30000 + 21213 - 21213.
        {"16-bit clip", k51, {30000, 30000, -30000, 30000, -30000, 0}, 16, {32767, -30000}},
        {"16-bit clip below", k51, {-30000, -30000, -30000, -30000, -30000, 0}, 16, {-32768, -32768}},
        // 5000000 * 2.4142 = 12071068 > 8388607; stays 24-bit.
        {"24-bit clip", k51, {5000000, 5000000, 1000000, 5000000, -5000000, 0}, 24, {8388607, 1000000}},
        {"24-bit in range", k51, {1000000, 2000000, 0, 0, 0, 0}, 24, {2707107, 707107}},
    };
    for (const Case &c : cases) {
        const Mixed m = mixOne(c.indices, c.frame, kNone, c.bits);
        EXPECT_EQ(m.left, c.expected.left) << c.name;
        EXPECT_EQ(m.right, c.expected.right) << c.name;
    }
    EXPECT_EQ(static_cast<int>(1000000 * kR + 0.5), 707107);  // the -3 dB gain used above
}

TEST(Downmix, MatrixMixdownOfTheProgramConfiguration) {
    struct Case {
        int idx;
        int pseudo;
        std::vector<int32_t> frame;
        Mixed expected;
    };
    // g = 1 / (1 + 1/sqrt(2) + A) (2A with pseudo surround); L' = g (L + C/sqrt(2) + A Ls).
    // (Second A = 1/sqrt(2) case: R' = 0.41421 * 32767 - 0.29289 * 32768 + 0.29289 * 32767 = 13572.2.)
    const std::vector<Case> cases = {
        // A = 1/2: g = 0.45308; L' = 906.16 + 320.38 + 90.62 = 1317.16; R' = -1359.25 + 320.38 - 90.62 = -1129.48.
        {1, 0, {1000, 2000, -3000, 400, -400, 9999}, {1317, -1129}},
        // A = 1/2, pseudo surround: g = 0.36940; Ls + Rs = 600:
        // L' = 738.80 + 261.20 - 110.82 = 889.18; R' = -1108.19 + 261.20 + 110.82 = -736.17.
        {1, 1, {1000, 2000, -3000, 400, 200, 0}, {889, -736}},
        // A = 0: surrounds dropped, g = 0.58579: L' = 0.58579 * 1000 + 0.41421 * 1000 = 1000.
        {3, 0, {1000, 1000, 0, 30000, 30000, 0}, {1000, 414}},
        // A = 1/sqrt(2): the gains add up to 1, so full scale stays full scale without clipping.
        {0, 0, {-32768, -32768, 32767, -32768, 32767, 0}, {-32768, 13572}},
        {0, 0, {32767, 32767, 32767, 32767, 32767, 0}, {32767, 32767}},
    };
    for (const Case &c : cases) {
        const Mixed m = mixOne(k51, c.frame, AACD_Mixdown{1, c.idx, c.pseudo});
        EXPECT_EQ(m.left, c.expected.left) << c.idx << "/" << c.pseudo;
        EXPECT_EQ(m.right, c.expected.right) << c.idx << "/" << c.pseudo;
    }
}

TEST(Downmix, MatrixMixdownOnlyForThreeTwo) {
    // A signalled matrix mixdown on a 3/1 layout: the default gains apply.
    const Mixed m = mixOne({0, 1, 2, 3}, {0, 0, 0, 1000}, AACD_Mixdown{1, 3, 0});
    EXPECT_EQ(m.left, 707);
    EXPECT_EQ(m.right, 707);
    // 5.0 (no LFE) is 3/2 too: A = 0 drops the surrounds.
    const Mixed five = mixOne({0, 1, 2, 3, 4}, {0, 0, 0, 1000, 1000}, AACD_Mixdown{1, 3, 0});
    EXPECT_EQ(five.left, 0);
    EXPECT_EQ(five.right, 0);
    EXPECT_FALSE(host::downmixApplies({1, 2}));
    EXPECT_FALSE(host::downmixApplies({0}));
    EXPECT_TRUE(host::downmixApplies({0, 1, 2}));
}

TEST(Downmix, WholeFramesInterleaved) {
    // Three sample frames of 5.1, each mixed on its own.
    const std::vector<int32_t> in = {1000, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0};
    std::vector<int32_t> out(6, 0x55555555);
    host::downmixToStereo(in.data(), 3, k51, host::stereoMixFor(k51, kNone), 16, out.data());
    EXPECT_EQ(out, (std::vector<int32_t>{707, 707, 1000, 0, 0, 707}));
}
