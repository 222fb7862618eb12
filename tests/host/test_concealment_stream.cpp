// SPDX-License-Identifier: BSD-2-Clause
// Concealment on a real stereo stream: frames flagged lost through
// DecodeOptions::dropFrames, output compared frame by frame (energies, exact
// samples) with the clean decode of the same stream.
//
// Frame indices. The decoder synthesises in call n the spectrum decoded in
// call n-1; the host drops the first call's output and flushes the last, so
// output frame k (samples 1024k .. 1024k+1023 of each channel) is the
// synthesis of stream frame k's spectrum, whether decoded or concealed.
// Because of the 50 % overlap, output frame k is the first half of spectrum
// k's windowed IMDCT plus the second half of spectrum k-1's. So a change of
// spectrum k shows in output frames k and k+1, and output frame k is exactly
// the clean one when spectra k-1 and k are (the window shape used for k-1
// enters frame k only through k-1's own halves).
//
// Spectrum levels per lost run (flags of the frames, n = run length):
//  - n = 1, frame L: spectrum L is interpolated from L-1 and L+1 (band
//    energies at their geometric mean, random signs), no attenuation.
//  - n = 2, frames L, L+1: spectra L and L+1 repeat spectrum L-1 with random
//    signs, shifted right by 1 and 2 (-6, -12 dB); spectrum L+2 is normal.
//  - n = 8, frames L..L+7: spectra L..L+4 repeat L-1 at shifts 1..5;
//    spectra L+5..L+11 are zero (seven muted calls: the state is entered
//    after the fifth fading call and left after five calls in which the frame
//    being synthesised is good, the first of which is the call for L+9);
//    spectra L+12..L+16 are the decoded ones at shifts 6, 5, 4, 3, 2; from
//    L+17 on full level.
// In output frames, where two spectra meet, the levels combine: with E the
// energy of an output frame at full level and the two halves each carrying
// about E/2 (uncorrelated when random signs are involved), an output frame
// built from spectra at shifts a (first half) and b (second half) has about
// E (4^-a + 4^-b) / 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/decode_session.h"

namespace {

constexpr const char *kStream = "b_music_stereo_44k";   // stereo, M/S and TNS on, steady music
constexpr int kChannels = 2;
constexpr size_t kFrame = 1024;

std::vector<uint8_t> readStream()
{
    std::ifstream in(std::string(AACD_VECTORS_DIR) + "/" + kStream + ".aac", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

host::DecodeResult decode(const std::vector<uint32_t> &drop)
{
    host::DecodeOptions options;
    options.dropFrames = drop;
    host::DecodeResult r = host::decodeStream(readStream(), options);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.channels, kChannels);
    EXPECT_EQ(r.concealedFrames, drop.size());
    EXPECT_EQ(r.pcm.size(), static_cast<size_t>(r.frames) * kFrame * kChannels);
    return r;
}

// Sum of squares of output frame k over both channels (16-bit units).
double energy(const host::DecodeResult &r, size_t k)
{
    double e = 0;
    for (size_t i = k * kFrame * kChannels; i < (k + 1) * kFrame * kChannels && i < r.pcm.size(); ++i)
        e += static_cast<double>(r.pcm[i]) * r.pcm[i];
    return e;
}

double dB(double ratio) { return 10.0 * std::log10(ratio); }

bool sameFrame(const host::DecodeResult &a, const host::DecodeResult &b, size_t k)
{
    const size_t n = kFrame * kChannels;
    if (a.pcm.size() < (k + 1) * n || b.pcm.size() < (k + 1) * n)
        return false;
    return std::equal(a.pcm.begin() + k * n, a.pcm.begin() + (k + 1) * n, b.pcm.begin() + k * n);
}

bool silentFrame(const host::DecodeResult &r, size_t k)
{
    const size_t n = kFrame * kChannels;
    for (size_t i = k * n; i < (k + 1) * n; ++i)
        if (r.pcm.at(i) != 0)
            return false;
    return true;
}

// Expected level, in dB relative to full level, of an output frame whose two
// halves come from spectra at right shifts a and b.
double modelDb(int a, int b) { return dB((std::pow(4.0, -a) + std::pow(4.0, -b)) / 2.0); }

class ConcealmentStream : public testing::Test {
protected:
    static void SetUpTestSuite() { clean_ = new host::DecodeResult(decode({})); }
    static void TearDownTestSuite() { delete clean_; clean_ = nullptr; }

    // Output frames [from, to) equal the clean decode sample for sample.
    static void expectClean(const host::DecodeResult &r, size_t from, size_t to)
    {
        for (size_t k = from; k < to; ++k)
            EXPECT_TRUE(sameFrame(r, *clean_, k)) << "output frame " << k << " differs from the clean decode";
    }
    static double cleanEnergy(size_t k) { return energy(*clean_, k); }

    static host::DecodeResult *clean_;
};
host::DecodeResult *ConcealmentStream::clean_ = nullptr;

TEST_F(ConcealmentStream, CleanDecodeIsUsable)
{
    ASSERT_GE(clean_->frames, 60u);
    EXPECT_EQ(clean_->badFrames, 0u);
    // The frames the cases below use carry music, not silence.
    for (size_t k = 8; k < 40; ++k)
        EXPECT_GT(cleanEnergy(k), 1e9) << "frame " << k;
}

// Single loss at L: interpolated from both neighbours, no fade.
TEST_F(ConcealmentStream, SingleLossInterpolatedWithoutFade)
{
    constexpr size_t L = 20;
    const host::DecodeResult r = decode({L});
    ASSERT_EQ(r.pcm.size(), clean_->pcm.size());
    expectClean(r, 0, L);

    const double e = energy(r, L);
    const double neighbours = (dB(cleanEnergy(L - 1)) + dB(cleanEnergy(L + 1))) / 2.0;
    std::printf("[ single ] frame %zu: %.1f dB, neighbours' mean %.1f dB, clean %.1f dB; frame %zu: %.1f dB, clean %.1f dB\n",
                L, dB(e), neighbours, dB(cleanEnergy(L)), L + 1, dB(energy(r, L + 1)), dB(cleanEnergy(L + 1)));
    EXPECT_FALSE(sameFrame(r, *clean_, L)) << "the lost frame was decoded after all";
    EXPECT_FALSE(silentFrame(r, L));
    EXPECT_NEAR(dB(e), neighbours, 3.0) << "replacement not at the neighbours' level";
    EXPECT_NEAR(dB(energy(r, L + 1)), dB(cleanEnergy(L + 1)), 3.0) << "no attenuation expected after a single loss";
    expectClean(r, L + 2, r.frames);
}

// Two losses at L, L+1: spectrum L-1 repeated at -6 and -12 dB.
TEST_F(ConcealmentStream, TwoLossesAttenuateBySixAndTwelveDecibels)
{
    constexpr size_t L = 30;
    const host::DecodeResult r = decode({L, L + 1});
    ASSERT_EQ(r.pcm.size(), clean_->pcm.size());
    expectClean(r, 0, L);

    const double full = cleanEnergy(L - 1);       // level of the repeated spectrum
    const double d0 = dB(energy(r, L) / full);     // halves: shift 1, full-level tail of L-1
    const double d1 = dB(energy(r, L + 1) / full); // halves: shifts 2 and 1
    const double d2 = dB(energy(r, L + 2) / cleanEnergy(L + 2)); // decoded L+2, tail at shift 2
    std::printf("[ double ] frames %zu..%zu: %+.1f %+.1f %+.1f dB (model %+.1f %+.1f %+.1f)\n", L, L + 2, d0, d1, d2,
                modelDb(1, 0), modelDb(2, 1), modelDb(0, 2));
    EXPECT_NEAR(d0, modelDb(1, 0), 2.0);
    EXPECT_NEAR(d1, modelDb(2, 1), 2.0);
    EXPECT_NEAR(d0 - d1, 6.0, 2.0) << "second lost frame not 6 dB below the first";
    EXPECT_NEAR(d2, modelDb(0, 2), 2.0);
    expectClean(r, L + 3, r.frames);
}

// Eight losses at L..L+7: five fading frames, seven muted, five fading in.
TEST_F(ConcealmentStream, EightLossesFadeOutMuteAndFadeIn)
{
    constexpr size_t L = 10;
    std::vector<uint32_t> drop;
    for (uint32_t k = L; k < L + 8; ++k)
        drop.push_back(k);
    const host::DecodeResult r = decode(drop);
    ASSERT_EQ(r.pcm.size(), clean_->pcm.size());
    expectClean(r, 0, L);

    // Fade-out: spectra L..L+4 at shifts 1..5; output frame L+j (j >= 1)
    // holds shifts j+1 and j, so each is 6 dB below the one before.
    const double full = cleanEnergy(L - 1);
    std::printf("[ eight  ] fade-out frames %zu..%zu:", L, L + 5);
    for (size_t k = L; k <= L + 5; ++k)
        std::printf(" %+.1f", dB(energy(r, k) / full));
    std::printf(" dB (model %+.1f then -6 dB steps)\n", modelDb(1, 0));
    EXPECT_NEAR(dB(energy(r, L) / full), modelDb(1, 0), 2.0);
    for (size_t j = 1; j <= 4; ++j) {
        const int shift = static_cast<int>(j);
        EXPECT_NEAR(dB(energy(r, L + j) / full), modelDb(shift + 1, shift), 2.0) << "output frame " << L + j;
        EXPECT_NEAR(dB(energy(r, L + j) / energy(r, L + j - 1)), j == 1 ? modelDb(2, 1) - modelDb(1, 0) : -6.0, 1.5)
            << "output frame " << L + j;
    }
    // Frame L+5: muted first half, second half of spectrum L+4 at shift 5.
    EXPECT_FALSE(silentFrame(r, L + 5));
    EXPECT_NEAR(dB(energy(r, L + 5) / full), dB(std::pow(4.0, -5) / 2.0), 3.0);

    // Muted: spectra L+5..L+11 are zero; output frames L+6..L+11 have both
    // halves from zero spectra and are exact zeros.
    for (size_t k = L + 6; k <= L + 11; ++k)
        EXPECT_TRUE(silentFrame(r, k)) << "output frame " << k << " should be silent";

    // Fade-in: spectra L+12..L+16 are the decoded ones at shifts 6..2.
    // Output frame L+12 has only its first half (shift 6); frame L+12+j
    // (j = 1..4) holds shifts 6-j and 7-j, 6 dB above the one before
    // relative to the clean level.
    EXPECT_FALSE(silentFrame(r, L + 12));
    std::printf("[ eight  ] fade-in frames %zu..%zu:", L + 12, L + 17);
    for (size_t k = L + 12; k <= L + 17; ++k)
        std::printf(" %+.1f", dB(energy(r, k) / cleanEnergy(k)));
    std::printf(" dB relative to clean (model %+.1f %+.1f %+.1f %+.1f %+.1f %+.1f)\n", dB(std::pow(4.0, -6) / 2.0),
                modelDb(5, 6), modelDb(4, 5), modelDb(3, 4), modelDb(2, 3), modelDb(0, 2));
    EXPECT_NEAR(dB(energy(r, L + 12) / cleanEnergy(L + 12)), dB(std::pow(4.0, -6) / 2.0), 3.0);
    for (size_t j = 1; j <= 4; ++j) {
        const int a = 6 - static_cast<int>(j);
        const size_t k = L + 12 + j;
        EXPECT_NEAR(dB(energy(r, k) / cleanEnergy(k)), modelDb(a, a + 1), 2.5) << "output frame " << k;
        if (j >= 2) {
            EXPECT_NEAR(dB(energy(r, k) / cleanEnergy(k)) - dB(energy(r, k - 1) / cleanEnergy(k - 1)), 6.0, 2.0)
                << "output frame " << k;
        }
    }
    // Spectrum L+17 is at full level; output frame L+17 still carries the
    // second half of L+16 at shift 2; from L+18 on the output is the clean one.
    EXPECT_FALSE(sameFrame(r, *clean_, L + 17));
    EXPECT_NEAR(dB(energy(r, L + 17) / cleanEnergy(L + 17)), modelDb(0, 2), 2.5);
    expectClean(r, L + 18, r.frames);
}

// Lost frames alternating with good ones: every loss is interpolated, none
// fades, and nothing is muted.
TEST_F(ConcealmentStream, AlternatingLossesNeverFade)
{
    const std::vector<uint32_t> drop = {20, 22, 24, 26};
    const host::DecodeResult r = decode(drop);
    ASSERT_EQ(r.pcm.size(), clean_->pcm.size());
    expectClean(r, 0, 20);
    for (size_t k = 20; k <= 27; ++k) {
        EXPECT_FALSE(silentFrame(r, k));
        EXPECT_NEAR(dB(energy(r, k)), dB(cleanEnergy(k)), 3.0) << "output frame " << k;
    }
    expectClean(r, 28, r.frames);
}

} // namespace
