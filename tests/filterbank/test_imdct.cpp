// SPDX-License-Identifier: BSD-2-Clause
// The inverse MDCT, windowing, overlap-add and output against the
// double-precision filterbank, and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "filterbank/reference_filterbank.h"

namespace {

// Checks omxACAAC_MDCTInv_S32_S32 in two ways. The accuracy test feeds one channel a run of random
// frames and compares the output with a reference that keeps its own overlap tail, so both sides
// must see the same sequence, shape and previous shape in the same order. The edge tests start
// single calls from a chosen overlap and check exact values for silence, rounding, clamping,
// stride and the regions of short frames. Spectra are copied into 32-byte aligned buffers before
// each call.
struct AlignedDelete {
    // Memory from the aligned operator new[] must be released with the same alignment; the default
    // deleter would call the wrong operator delete[].
    void operator()(int32_t *p) const { ::operator delete[](p, std::align_val_t(32)); }
};
using Aligned = std::unique_ptr<int32_t[], AlignedDelete>;
// Exactly n words on a 32-byte boundary, so that the address sanitizer sees
// any access past the end.
Aligned alignedWords(size_t n) { return Aligned(new (std::align_val_t(32)) int32_t[n]); }

// One channel's state across calls.
struct Channel {
    Aligned coefs = alignedWords(1024);
    // Starts silent, matching the zero prevTail of the reference; each call reads it and leaves
    // the tail for the next frame.
    std::vector<int32_t> overlap = std::vector<int32_t>(1024, 0);
    std::vector<int32_t> out = std::vector<int32_t>(1024, 0);

    // Copies the spectrum in because the transform uses the coefficient array as work space; the
    // caller's x stays intact.
    void run(const std::vector<int32_t> &x, int seq, int shape, int prevShape, int bits) {
        std::copy(x.begin(), x.end(), coefs.get());
        ASSERT_EQ(omxACAAC_MDCTInv_S32_S32(coefs.get(), out.data(), overlap.data(), seq, shape, prevShape, 1, bits,
                                           armACAAC_IMDCT_Tables),
                  0);
    }
};

// Random spectrum at the decoder's scale giving outputs of a few thousand
// 16-bit steps (short windows concentrate less energy per coefficient).
std::vector<int32_t> randomSpectrum(std::mt19937 &rng, int seq) {
    // A long frame scales by 2/2048 and a short window by 2/256, eight times more, but a short
    // window sums 128 coefficients instead of 1024. A quarter of the amplitude therefore keeps
    // both kinds at a similar level, well below clipping.
    const int32_t amp = seq == 2 ? (1 << 22) : (1 << 24);
    std::uniform_int_distribution<int32_t> d(-amp, amp);
    std::vector<int32_t> x(1024);
    for (auto &v : x) v = d(rng);
    return x;
}

const char *seqName(int seq) {
    static const char *names[] = {"ONLY_LONG", "LONG_START", "EIGHT_SHORT", "LONG_STOP"};
    return names[seq];
}

struct AccuracyCase {
    const char *name;
    int bits;
    int shapeMode; // 0 all sine, 1 all KBD, 2 random per frame
};

void PrintTo(const AccuracyCase &c, std::ostream *os) { *os << c.name; }

class ImdctAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

} // namespace

// Frame after frame, through every sequence and its transitions, the output
// equals the standard's windowed and overlapped signal to within one step.
TEST_P(ImdctAccuracy, MatchesReferenceFilterbank) {
    const AccuracyCase c = GetParam();
    // Besides the usual long, start, short, stop order, this has short after short (2, 2) and a
    // stop followed directly by a start (3, 1).
    const int seqs[] = {0, 0, 1, 2, 2, 3, 0, 1, 2, 3, 1, 2, 2, 3, 0};
    std::mt19937 rng(1234 + c.shapeMode + c.bits);
    Channel ch;
    std::vector<double> prevTail(1024, 0.0);
    // The reference is in 16-bit steps, so dividing by 1/256 turns it into 24-bit units: 1.5
    // becomes 384.
    const double step = c.bits == 16 ? 1.0 : 1.0 / 256; // output unit in 16-bit steps
    const double hi = c.bits == 16 ? 32767 : 8388607, lo = c.bits == 16 ? -32768 : -8388608;
    double worst[4] = {0, 0, 0, 0};
    int prevShape = 0;
    for (int f = 0; f < static_cast<int>(std::size(seqs)); ++f) {
        const int seq = seqs[f];
        const int shape = c.shapeMode == 2 ? static_cast<int>(rng() & 1) : c.shapeMode;
        auto x = randomSpectrum(rng, seq);
        std::vector<double> coefs(1024);
        // The integer spectrum carries 5 fractional bits relative to the reference: 1 << 24
        // becomes 524288, which the 2/2048 factor turns into a peak of 512 output steps.
        for (int k = 0; k < 1024; ++k) coefs[k] = x[k] / 32.0;
        auto z = reffb::windowedFrame(coefs, seq, shape, prevShape);
        ch.run(x, seq, shape, prevShape, c.bits);
        for (int n = 0; n < 1024; ++n) {
            // The reference is clamped like the output but not rounded, so rounding to an integer
            // alone accounts for up to half a step of error.
            const double want = std::clamp((z[n] + prevTail[n]) / step, lo, hi);
            const double err = std::abs(ch.out[n] - want);
            worst[seq] = std::max(worst[seq], err);
            ASSERT_LE(err, c.bits == 16 ? 1.0 : 2.0)
                << "frame " << f << " " << seqName(seq) << " shape " << shape << "/" << prevShape << " n " << n;
        }
        // The second half of this frame is added to the first half of the next, so it may replace
        // the old tail only after the comparison.
        for (int n = 0; n < 1024; ++n) prevTail[n] = z[1024 + n];
        prevShape = shape;
    }
    for (int s = 0; s < 4; ++s)
        std::printf("    %s %d-bit shapes %d: max error %.3f output steps\n", seqName(s), c.bits, c.shapeMode, worst[s]);
}

INSTANTIATE_TEST_SUITE_P(SequencesAndShapes, ImdctAccuracy,
                         ::testing::Values(AccuracyCase{"sine16", 16, 0}, AccuracyCase{"kbd16", 16, 1},
                                           AccuracyCase{"mixed16", 16, 2}, AccuracyCase{"mixed24", 24, 2},
                                           AccuracyCase{"kbd24", 24, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

struct Frame {
    std::vector<int32_t> out, overlap;
};

// One call with the given spectrum and overlap; out has stride 1.
Frame runOnce(const std::vector<int32_t> &x, const std::vector<int32_t> &overlap, int seq, int shape, int prevShape,
              int bits) {
    Aligned coefs = alignedWords(1024);
    std::copy(x.begin(), x.end(), coefs.get());
    // The fill pattern makes an output word that the call leaves unwritten show up in comparisons.
    // The overlap is a copy, so callers can reuse theirs.
    Frame f{std::vector<int32_t>(1024, 0x5a5a5a5a), overlap};
    omxACAAC_MDCTInv_S32_S32(coefs.get(), f.out.data(), f.overlap.data(), seq, shape, prevShape, 1, bits,
                             armACAAC_IMDCT_Tables);
    return f;
}

struct SeqShape {
    int seq, shape, prevShape;
};
std::vector<SeqShape> allSeqShapes() {
    std::vector<SeqShape> v;
    for (int seq = 0; seq < 4; ++seq)
        for (int s = 0; s < 2; ++s)
            for (int ps = 0; ps < 2; ++ps) v.push_back({seq, s, ps});
    return v;
}

} // namespace

TEST(ImdctEdges, SilenceStaysSilent) {
    const std::vector<int32_t> zero(1024, 0);
    for (auto c : allSeqShapes())
        for (int bits : {16, 24}) {
            auto f = runOnce(zero, zero, c.seq, c.shape, c.prevShape, bits);
            EXPECT_EQ(f.out, zero) << seqName(c.seq) << " " << c.shape << c.prevShape << " " << bits;
            EXPECT_EQ(f.overlap, zero) << seqName(c.seq) << " " << c.shape << c.prevShape << " " << bits;
        }
}

// 16383 is half a 16-bit step minus one unit: the halving add rounds it up to
// one step, the single shift by 15 of the outer short-frame ranges does not.
TEST(ImdctEdges, OverlapRoundingDependsOnRange) {
    // One 16-bit step is 32768 overlap units. The single shift gives (16383 + 16384) >> 15 = 0;
    // halving first gives 8192, and (8192 + 8192) >> 14 = 1.
    const std::vector<int32_t> zero(1024, 0), ov(1024, 16383);
    for (auto c : allSeqShapes()) {
        auto f16 = runOnce(zero, ov, c.seq, c.shape, c.prevShape, 16);
        auto f24 = runOnce(zero, ov, c.seq, c.shape, c.prevShape, 24);
        for (int p = 0; p < 1024; ++p) {
            const int want16 = (c.seq != 2 || (p >= 448 && p < 576)) ? 1 : 0;
            ASSERT_EQ(f16.out[p], want16) << seqName(c.seq) << " p " << p;
            // A 24-bit step is 128 overlap units, and 16383 / 128 = 127.99 rounds to 128 in either
            // range.
            ASSERT_EQ(f24.out[p], 128) << seqName(c.seq) << " p " << p;
        }
    }
}

TEST(ImdctEdges, ExtremeOverlapClamps) {
    const std::vector<int32_t> zero(1024, 0);
    // INT32_MAX is about 65536 steps at 16 bits and 2^24 at 24 bits, twice full scale in both.
    for (int seq = 0; seq < 4; ++seq)
        for (auto [ovv, want16, want24] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                 {INT32_MAX, 32767, 8388607}, {INT32_MIN, -32768, -8388608}}) {
            const std::vector<int32_t> ov(1024, ovv);
            auto f16 = runOnce(zero, ov, seq, 0, 1, 16);
            auto f24 = runOnce(zero, ov, seq, 0, 1, 24);
            EXPECT_EQ(f16.out, std::vector<int32_t>(1024, want16)) << seqName(seq) << " " << ovv;
            EXPECT_EQ(f24.out, std::vector<int32_t>(1024, want24)) << seqName(seq) << " " << ovv;
        }
    // A loud spectrum clamps too instead of wrapping.
    std::vector<int32_t> loud(1024, 0);
    // The peak is 2^31 / 32 * 2 / 2048 = 65536. The lowest cosine falls to about -0.707 at the end
    // of the first half, where the window is near 1, so only the negative side reaches the clamp.
    loud[0] = INT32_MAX; // about twice full scale
    auto f = runOnce(loud, zero, 0, 0, 0, 16);
    EXPECT_EQ(*std::min_element(f.out.begin(), f.out.end()), -32768);
    loud[0] = -INT32_MAX;
    f = runOnce(loud, zero, 0, 0, 0, 16);
    EXPECT_EQ(*std::max_element(f.out.begin(), f.out.end()), 32767);
}

TEST(ImdctEdges, StrideWritesOnlyItsOwnWords) {
    std::mt19937 rng(5);
    for (int seq = 0; seq < 4; ++seq) {
        auto x = randomSpectrum(rng, seq);
        std::vector<int32_t> ov(1024);
        for (auto &v : ov) v = static_cast<int32_t>(rng()) >> 3;
        auto ref = runOnce(x, ov, seq, 1, 0, 16);

        const int stride = 6;
        Aligned coefs = alignedWords(1024);
        std::copy(x.begin(), x.end(), coefs.get());
        // The last sample lands on word 1023 * 6 = 6138, so 6139 words suffice; padding to 6144
        // would hide a write past the last sample.
        const size_t words = 1023 * stride + 1; // exactly what the call may touch
        auto out = std::make_unique<int32_t[]>(words);
        std::fill(out.get(), out.get() + words, 0x7e7e7e7e);
        std::vector<int32_t> ov2 = ov;
        omxACAAC_MDCTInv_S32_S32(coefs.get(), out.get(), ov2.data(), seq, 1, 0, stride, 16, armACAAC_IMDCT_Tables);
        for (size_t i = 0; i < words; ++i) {
            if (i % stride == 0) ASSERT_EQ(out[i], ref.out[i / stride]) << seqName(seq) << " word " << i;
            else ASSERT_EQ(out[i], 0x7e7e7e7e) << seqName(seq) << " word " << i;
        }
        // The stride applies to the output only; the overlap stays contiguous.
        EXPECT_EQ(ov2, ref.overlap);
    }
}

TEST(ImdctEdges, ShortFrameRegions) {
    std::mt19937 rng(6);
    std::vector<int32_t> ov(1024);
    for (auto &v : ov) v = static_cast<int32_t>(rng()) >> 4;
    for (int shape = 0; shape < 2; ++shape) {
        // Two different spectra share one overlap, so output that agrees between them cannot
        // depend on the spectrum.
        auto a = runOnce(randomSpectrum(rng, 2), ov, 2, shape, 1 - shape, 16);
        auto b = runOnce(randomSpectrum(rng, 2), ov, 2, shape, 1 - shape, 16);
        // The first short window starts at 448, so the samples before it are the old overlap,
        // rounded and scaled. The 64-bit sum keeps the rounding constant from overflowing.
        for (int p = 0; p < 448; ++p) {
            ASSERT_EQ(a.out[p], b.out[p]) << p;
            ASSERT_EQ(a.out[p], std::clamp<int64_t>((static_cast<int64_t>(ov[p]) + (1 << 14)) >> 15, -32768, 32767)) << p;
        }
        // Guards against a trivial pass: from 448 on the spectra must make a difference.
        EXPECT_NE(std::vector<int32_t>(a.out.begin() + 448, a.out.end()), std::vector<int32_t>(b.out.begin() + 448, b.out.end()));
        // The eighth short window ends at 448 + 7 * 128 + 256 = 1600, which is 576 in the second
        // half.
        for (int p = 576; p < 1024; ++p) {
            ASSERT_EQ(a.overlap[p], 0) << p;
            ASSERT_EQ(b.overlap[p], 0) << p;
        }
    }
    // A LONG_START frame leaves zeros from 576 on as well.
    auto s = runOnce(randomSpectrum(rng, 1), ov, 1, 1, 0, 16);
    for (int p = 576; p < 1024; ++p) ASSERT_EQ(s.overlap[p], 0) << p;
    // The last sample under the falling short slope is small but not zero, which pins the start of
    // the zeros to exactly 576.
    EXPECT_NE(s.overlap[575], 0);
}
