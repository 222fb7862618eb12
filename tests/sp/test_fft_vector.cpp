// SPDX-License-Identifier: BSD-2-Clause
// The vector FFT kernels against the scalar stages, bit for bit: every stage
// at every state it is used with (and at those of two other sizes), on random
// and extreme inputs, and the two transforms of the inverse MDCT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"

using namespace aacd;

namespace {

using Stage = armSP_FFTState (*)(const int32_t *, int32_t *, const int32_t *, armSP_FFTState);

// Room for 1024 words, which is 512 points of two words each and the largest size tested. Smaller
// sizes fill only the first 2 * n words.
struct alignas(32) Buffer {
    int32_t w[1024];
};

// Twiddle circle of N entries by the formula of the committed tables, for
// sizes that have no committed table.
std::vector<int32_t> twiddleCircle(int n) {
    std::vector<int32_t> t(2 * n);
    // Rounds to the nearest 1/2^31 and clamps before the cast. 1.0 scales to 2^31, one more than
    // int32_t can hold, and becomes INT32_MAX; -1.0 fits exactly as INT32_MIN.
    auto q31 = [](double v) {
        return static_cast<int32_t>(std::clamp(std::floor(v * 2147483648.0 + 0.5), -2147483648.0, 2147483647.0));
    };
    for (int i = 0; i < n; ++i) {
        // Entry i is the pair (-cos, sin) of angle 2 * pi * i / n. Entry 0 is therefore
        // (INT32_MIN, 0), and entry n / 4 is (0, INT32_MAX) after rounding and clamping.
        t[2 * i] = q31(-std::cos(2.0 * M_PI * i / n));
        t[2 * i + 1] = q31(std::sin(2.0 * M_PI * i / n));
    }
    return t;
}

// Picks the table by transform size. Any size without a case of its own, 16 and 32 included, falls
// through to the short table.
const int32_t *twiddlesFor(int n) {
    // Built once on the first call and never resized, so the pointers handed out stay valid for
    // the rest of the run.
    static const std::vector<int32_t> t128 = twiddleCircle(128), t256 = twiddleCircle(256);
    switch (n) {
    case 512: return armACAAC_IMDCT_FFTLongQ31;
    case 256: return t256.data();
    case 128: return t128.data();
    default: return armACAAC_IMDCT_FFTShortQ31;
    }
}

// Input patterns: the extremes are where the wrapping sums, the unsigned
// product corrections and the one saturating product differ if done wrong.
enum class Pattern { Small, Full, Extremes, AllMin, AllMax, Alternating };

// Fills the first `words` words of x. Small, Full and Extremes advance rng, so the order of calls
// decides the values; the other three patterns are fixed.
void fillPattern(int32_t *x, int words, Pattern p, std::mt19937 &rng) {
    const int32_t ext[] = {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN + 1, 1 << 30, -(1 << 30)};
    for (int i = 0; i < words; ++i) {
        switch (p) {
        // The arithmetic shift by 11 leaves 21 signed bits, so values lie in -2^20 to 2^20 - 1 and
        // have headroom that the other patterns lack.
        case Pattern::Small: x[i] = static_cast<int32_t>(rng()) >> 11; break;
        case Pattern::Full: x[i] = static_cast<int32_t>(rng()); break;
        case Pattern::Extremes: x[i] = ext[rng() % 8]; break;
        case Pattern::AllMin: x[i] = INT32_MIN; break;
        case Pattern::AllMax: x[i] = INT32_MAX; break;
        // For even i, i / 2 + i is a multiple of 3, and for odd i it leaves remainder 1. The words
        // thus repeat as INT32_MIN, INT32_MAX, INT32_MIN, -1: the first word of each pair is
        // constant and the second alternates.
        case Pattern::Alternating: x[i] = (i / 2 + i) % 3 == 0 ? INT32_MIN : ((i % 4) < 2 ? INT32_MAX : -1); break;
        }
    }
}

const Pattern kPatterns[] = {Pattern::Small, Pattern::Full,   Pattern::Extremes,
                             Pattern::AllMin, Pattern::AllMax, Pattern::Alternating};

// One stage at one state. In every row below in.M * in.S equals n, and the rows of one size form a
// chain: for 512, {512, 1} goes through radix 8 to {64, 8}, then through radix 4 to {16, 32} and
// {4, 128}.
struct StageCase {
    // Becomes the suffix of the test name, so it must be unique within the suite and made of
    // letters, digits and underscores.
    const char *name;
    Stage fast, scalar;
    int n;
    armSP_FFTState in;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StageCase &c, std::ostream *os) { *os << c.name; }

class FftStageVector : public ::testing::TestWithParam<StageCase> {};

} // namespace

TEST_P(FftStageVector, SameBitsAsScalarStage) {
    const StageCase c = GetParam();
    const int words = 2 * c.n;
    // The seed depends only on the case, so a failure repeats with the same inputs when the case
    // is run alone.
    std::mt19937 rng(c.n * 7 + c.in.M);
    for (Pattern p : kPatterns) {
        // Full and Extremes draw new words on each pass, so they repeat. Repeating AllMin, AllMax
        // or Alternating would only run identical input again.
        for (int rep = 0; rep < (p == Pattern::Full || p == Pattern::Extremes ? 20 : 1); ++rep) {
            Buffer src, a, b;
            fillPattern(src.w, words, p, rng);
            // Both outputs start from the same filler, so a word that neither stage writes
            // compares equal, while a stray write by just one of them shows up unless it happens
            // to store the filler value.
            std::fill(a.w, a.w + 1024, 0x5a5a5a5a);
            std::fill(b.w, b.w + 1024, 0x5a5a5a5a);
            const armSP_FFTState sa = c.fast(src.w, a.w, twiddlesFor(c.n), c.in);
            const armSP_FFTState sb = c.scalar(src.w, b.w, twiddlesFor(c.n), c.in);
            // The returned state is part of the result: a stage with correct data but a wrong M or
            // S must fail too.
            ASSERT_EQ(sa.M, sb.M);
            ASSERT_EQ(sa.S, sb.S);
            // Runs over the whole buffer, not just the 2 * n result words, to catch writes past
            // the end of the result.
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ(a.w[i], b.w[i]) << "pattern " << static_cast<int>(p) << " rep " << rep << " word " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, FftStageVector,
    ::testing::Values(
        StageCase{"radix8_512", armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_Radix8_fs_scalar, 512, {512, 1}},
        StageCase{"radix4_512_M64", armSP_FFT_CToC_SC32_Radix4_unsafe, armSP_FFT_Radix4_scalar, 512, {64, 8}},
        StageCase{"radix4_512_M16", armSP_FFT_CToC_SC32_Radix4_unsafe, armSP_FFT_Radix4_scalar, 512, {16, 32}},
        StageCase{"radix4ls_512", armSP_FFT_CToC_SC32_Radix4_ls_unsafe, armSP_FFT_Radix4_ls_scalar, 512, {4, 128}},
        StageCase{"radix8_64", armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_Radix8_fs_scalar, 64, {64, 1}},
        StageCase{"radix4_64_M8", armSP_FFT_CToC_SC32_Radix4_unsafe, armSP_FFT_Radix4_scalar, 64, {8, 8}},
        StageCase{"radix2ls_64", armSP_FFT_CToC_SC32_Radix2_ls_unsafe, armSP_FFT_Radix2_ls_scalar, 64, {2, 32}},
        StageCase{"radix8_256", armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_Radix8_fs_scalar, 256, {256, 1}},
        StageCase{"radix4_256_M32", armSP_FFT_CToC_SC32_Radix4_unsafe, armSP_FFT_Radix4_scalar, 256, {32, 8}},
        StageCase{"radix4_256_M8", armSP_FFT_CToC_SC32_Radix4_unsafe, armSP_FFT_Radix4_scalar, 256, {8, 32}},
        StageCase{"radix2ls_256", armSP_FFT_CToC_SC32_Radix2_ls_unsafe, armSP_FFT_Radix2_ls_scalar, 256, {2, 128}},
        StageCase{"radix8_128", armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_Radix8_fs_scalar, 128, {128, 1}},
        StageCase{"radix4_128_M16", armSP_FFT_CToC_SC32_Radix4_unsafe, armSP_FFT_Radix4_scalar, 128, {16, 8}},
        StageCase{"radix4ls_128", armSP_FFT_CToC_SC32_Radix4_ls_unsafe, armSP_FFT_Radix4_ls_scalar, 128, {4, 32}},
        // Small sizes: two radix-8 columns (the scalar stage does them) and
        // last stages of eight groups.
        StageCase{"radix8_16", armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_Radix8_fs_scalar, 16, {16, 1}},
        StageCase{"radix2ls_16", armSP_FFT_CToC_SC32_Radix2_ls_unsafe, armSP_FFT_Radix2_ls_scalar, 16, {2, 8}},
        StageCase{"radix4ls_32", armSP_FFT_CToC_SC32_Radix4_ls_unsafe, armSP_FFT_Radix4_ls_scalar, 32, {4, 8}}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Meant for n = 16 or 32 only; any other size would get the 32-point circle.
const int32_t *twiddlesSmall(int n) {
    static const std::vector<int32_t> t16 = twiddleCircle(16), t32 = twiddleCircle(32);
    return n == 16 ? t16.data() : t32.data();
}

} // namespace

// The small sizes above read the 64-point table; their own circles give the
// same comparison with real twiddles.
TEST(FftStageVectorSmall, OwnTwiddleCircles) {
    std::mt19937 rng(3);
    for (int rep = 0; rep < 50; ++rep) {
        Buffer src, a, b;
        // 64 words are a full 32-point input. The 16-point stage reads from the same buffer, so
        // one fill serves both comparisons.
        fillPattern(src.w, 64, rep % 2 ? Pattern::Full : Pattern::Extremes, rng);
        armSP_FFT_CToC_SC32_Radix2_ls_unsafe(src.w, a.w, twiddlesSmall(16), {2, 8});
        armSP_FFT_Radix2_ls_scalar(src.w, b.w, twiddlesSmall(16), {2, 8});
        // The outputs have no filler here, so only the 32 words of a 16-point result can be
        // compared; the rest is uninitialised. The 32-point stages below overwrite the same
        // buffers and are compared over 64 words.
        ASSERT_TRUE(std::equal(a.w, a.w + 32, b.w)) << rep;
        armSP_FFT_CToC_SC32_Radix4_ls_unsafe(src.w, a.w, twiddlesSmall(32), {4, 8});
        armSP_FFT_Radix4_ls_scalar(src.w, b.w, twiddlesSmall(32), {4, 8});
        ASSERT_TRUE(std::equal(a.w, a.w + 64, b.w)) << rep;
    }
}

// Whole transforms, both buffers compared: the result buffer and the work
// buffer each hold the same words as with the scalar stages.
TEST(FftTransformVector, SameBitsAsScalarTransforms) {
    std::mt19937 rng(11);
    for (int n : {512, 64}) {
        for (Pattern p : kPatterns) {
            for (int rep = 0; rep < (p == Pattern::Full || p == Pattern::Small ? 20 : 1); ++rep) {
                Buffer fa, fw, sa, sw;
                fillPattern(fa.w, 2 * n, p, rng);
                // Each transform gets its own copy of the input, so the scalar run can't pick up
                // words that the vector run left in fa.
                std::copy(fa.w, fa.w + 2 * n, sa.w);
                if (n == 512) {
                    armSP_FFT_CToC_SC32_512(fa.w, fw.w, armACAAC_IMDCT_FFTLongQ31);
                    armSP_FFT_512_scalar(sa.w, sw.w, armACAAC_IMDCT_FFTLongQ31);
                } else {
                    armSP_FFT_CToC_SC32_64(fa.w, fw.w, armACAAC_IMDCT_FFTShortQ31);
                    armSP_FFT_64_scalar(sa.w, sw.w, armACAAC_IMDCT_FFTShortQ31);
                }
                ASSERT_TRUE(std::equal(fa.w, fa.w + 2 * n, sa.w)) << n << " pattern " << static_cast<int>(p);
                // The work buffers start uninitialised, so this comparison relies on both
                // transforms writing all 2 * n words of them.
                ASSERT_TRUE(std::equal(fw.w, fw.w + 2 * n, sw.w)) << n << " pattern " << static_cast<int>(p);
            }
        }
    }
}
