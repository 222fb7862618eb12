// SPDX-License-Identifier: BSD-2-Clause
// Noise substitution: the generator constants, the reciprocal-square-root
// estimate, seed flow between bands, windows and channels, and the energy
// of the scaled noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

namespace {

const int32_t kLong[8] = {1};

uint32_t lcg(uint32_t x) { return 1664525u * x + 1013904223u; }

uint32_t word(int pos) {
    uint32_t v;
    std::memcpy(&v, armACAAC_PNSConsts + pos, 4);  // both targets are little-endian
    return v;
}

double energy(const int32_t *p, int n) {
    double e = 0;
    for (int k = 0; k < n; ++k)
        e += static_cast<double>(p[k]) * p[k];
    return e;
}

struct Channel {
    std::vector<int32_t> coefs = std::vector<int32_t>(1024, 0);
    std::vector<uint8_t> cb = std::vector<uint8_t>(120, 1);
    std::vector<int16_t> sf = std::vector<int16_t>(120, 60);
};

struct NoiseState {
    uint32_t seed = 0;
    uint32_t table[8][60] = {};
    uint8_t msUsed[8][60] = {};
};

int pns(Channel &c, NoiseState &s, int maxSfb, int pair, int32_t groups = 1, const int32_t *len = kLong,
        int winLen = 1024, int index = 3) {
    return omxACAAC_DecodeMsPNS_S32_I(c.coefs.data(), c.cb.data(), c.sf.data(), maxSfb, groups, len, index, winLen,
                                      &s.seed, pair, s.msUsed, s.table, armACAAC_PNSConsts, swbWidthShort,
                                      swbWidthLong);
}

} // namespace

TEST(PnsConsts, GeneratorStepsAndQuarterPowers) {
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(armACAAC_PNSConsts) % 16);
    // a^k and the increments that take x to its k-th successor in one step.
    uint32_t ak = 1, x = 0;
    for (int k = 0; k < 4; ++k) {
        ak *= 1664525u;
        x = lcg(x);
        EXPECT_EQ(ak, word(4 * k));
        EXPECT_EQ(x, word(16 + 4 * k));
    }
    const uint32_t mults[4] = {1664525u, 389569705u, 2940799637u, 158984081u};
    const uint32_t incs[4] = {1013904223u, 1196435762u, 3519870697u, 2868466484u};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mults[k], word(4 * k));
        EXPECT_EQ(incs[k], word(16 + 4 * k));
    }
    // 2^(k/4) in Q1.31, the second one below its rounded value, byte-transposed.
    for (int k = 0; k < 4; ++k) {
        uint32_t v = static_cast<uint32_t>(std::llround(std::ldexp(std::pow(2.0, k / 4.0), 31)));
        if (k == 1)
            v -= 1;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ((v >> (8 * j)) & 0xFF, armACAAC_PNSConsts[32 + k + 4 * j]) << k << " " << j;
    }
    EXPECT_EQ(0, armACAAC_PNSConsts[48]);
    EXPECT_EQ(4, armACAAC_PNSConsts[49]);
    EXPECT_EQ(8, armACAAC_PNSConsts[50]);
    EXPECT_EQ(12, armACAAC_PNSConsts[51]);
}

TEST(PnsRsqrt, EstimateTableMatchesItsFormulaExactly) {
    // s = floor(256 / sqrt((q + 0.5) / d) + 0.5) is the largest s with
    // (2s - 1)^2 (2q + 1) <= 2^19 d.
    for (int half = 0; half < 2; ++half) {
        const uint64_t n = (UINT64_C(1) << 19) * (half ? 256 : 512);
        for (uint64_t q = 128; q < 256; ++q) {
            const uint64_t s = armACAAC_RsqrteEstimate[half * 128 + (q - 128)];
            EXPECT_LE((2 * s - 1) * (2 * s - 1) * (2 * q + 1), n) << q;
            EXPECT_GT((2 * s + 1) * (2 * s + 1) * (2 * q + 1), n) << q;
        }
    }
}

TEST(PnsRsqrt, EstimateRegionsAndNewtonAccuracy) {
    EXPECT_EQ(0xFFFFFFFFu, aacd::rsqrteEstimate(0));
    EXPECT_EQ(0xFFFFFFFFu, aacd::rsqrteEstimate((1u << 30) - 1));
    EXPECT_EQ(511u << 23, aacd::rsqrteEstimate(1u << 30));           // q = 128 of the /512 half
    EXPECT_EQ(static_cast<uint32_t>(armACAAC_RsqrteEstimate[128]) << 23, aacd::rsqrteEstimate(1u << 31));
    EXPECT_EQ(256u << 23, aacd::rsqrteEstimate(0xFFFFFFFFu));
    // One Newton step: y ~ 2^31 / sqrt(e / 2^32) to well within 2^-14.
    std::mt19937 rng(1);
    for (int it = 0; it < 100000; ++it) {
        const uint32_t e = (1u << 30) + static_cast<uint32_t>(rng() % (0xFFFFFFFFu - (1u << 30)));
        const double exact = std::ldexp(1.0, 31) / std::sqrt(e / 4294967296.0);
        ASSERT_NEAR(1.0, aacd::rsqrtNewton(e) / exact, 6e-5) << e;
    }
}

TEST(PnsGenerator, FourAtATimeEqualsTheSequentialGenerator) {
    std::mt19937 rng(2);
    for (int it = 0; it < 50; ++it) {
        uint32_t x = rng();
        int32_t out[96];
        const uint32_t last = aacd::pnsDraw(out, 96, x, armACAAC_PNSConsts);
        for (int k = 0; k < 96; ++k) {
            x = lcg(x);
            ASSERT_EQ(static_cast<int32_t>(x), out[k]);
        }
        EXPECT_EQ(x, last);
    }
}

TEST(Pns, WidthFourBandFromSeedZeroLeavesTheFourthValue) {
    Channel c;
    NoiseState s;
    c.cb[0] = 13;
    ASSERT_EQ(0, pns(c, s, 1, 0));
    EXPECT_EQ(2868466484u, s.seed);
    for (int k = 4; k < 1024; ++k)
        ASSERT_EQ(0, c.coefs[k]);
    EXPECT_NE(0, c.coefs[0]);
}

TEST(Pns, EnergyMatchesTheNoiseEnergyForEveryWidthAndSeed) {
    // (32 * 2^(sf/4))^2 within 0.01 %, long bands of 4..96 lines and short bands.
    for (int16_t sf : {60, 61, 62, 63, 72, 90}) {
        const double target = std::pow(32.0 * std::pow(2.0, sf / 4.0), 2.0);
        for (uint32_t seed : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 12345u}) {
            Channel c;
            NoiseState s;
            s.seed = seed;
            for (int b = 0; b < 49; ++b) {
                c.cb[b] = 13;
                c.sf[b] = sf;
            }
            ASSERT_EQ(0, pns(c, s, 49, 0));
            const uint16_t *o = swbOffsetLong[3];
            for (int b = 0; b < 49; ++b)
                ASSERT_NEAR(1.0, energy(&c.coefs[o[b]], o[b + 1] - o[b]) / target, 1e-4)
                    << "sf " << sf << " seed " << seed << " band " << b;
        }
    }
}

TEST(Pns, OnlyNoiseBandsAreWritten) {
    Channel c;
    NoiseState s;
    for (int k = 0; k < 1024; ++k)
        c.coefs[k] = k;
    c.cb[3] = 13;
    c.cb[5] = 14;
    c.cb[6] = 0;
    ASSERT_EQ(0, pns(c, s, 10, 0));
    const uint16_t *o = swbOffsetLong[3];
    for (int k = 0; k < 1024; ++k) {
        if (k < o[3] || k >= o[4]) {
            ASSERT_EQ(k, c.coefs[k]);
        }
    }
    EXPECT_EQ(lcg(lcg(lcg(lcg(0)))), s.seed);
}

TEST(Pns, DrawsGroupThenWindowThenBand) {
    // 44.1 kHz short windows, groups 3 and 5, max_sfb 4, noise in bands 1 and 3
    // of group 0 and band 0 of group 1.
    const int32_t groups[8] = {3, 5};
    Channel c;
    NoiseState s;
    s.seed = 99;
    const int maxSfb = 4;
    const int noisy[3][2] = {{0, 1}, {0, 3}, {1, 0}};
    for (const auto &n : noisy) {
        c.cb[n[0] * maxSfb + n[1]] = 13;
        c.sf[n[0] * maxSfb + n[1]] = static_cast<int16_t>(70 + n[1]);
    }
    ASSERT_EQ(0, pns(c, s, maxSfb, 0, 2, groups, 128, 4));
    // Expected: group, then window, then band, with the generator and scaling steps.
    const uint8_t *w = swbWidthShort[4];
    std::vector<int32_t> expected(1024, 0);
    uint32_t seed = 99;
    int groupStart = 0;
    for (int g = 0; g < 2; ++g) {
        for (int win = 0; win < groups[g]; ++win) {
            int before = 0;
            for (int b = 0; b < maxSfb; ++b) {
                if (c.cb[g * maxSfb + b] == 13) {
                    int32_t *dst = &expected[groupStart + before * groups[g] + win * w[b]];
                    seed = aacd::pnsDraw(dst, w[b], seed, armACAAC_PNSConsts);
                    aacd::pnsScale(dst, w[b], c.sf[g * maxSfb + b], armACAAC_PNSConsts);
                }
                before += w[b];
            }
        }
        groupStart += groups[g] * (w[0] + w[1] + w[2] + w[3]);
    }
    EXPECT_EQ(expected, c.coefs);
    EXPECT_EQ(seed, s.seed);
}

TEST(Pns, SecondChannelRepeatsTheFirstChannelsNoiseWhereMsUsed) {
    Channel left, right;
    NoiseState s;
    s.seed = 0x12345678;
    const uint32_t seed0 = s.seed;
    left.cb[2] = right.cb[2] = 13;   // ms_used: repeated
    left.cb[4] = right.cb[4] = 13;   // ms_used = 0: fresh noise on the right
    s.msUsed[0][2] = 1;
    right.sf[2] = 64;  // four quarter steps up: twice the amplitude
    ASSERT_EQ(0, pns(left, s, 5, 0));
    const uint16_t *o = swbOffsetLong[3];
    const int w2 = o[3] - o[2], w4 = o[5] - o[4];
    EXPECT_EQ(seed0, s.table[0][2]);
    uint32_t x = seed0;
    for (int k = 0; k < w2 + w4; ++k)
        x = lcg(x);
    EXPECT_EQ(x, s.seed);

    ASSERT_EQ(0, pns(right, s, 5, 1));
    for (int k = o[2]; k < o[3]; ++k)
        ASSERT_NEAR(2.0 * left.coefs[k], right.coefs[k], 4.0) << k;
    // Band 4 drew on from the seed the left channel left.
    for (int k = 0; k < w4; ++k)
        x = lcg(x);
    EXPECT_EQ(x, s.seed);
    bool differs = false;
    for (int k = o[4]; k < o[5]; ++k)
        differs |= right.coefs[k] != left.coefs[k];
    EXPECT_TRUE(differs);
}

TEST(Pns, SecondChannelRepeatsTheLastWindowOfAGroup) {
    const int32_t groups[8] = {4, 4};
    Channel left, right;
    NoiseState s;
    left.cb[1] = right.cb[1] = 13;  // group 0, band 1
    s.msUsed[0][1] = 1;
    ASSERT_EQ(0, pns(left, s, 3, 0, 2, groups, 128, 3));
    const uint32_t after = s.seed;
    ASSERT_EQ(0, pns(right, s, 3, 1, 2, groups, 128, 3));
    EXPECT_EQ(after, s.seed);
    // Band 1 (lines 4..7 of each window) of group 0 starts at 4 * 4.
    for (int win = 0; win < 4; ++win)
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(left.coefs[16 + 3 * 4 + k], right.coefs[16 + win * 4 + k]) << win;
    bool windowsDiffer = false;
    for (int k = 0; k < 4; ++k)
        windowsDiffer |= left.coefs[16 + k] != left.coefs[16 + 12 + k];
    EXPECT_TRUE(windowsDiffer);
}

TEST(Pns, ExtremeNoiseEnergiesAreDefined) {
    // Far below the range the multiplier shifts out to zero; far above,
    // every bit is shifted past the 64-bit word and it is zero as well.
    for (int16_t sf : {static_cast<int16_t>(-32768), static_cast<int16_t>(-500), static_cast<int16_t>(32767)}) {
        Channel c;
        NoiseState s;
        c.cb[0] = 13;
        c.sf[0] = sf;
        ASSERT_EQ(0, pns(c, s, 1, 0));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(0, c.coefs[k]) << sf;
    }
    // A band whose energy has no upper word (estimate below 2^30), scaled
    // hard: zero values stay zero, signs are kept.
    int32_t tiny[4] = {-9, 0, 8, 0};
    aacd::pnsScale(tiny, 4, 200, armACAAC_PNSConsts);
    EXPECT_LE(tiny[0], 0);
    EXPECT_EQ(0, tiny[1]);
    EXPECT_GE(tiny[2], 0);
    EXPECT_EQ(0, tiny[3]);
}

TEST(Pns, InvalidArgumentsChangeNothing) {
    const int32_t sixteen[8] = {8, 8};
    struct Case {
        int32_t maxSfb, groups;
        const int32_t *len;
        int32_t winLen, index;
    } cases[] = {{50, 1, kLong, 1024, 3}, {15, 1, kLong, 128, 3}, {1, 1, kLong, 1024, 12},
                 {14, 2, sixteen, 128, 3}, {1, 9, kLong, 128, 3},  {1, 1, kLong, 1024, -1}};
    for (const Case &t : cases) {
        Channel c;
        NoiseState s;
        for (uint8_t &cb : c.cb)
            cb = 13;
        EXPECT_EQ(0, pns(c, s, t.maxSfb, 0, t.groups, t.len, t.winLen, t.index));
        EXPECT_EQ(0u, s.seed);
        for (int32_t v : c.coefs)
            ASSERT_EQ(0, v);
    }
}
