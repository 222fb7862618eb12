// SPDX-License-Identifier: BSD-2-Clause
// The QMF banks against a double-precision model written from the banks'
// defining formulas (direct sums, no fast transform), on every kernel path
// the CPU runs; a round trip through both banks against the delayed input;
// saturation with full-scale and hostile inputs.
//
// The model takes the prototype from the library's Q31 table (c = entry /
// 2^31): the table's values are checked against the SBR tables elsewhere,
// and here only the arithmetic of the banks is under test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "decoder/cpu_paths.h"
#include "sbr/qmf.h"
#include "sbr/qmf_tables.h"
#include "sbr/sbr_kernels.h"

namespace {

using namespace aacd::sbr;

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrameSamples = kQmfSlots * kAnalysisBands;  // 1024 core samples
constexpr int kOutSamples = kQmfSlots * kQmfBands;         // 2048 output samples

double coef(int n) { return kQmfPrototype[n] / 2147483648.0; }

// The analysis bank as the formulas give it: x newest first, X[k] of the
// 24-bit signal (before kQmfShift).
struct AnalysisModel {
    std::vector<double> x = std::vector<double>(320, 0.0);
    void slot(const int32_t *in, double *re, double *im) {
        for (int n = 319; n >= 32; --n) x[n] = x[n - 32];
        for (int n = 0; n < 32; ++n) x[n] = in[31 - n];
        double u[64];
        for (int n = 0; n < 64; ++n) {
            u[n] = 0;
            for (int j = 0; j < 5; ++j) u[n] += x[n + 64 * j] * coef(2 * (n + 64 * j));
        }
        for (int k = 0; k < 32; ++k) {
            re[k] = im[k] = 0;
            for (int n = 0; n < 64; ++n) {
                const double a = kPi * (k + 0.5) * (2 * n - 0.5) / 64;
                re[k] += 2 * u[n] * std::cos(a);
                im[k] += 2 * u[n] * std::sin(a);
            }
        }
    }
};

// The synthesis bank as the formulas give it, at the 24-bit scale.
struct SynthesisModel {
    std::vector<double> v = std::vector<double>(1280, 0.0);
    void slot(const double *re, const double *im, double *out) {
        for (int n = 1279; n >= 128; --n) v[n] = v[n - 128];
        for (int n = 0; n < 128; ++n) {
            double s = 0;
            for (int k = 0; k < 64; ++k) {
                const double a = kPi * (k + 0.5) * (2 * n - 255) / 128;
                s += re[k] * std::cos(a) - im[k] * std::sin(a);
            }
            v[n] = s / 64;
        }
        for (int n = 0; n < 64; ++n) {
            out[n] = 0;
            for (int i = 0; i < 5; ++i)
                out[n] += v[256 * i + n] * coef(128 * i + n) + v[256 * i + 192 + n] * coef(128 * i + 64 + n);
        }
    }
};

std::vector<int32_t> paths() {
    std::vector<int32_t> p;
    for (int32_t path = 0; path < aacd::kPathCount; ++path)
        if (aacd::cpuRunsPath(path) && sbrKernelTable(path)) p.push_back(path);
    return p;
}

struct Frame {
    QmfRow re[kQmfSlots], im[kQmfSlots];
};

// Core signals: white noise over the whole 24-bit range and a sum of sines.
std::vector<int32_t> noise(int frames, uint32_t seed, int32_t amplitude) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-amplitude, amplitude - 1);
    std::vector<int32_t> s(static_cast<size_t>(frames) * kFrameSamples);
    for (auto &v : s) v = d(rng);
    return s;
}

std::vector<int32_t> sines(int frames) {
    std::vector<int32_t> s(static_cast<size_t>(frames) * kFrameSamples);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int32_t>(std::lround(3e6 * std::sin(0.0123 * i) + 2e6 * std::sin(1.37 * i + 0.4) +
                                                1e6 * std::sin(2.9 * i)));
    return s;
}

// Analysis: every band of every slot within kAnalysisBound of the model's
// X / 2^kQmfShift. The error sources: u is rounded to 1/4 LSB (at most 1/8
// LSB each; through the transform's 64 unit factors at most 8 in X / 2, in
// practice a few tenths since they are independent), the pre-twiddle, four
// FFT stages and the post-twiddle each put an error below 1/4 LSB (two
// products taken to their floor, sbr/qmf_cmul.h) on each part of a value,
// which the later stages carry on growing by sqrt(2) each in the root mean
// square, and the output rounds to 1 LSB (1/2). The largest error met on
// these signals is 4.7 LSB (full-scale noise; 2.6 LSB when every product
// was rounded exactly); the bound leaves room for rarer sums of the
// independent terms.
constexpr double kAnalysisBound = 6.0;

TEST(QmfAnalysis, MatchesTheFormulasOnEveryPath) {
    const std::vector<int32_t> signals[] = {noise(3, 1, 1 << 23), sines(3), noise(3, 2, 1 << 10)};
    for (int32_t path : paths()) {
        for (const auto &sig : signals) {
            QmfAnalysisState state;
            resetAnalysis(state);
            AnalysisModel model;
            double worst = 0;
            for (size_t f = 0; f < sig.size() / kFrameSamples; ++f) {
                Frame fr{};
                qmfAnalysis(state, sig.data() + f * kFrameSamples, kQmfSlots, fr.re, fr.im, *sbrKernelTable(path));
                for (int l = 0; l < kQmfSlots; ++l) {
                    double re[32], im[32];
                    model.slot(sig.data() + f * kFrameSamples + 32 * l, re, im);
                    for (int k = 0; k < 32; ++k) {
                        worst = std::max(worst, std::fabs(fr.re[l][k] - re[k] / (1 << kQmfShift)));
                        worst = std::max(worst, std::fabs(fr.im[l][k] - im[k] / (1 << kQmfShift)));
                    }
                }
            }
            EXPECT_LE(worst, kAnalysisBound) << aacd::cpuPathName(path);
        }
    }
}

// Synthesis: the output before rounding within kSynthesisBound of the
// model's (24-bit scale). v is kept at 4 LSB per unit: the pre-twiddle
// puts an error below 1 unit = 4 LSB on each part of a value (two products
// taken to their floor), the FFT stages and the post-twiddle add the same
// again per stage; v's error is then a few LSB (root mean square, about
// 10), and the window's ten products pass it on with the prototype's gain.
// The largest error met on these inputs is 57 LSB (48 LSB when every
// product was rounded exactly; under 1/4 LSB of 16-bit output either way);
// the bound is 1/4 LSB of 16-bit output.
constexpr double kSynthesisBound = 64.0;

TEST(QmfSynthesis, MatchesTheFormulasOnEveryPath) {
    std::mt19937 rng(7);
    for (int32_t path : paths()) {
        for (int32_t amplitude : {1 << 10, 1 << 24, 1 << 28}) {
            std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
            QmfSynthesisState state;
            resetSynthesis(state);
            SynthesisModel model;
            double worst = 0;
            for (int f = 0; f < 3; ++f) {
                Frame fr;
                for (int l = 0; l < kQmfSlots; ++l)
                    for (int k = 0; k < kQmfBands; ++k) {
                        // A quieter upper half, as SBR's high band is.
                        fr.re[l][k] = d(rng) >> (k >= 32 ? 3 : 0);
                        fr.im[l][k] = d(rng) >> (k >= 32 ? 3 : 0);
                    }
                std::vector<int32_t> out(kOutSamples);
                qmfSynthesis(state, fr.re, fr.im, kQmfSlots, out.data(), 1, 24, *sbrKernelTable(path));
                for (int l = 0; l < kQmfSlots; ++l) {
                    double re[64], im[64], y[64];
                    for (int k = 0; k < 64; ++k) {
                        re[k] = fr.re[l][k] * double(1 << kQmfShift);
                        im[k] = fr.im[l][k] * double(1 << kQmfShift);
                    }
                    model.slot(re, im, y);
                    for (int n = 0; n < 64; ++n) {
                        const double limit = (1 << 23) - 1;
                        const double want = std::fmax(-limit - 1, std::fmin(limit, y[n]));
                        worst = std::max(worst, std::fabs(out[64 * l + n] - want));
                    }
                }
            }
            EXPECT_LE(worst, kSynthesisBound) << aacd::cpuPathName(path) << " amplitude " << amplitude;
        }
    }
}

// Analysis then synthesis with bands 32..63 zero, as SBR passes the low band
// on: the output is the input at twice the rate, kQmfRoundTripDelay output
// samples late. Low sines (below a quarter of the core rate, where the banks
// pass the signal without aliasing) come back within the prototype's
// passband gain error and aliasing (1.1e-3 of the amplitude at most at
// these frequencies, from the model) plus the rounding (below 64 LSB); an
// impulse peaks at the delay.
TEST(QmfRoundTrip, GivesTheInputDelayed) {
    const double freqs[] = {0.013, 0.05, 0.11};  // cycles per core sample
    for (int32_t path : paths()) {
        const SbrKernelTable &kt = *sbrKernelTable(path);
        for (double f : freqs) {
            const int frames = 4;
            std::vector<int32_t> in(frames * kFrameSamples), out(frames * kOutSamples);
            const double amp = 4e6;
            for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>(std::lround(amp * std::sin(2 * kPi * f * i)));
            QmfAnalysisState a;
            QmfSynthesisState s;
            resetAnalysis(a);
            resetSynthesis(s);
            for (int fr = 0; fr < frames; ++fr) {
                Frame x{};
                qmfAnalysis(a, in.data() + fr * kFrameSamples, kQmfSlots, x.re, x.im, kt);
                for (int l = 0; l < kQmfSlots; ++l)
                    for (int k = 32; k < 64; ++k) x.re[l][k] = x.im[l][k] = 0;
                qmfSynthesis(s, x.re, x.im, kQmfSlots, out.data() + fr * kOutSamples, 1, 24, kt);
            }
            double worst = 0;
            for (size_t m = 2 * 1024; m < out.size(); ++m) {
                const double want = amp * std::sin(2 * kPi * f * (double(m) - kQmfRoundTripDelay) / 2);
                worst = std::max(worst, std::fabs(out[m] - want));
            }
            EXPECT_LE(worst, 1.5e-3 * amp + 64) << aacd::cpuPathName(path) << " f " << f;
        }
        // An impulse: the largest output sample sits at 2 * 100 + the delay.
        std::vector<int32_t> in(kFrameSamples, 0), out(kOutSamples);
        in[100] = 1 << 22;
        QmfAnalysisState a;
        QmfSynthesisState s;
        resetAnalysis(a);
        resetSynthesis(s);
        Frame x{};
        qmfAnalysis(a, in.data(), kQmfSlots, x.re, x.im, kt);
        qmfSynthesis(s, x.re, x.im, kQmfSlots, out.data(), 1, 24, kt);
        size_t peak = 0;
        for (size_t m = 0; m < out.size(); ++m)
            if (std::abs(out[m]) > std::abs(out[peak])) peak = m;
        EXPECT_EQ(peak, 200u + kQmfRoundTripDelay) << aacd::cpuPathName(path);
    }
}

// Full-scale square waves (and samples beyond 24 bits, which are clamped)
// through both banks at 16 and 24 bits, and hostile synthesis input: the
// extremes of int32 in every band. Nothing may overflow (the sanitizers
// watch), every sample stays in range, and where the model's output lies
// beyond full scale the output is the limit of its sign.
TEST(QmfSaturation, FullScaleAndHostileInputsSaturate) {
    for (int32_t path : paths()) {
        const SbrKernelTable &kt = *sbrKernelTable(path);
        for (int bits : {16, 24}) {
            const int32_t hi = (1 << (bits - 1)) - 1, lo = -hi - 1;
            for (int period : {2, 64, 200}) {
                std::vector<int32_t> in(2 * kFrameSamples), out(2 * kOutSamples);
                for (size_t i = 0; i < in.size(); ++i) in[i] = (i / (period / 2)) % 2 ? INT32_MIN : INT32_MAX;
                QmfAnalysisState a;
                QmfSynthesisState s;
                resetAnalysis(a);
                resetSynthesis(s);
                for (int fr = 0; fr < 2; ++fr) {
                    Frame x{};
                    qmfAnalysis(a, in.data() + fr * kFrameSamples, kQmfSlots, x.re, x.im, kt);
                    // Both halves carry the low band, doubling the level.
                    for (int l = 0; l < kQmfSlots; ++l)
                        for (int k = 32; k < 64; ++k) {
                            x.re[l][k] = x.re[l][63 - k];
                            x.im[l][k] = x.im[l][63 - k];
                        }
                    qmfSynthesis(s, x.re, x.im, kQmfSlots, out.data() + fr * kOutSamples, 1, bits, kt);
                }
                for (int32_t v : out) ASSERT_TRUE(v >= lo && v <= hi) << v;
            }
            const int32_t patterns[][2] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}};
            for (const auto &p : patterns) {
                for (bool alternate : {false, true}) {
                    Frame x;
                    for (int l = 0; l < kQmfSlots; ++l)
                        for (int k = 0; k < kQmfBands; ++k) {
                            const bool flip = alternate && (k + l) % 2;
                            x.re[l][k] = flip ? p[1] : p[0];
                            x.im[l][k] = flip ? p[0] : p[1];
                        }
                    QmfSynthesisState s;
                    resetSynthesis(s);
                    SynthesisModel model;
                    std::vector<int32_t> out(kOutSamples);
                    qmfSynthesis(s, x.re, x.im, kQmfSlots, out.data(), 1, bits, kt);
                    for (int l = 0; l < kQmfSlots; ++l) {
                        double re[64], im[64], y[64];
                        for (int k = 0; k < 64; ++k) {
                            re[k] = x.re[l][k] * double(1 << kQmfShift);
                            im[k] = x.im[l][k] * double(1 << kQmfShift);
                        }
                        model.slot(re, im, y);
                        for (int n = 0; n < 64; ++n) {
                            const int32_t v = out[64 * l + n];
                            ASSERT_TRUE(v >= lo && v <= hi) << v;
                            const double scaled = y[n] / double(1 << (24 - bits));
                            if (scaled > hi + 64.0) {
                                EXPECT_EQ(v, hi);
                            } else if (scaled < lo - 64.0) {
                                EXPECT_EQ(v, lo);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Output through a stride (interleaved channels) and a slot count that is
// not a multiple of the kernels' group of four: the same samples as a
// contiguous whole-frame call.
TEST(QmfBanks, StrideAndPartialGroupsGiveTheSameSamples) {
    const std::vector<int32_t> sig = sines(1);
    for (int32_t path : paths()) {
        const SbrKernelTable &kt = *sbrKernelTable(path);
        QmfAnalysisState a1, a2;
        resetAnalysis(a1);
        resetAnalysis(a2);
        Frame whole{}, parts{};
        qmfAnalysis(a1, sig.data(), kQmfSlots, whole.re, whole.im, kt);
        int done = 0;
        for (int n : {3, 1, 6, 5, 17}) {
            qmfAnalysis(a2, sig.data() + 32 * done, n, parts.re + done, parts.im + done, kt);
            done += n;
        }
        for (int l = 0; l < kQmfSlots; ++l)
            for (int k = 0; k < 32; ++k) {
                ASSERT_EQ(whole.re[l][k], parts.re[l][k]) << l << " " << k;
                ASSERT_EQ(whole.im[l][k], parts.im[l][k]) << l << " " << k;
            }
        QmfSynthesisState s1, s2;
        resetSynthesis(s1);
        resetSynthesis(s2);
        std::vector<int32_t> contiguous(kOutSamples), strided(2 * kOutSamples, 12345);
        qmfSynthesis(s1, whole.re, whole.im, kQmfSlots, contiguous.data(), 1, 16, kt);
        done = 0;
        for (int n : {7, 2, 23}) {
            qmfSynthesis(s2, whole.re + done, whole.im + done, n, strided.data() + 2 * 64 * done + 1, 2, 16, kt);
            done += n;
        }
        for (int m = 0; m < kOutSamples; ++m) {
            ASSERT_EQ(strided[2 * m + 1], contiguous[m]) << m;
            ASSERT_EQ(strided[2 * m], 12345) << m;
        }
    }
}

} // namespace
