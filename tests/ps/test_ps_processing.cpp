// SPDX-License-Identifier: BSD-2-Clause
// Parametric-stereo processing against models built from the tables'
// numbers and the defining formulas: the hybrid filterbank against its
// double-precision filters, the mixing matrices against what IID and ICC
// mean and hand-worked values, the decorrelator against the impulse
// response of its transfer function, and applyPs end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ps_test_data.h"
#include "sbr/ps_decoder.h"
#include "sbr/ps_stages.h"
#include "sbr/sbr_kernels.h"
#include "decoder/cpu_paths.h"

using namespace aacd::sbr;
using cd = std::complex<double>;

namespace {

// The plain kernels (tests/checkasm holds the others to them).
const SbrKernelTable &plainKernels() { return *sbrKernelTable(aacd::kPathPlain); }

struct Rows {
    QmfRow re[kPsRows] = {}, im[kPsRows] = {};
    QmfRow rRe[kPsRows] = {}, rIm[kPsRows] = {};
};

// Centre of each processing band in QMF band widths (negative: mirrored halves of QMF band 0).
double centre(int k) {
    static const double hybrid[kPsHybridBands] = {-3 / 8.0, -1 / 8.0, 1 / 8.0, 3 / 8.0, 5 / 8.0,
                                                   7 / 8.0, 5 / 4.0, 7 / 4.0, 9 / 4.0, 11 / 4.0};
    return k < kPsHybridBands ? hybrid[k] : k - kPsHybridBands + kPsHybridQmfBands + 0.5;
}

std::unique_ptr<PsState> freshState() {
    auto s = std::make_unique<PsState>();
    resetPs(*s);
    return s;
}

// Feeds ps_data d to state through the writer.
void sendPs(PsState &s, const pstest::PsData &d) {
    BitWriter w;
    const size_t bits = pstest::writePsData(w, d);
    const auto b = w.bytes();
    ASSERT_TRUE(readPsData(b.data(), 0, static_cast<uint32_t>(bits), s));
}

pstest::PsData params(int iid, int icc, int iidMode = 1) {
    pstest::PsData d;
    d.iidMode = iidMode;
    const int bands = iidMode % 3 == 0 ? 10 : 20;
    d.iid = {std::vector<int>(bands, iid)};
    d.icc = {std::vector<int>(20, icc)};
    return d;
}

} // namespace

TEST(PsHybrid, AnalysisMatchesDoubleFiltersAndSynthesisReconstructs) {
    const auto g8 = pstest::values("ps_hybrid_prototype_8band");
    const auto g2 = pstest::values("ps_hybrid_prototype_2band");
    ASSERT_EQ(g8.size(), 13u);
    ASSERT_EQ(g2.size(), 13u);
    // Double filters per processing band: band 0's eighths q (pairs summed), then halves of bands 1, 2.
    auto eighth = [&](int q, int n) { return g8[n] * std::polar(1.0, 2 * M_PI / 8 * (q + 0.5) * (n - 6)); };
    auto filter = [&](int k, int n) -> cd {
        static const int single[4] = {6, 7, 0, 1};
        if (k < 4) return eighth(single[k], n);
        if (k == 4) return eighth(2, n) + eighth(5, n);
        if (k == 5) return eighth(3, n) + eighth(4, n);
        const cd low = g2[n], high = g2[n] * std::cos(M_PI * (n - 6));
        const bool lowHalf = (k % 2 == 0);
        const bool mirrored = k < 8;  // QMF band 1: the high-pass holds the lower half
        return lowHalf != mirrored ? low : high;
    };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> amp(-(1 << 29), 1 << 29);
    const int frames = 3, total = frames * kQmfSlots + kPsLookahead;
    std::vector<cd> x[3];
    for (auto &b : x)
        for (int t = 0; t < total; ++t) b.push_back(cd(amp(rng), amp(rng)));
    auto s = freshState();
    Rows r;
    double worst = 0, worstSum = 0;
    for (int f = 0; f < frames; ++f) {
        for (int t = 0; t < kPsRows; ++t)
            for (int b = 0; b < 3; ++b) {
                r.re[t][b] = static_cast<int32_t>(x[b][f * kQmfSlots + t].real());
                r.im[t][b] = static_cast<int32_t>(x[b][f * kQmfSlots + t].imag());
            }
        hybridAnalysis(*s, r.re, r.im, plainKernels());
        for (int t = 0; t < kQmfSlots; ++t) {
            const int now = f * kQmfSlots + t;
            for (int k = 0; k < kPsHybridBands; ++k) {
                const int band = k < 6 ? 0 : (k < 8 ? 1 : 2);
                cd y = 0;
                for (int n = 0; n < 13; ++n) {
                    const int at = now + 6 - n;
                    if (at >= 0) y += filter(k, n) * x[band][at];
                }
                if (f == 0 && t < 6) continue;  // history before the first frame is silence, not the model's
                worst = std::max(worst, std::abs(y - cd(s->subRe[k][t], s->subIm[k][t])));
            }
            int32_t subRe[kPsHybridBands], subIm[kPsHybridBands], re[3], im[3];
            for (int k = 0; k < kPsHybridBands; ++k) subRe[k] = s->subRe[k][t], subIm[k] = s->subIm[k][t];
            hybridSynthesis(subRe, subIm, re, im);
            for (int b = 0; b < 3; ++b)
                worstSum = std::max(worstSum, std::abs(cd(re[b], im[b]) - x[b][now]));
        }
    }
    // Rounding of the output (1/2 per component) and of 13 Q31 taps on 2^29-sized inputs.
    EXPECT_LE(worst, 2.0);
    // Synthesis: bands 1 and 2 exact by construction, band 0 the sum of six rounded outputs.
    EXPECT_LE(worstSum, 6.0);
}

TEST(PsHybrid, SubSubbandsSitWhereTheirCentresSay) {
    // A tone at decimated frequency w of QMF band b ends up in one sub-subband. In even QMF bands
    // frequency rises with w in [0, pi]; in odd ones it rises through [-pi, 0].
    struct {
        int band;
        double w;
        int expect;
    } cases[] = {{0, -3 * M_PI / 8, 0}, {0, -M_PI / 8, 1}, {0, M_PI / 8, 2}, {0, 3 * M_PI / 8, 3},
                 {0, 5 * M_PI / 8, 4},  {0, 7 * M_PI / 8, 5}, {1, -3 * M_PI / 4, 6}, {1, -M_PI / 4, 7},
                 {2, M_PI / 4, 8},      {2, 3 * M_PI / 4, 9}};
    for (const auto &c : cases) {
        auto s = freshState();
        Rows r;
        std::vector<double> energy(kPsHybridBands);
        for (int f = 0; f < 2; ++f) {
            for (int t = 0; t < kPsRows; ++t) {
                const cd v = std::polar(1e8, c.w * (f * kQmfSlots + t));
                r.re[t][c.band] = static_cast<int32_t>(v.real());
                r.im[t][c.band] = static_cast<int32_t>(v.imag());
            }
            hybridAnalysis(*s, r.re, r.im, plainKernels());
        }
        double sum = 0;
        for (int t = 0; t < kQmfSlots; ++t)
            for (int k = 0; k < kPsHybridBands; ++k) {
                const double e = std::norm(cd(s->subRe[k][t], s->subIm[k][t]));
                energy[k] += e;
                sum += e;
            }
        EXPECT_GT(energy[c.expect], 0.9 * sum) << "band " << c.band << " w " << c.w;
    }
}

TEST(PsMix, MatricesGiveTheLevelDifferenceAndCoherence) {
    // left = h11 s + h21 d, right = h12 s + h22 d with s, d uncorrelated of unit power: the
    // powers must differ by the IID in dB, total 2, and correlate as the ICC says.
    const auto icc = pstest::values("ps_icc_values");
    ASSERT_EQ(icc.size(), 8u);
    for (int fine = 0; fine < 2; ++fine) {
        const auto iid = pstest::values(fine ? "ps_iid_values_fine" : "ps_iid_values_default");
        const int steps = fine ? 15 : 7;
        ASSERT_EQ(iid.size(), size_t(2 * steps + 1));
        for (int i = -steps; i <= steps; ++i)
            for (int c = 0; c < 8; ++c) {
                PsFrameParams f{};
                f.fineIid = static_cast<uint8_t>(fine);
                std::memset(f.iid[0], i, sizeof(f.iid[0]));
                std::memset(f.icc[0], c, sizeof(f.icc[0]));
                int32_t h[kPsParBands][4];
                envelopeMatrices(f, 0, h);
                const double h11 = h[3][0] / 1073741824.0, h12 = h[3][1] / 1073741824.0;
                const double h21 = h[3][2] / 1073741824.0, h22 = h[3][3] / 1073741824.0;
                const double pl = h11 * h11 + h21 * h21, pr = h12 * h12 + h22 * h22;
                EXPECT_NEAR(pl + pr, 2.0, 1e-7) << fine << " " << i << " " << c;
                EXPECT_NEAR(10 * std::log10(pl / pr), iid[i + steps], 2e-4) << fine << " " << i << " " << c;
                EXPECT_NEAR((h11 * h12 + h21 * h22) / std::sqrt(pl * pr), icc[c], 1e-5) << fine << " " << i << " " << c;
            }
    }
}

TEST(PsMix, StepsBetweenAnyTwoMatricesFitInt32) {
    // The mixing interpolates on int32 steps: from the reset's zero matrix or any matrix either
    // quantisation gives to any other, each entry moves by less than 2^31.
    int64_t lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0};
    for (int fine = 0; fine < 2; ++fine)
        for (int i = fine ? -15 : -7; i <= (fine ? 15 : 7); ++i)
            for (int c = 0; c < 8; ++c) {
                PsFrameParams f{};
                f.fineIid = static_cast<uint8_t>(fine);
                std::memset(f.iid[0], i, sizeof(f.iid[0]));
                std::memset(f.icc[0], c, sizeof(f.icc[0]));
                int32_t h[kPsParBands][4];
                envelopeMatrices(f, 0, h);
                for (int j = 0; j < 4; ++j) lo[j] = std::min<int64_t>(lo[j], h[0][j]), hi[j] = std::max<int64_t>(hi[j], h[0][j]);
            }
    for (int j = 0; j < 4; ++j) EXPECT_LT(hi[j] - lo[j], INT64_C(1) << 31) << j;
}

TEST(PsMix, HandWorkedMatricesAndMixing) {
    struct Case {
        int iid, icc;        // default quantisation indices
        double h[4];         // h11 h12 h21 h22, worked by hand from c = 10^(IID/20), alpha = acos(ICC)/2
    } cases[] = {
        {0, 0, {1, 1, 0, 0}},                                       // 0 dB, coherent: both copies of s
        {0, 5, {0.7071068, 0.7071068, 0.7071068, -0.7071068}},      // 0 dB, ICC 0: alpha = pi/4, beta = 0
        {0, 7, {0, 0, 1, -1}},                                      // 0 dB, ICC -1: alpha = pi/2
        {7, 0, {1.411983, 0.0794016, 0, 0}},                        // +25 dB, coherent: c1 = sqrt(2/(1+c^2))
        {-4, 5, {0.1151133, 1.2983339, 0.4105692, -0.3640203}},     // -10 dB, ICC 0: beta = 0.5120417
    };
    for (const auto &c : cases) {
        PsFrameParams f{};
        std::memset(f.iid[0], c.iid, sizeof(f.iid[0]));
        std::memset(f.icc[0], c.icc, sizeof(f.icc[0]));
        int32_t h[kPsParBands][4];
        envelopeMatrices(f, 0, h);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(h[0][j] / 1073741824.0, c.h[j], 2e-6) << c.iid << " " << c.icc << " " << j;
        // One slot mixed: s = 10^6, d = -4 * 10^5 in every band.
        std::vector<int32_t> sRe(kPsMixLanes, 1000000), sIm(kPsMixLanes, -1000000), dRe(kPsMixLanes, -400000),
            dIm(kPsMixLanes, 400000), lRe(kPsMixLanes), lIm(kPsMixLanes), rRe(kPsMixLanes), rIm(kPsMixLanes);
        PsLaneMatrices lanes;
        laneMatrices(h, h, lanes);
        mixSlot(lanes, 1 << 29, sRe.data(), sIm.data(), dRe.data(), dIm.data(), kPsBands, lRe.data(), lIm.data(),
                rRe.data(), rIm.data(), plainKernels());
        const double l = c.h[0] * 1e6 - c.h[2] * 4e5, r = c.h[1] * 1e6 - c.h[3] * 4e5;
        for (int k = 0; k < kPsBands; k += 7) {
            EXPECT_NEAR(lRe[k], l, 3.0) << k;
            EXPECT_NEAR(lIm[k], -l, 3.0) << k;
            EXPECT_NEAR(rRe[k], r, 3.0) << k;
            EXPECT_NEAR(rIm[k], -r, 3.0) << k;
        }
    }
}

TEST(PsDecorrelate, MatchesTheTransferFunction) {
    // The all-pass bands: z^-2 phi(k) prod_m (Q_m z^-d_m - a_m) / (1 - a_m Q_m z^-d_m), each link's
    // impulse response being -a at 0 and (1 - a^2) a^(j-1) Q^j at j d (the series of the quotient).
    const auto linkQ = pstest::constant("allpass_link_fractional_delays");
    const auto phiQ = pstest::constant("allpass_fractional_delay");
    const auto delays = pstest::constant("allpass_link_delays");
    const auto coeffs = pstest::constant("allpass_link_coefficients");
    const auto slope = pstest::constant("decay_slope");
    ASSERT_EQ(linkQ.size(), 3u);
    ASSERT_EQ(coeffs.size(), 3u);
    constexpr int kLen = 96;
    auto response = [&](int k) {
        const double f = centre(k);
        const double decay = k <= 10 ? 1.0 : std::max(0.0, 1.0 - slope[0] * (k - 10));
        std::vector<cd> h(kLen, 0.0);
        h[2] = std::polar(1.0, -M_PI * phiQ[0] * f);
        for (int m = 0; m < 3; ++m) {
            const double a = coeffs[m] * decay;
            const cd q = std::polar(1.0, -M_PI * linkQ[m] * f);
            const int d = static_cast<int>(delays[m]);
            std::vector<cd> link(kLen, 0.0), out(kLen, 0.0);
            link[0] = -a;
            for (int j = 1; j * d < kLen; ++j) link[j * d] = (1 - a * a) * std::pow(a, j - 1) * std::pow(q, j);
            for (int n = 0; n < kLen; ++n)
                for (int i = 0; i <= n; ++i) out[n] += h[i] * link[n - i];
            h = out;
        }
        return h;
    };
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> amp(-(1 << 27), 1 << 27);
    auto s = freshState();
    const int slots = 3 * kQmfSlots;
    std::vector<std::vector<cd>> in(kPsBands), out(kPsBands);
    std::vector<int32_t> gains(kPsParBands, 1 << 30);
    for (int n = 0; n < slots; ++n) {
        std::vector<int32_t> sRe(kPsBands), sIm(kPsBands), dRe(kPsMixLanes), dIm(kPsMixLanes);
        for (int k = 0; k < kPsBands; ++k) {
            sRe[k] = amp(rng), sIm[k] = amp(rng);
            in[k].push_back(cd(sRe[k], sIm[k]));
        }
        decorrelate(*s, sRe.data(), sIm.data(), gains.data(), kPsBands, dRe.data(), dIm.data(), plainKernels());
        for (int k = 0; k < kPsBands; ++k) out[k].push_back(cd(dRe[k], dIm[k]));
    }
    for (int k = 0; k < kPsBands; ++k) {
        double worst = 0;
        if (k < kPsAllpassBands) {
            const auto h = response(k);
            for (int n = 0; n < slots; ++n) {
                cd y = 0;
                for (int i = 0; i < kLen && i <= n; ++i) y += h[i] * in[k][n - i];
                worst = std::max(worst, std::abs(y - out[k][n]));
            }
            // Rounding in nine multiplies per slot, recirculated through gains below 0.66.
            EXPECT_LE(worst, 24.0) << "band " << k;
        } else {
            const int delay = k < kPsShortDelayBand ? kPsMaxDelay : 1;
            for (int n = 0; n < slots; ++n)
                ASSERT_EQ(out[k][n], n >= delay ? in[k][n - delay] : cd(0)) << "band " << k << " slot " << n;
        }
    }
}

TEST(PsDecorrelate, TransientGainsFollowTheDetector) {
    // Power P, peak max(decay * peak, P), both differences smoothed by 1/4; the gain is
    // P_smooth / (1.5 * diff_smooth) where that is below 1.
    const double decay = pstest::constant("transient_peak_decay")[0];
    const double smooth = pstest::constant("transient_smoothing")[0];
    const double impact = pstest::constant("transient_impact")[0];
    auto s = freshState();
    double peak = 0, pSmooth = 0, dSmooth = 0, worst = 0;
    int attenuated = 0;
    for (int n = 0; n < 96; ++n) {
        // Quiet, then a burst at slot 40, then quiet again.
        const int32_t a = (n >= 40 && n < 44) ? (1 << 28) : (1 << 20);
        std::vector<int32_t> sRe(kPsMixLanes, 0), sIm(kPsMixLanes, 0);
        sRe[12] = a;  // processing band 12: parameter band 10 alone
        int32_t gains[kPsParBands];
        transientGains(*s, sRe.data(), sIm.data(), kPsBands, gains, plainKernels());
        const double p = std::ldexp(double(a) * a, -kPsPowerShift);
        peak = std::max(decay * peak, p);
        pSmooth += smooth * (p - pSmooth);
        dSmooth += smooth * (peak - p - dSmooth);
        const double g = impact * dSmooth > pSmooth ? pSmooth / (impact * dSmooth) : 1.0;
        worst = std::max(worst, std::abs(g - gains[10] / 1073741824.0));
        if (g < 0.5) ++attenuated;
        EXPECT_EQ(gains[3], 1 << 30);  // a silent band keeps its full gain
    }
    EXPECT_LE(worst, 1e-6);
    EXPECT_GT(attenuated, 0);  // the burst's fall must have been attenuated
}

TEST(PsApply, WithoutDataRightIsLeft) {
    auto s = freshState();
    Rows r;
    for (int t = 0; t < kPsRows; ++t)
        for (int k = 0; k < kQmfBands; ++k) r.re[t][k] = t * 1000 + k, r.im[t][k] = -k * 77 - t;
    const Rows in = r;
    applyPs(*s, r.re, r.im, r.rRe, r.rIm, plainKernels());
    for (int t = 0; t < kQmfSlots; ++t)
        for (int k = 0; k < kQmfBands; ++k) {
            ASSERT_EQ(r.re[t][k], in.re[t][k]);
            ASSERT_EQ(r.rRe[t][k], in.re[t][k]);
            ASSERT_EQ(r.rIm[t][k], in.im[t][k]);
        }
}

TEST(PsApply, MonoParametersPassTheSignalThroughWithoutDelay) {
    auto s = freshState();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> amp(-(1 << 28), 1 << 28);
    std::vector<std::vector<int32_t>> sigRe(kQmfBands), sigIm(kQmfBands);
    const int frames = 4;
    for (int k = 0; k < kQmfBands; ++k)
        for (int t = 0; t < frames * kQmfSlots + kPsLookahead; ++t) sigRe[k].push_back(amp(rng)), sigIm[k].push_back(amp(rng));
    for (int f = 0; f < frames; ++f) {
        sendPs(*s, params(0, 0));
        Rows r;
        for (int t = 0; t < kPsRows; ++t)
            for (int k = 0; k < kQmfBands; ++k)
                r.re[t][k] = sigRe[k][f * kQmfSlots + t], r.im[t][k] = sigIm[k][f * kQmfSlots + t];
        applyPs(*s, r.re, r.im, r.rRe, r.rIm, plainKernels());
        if (f == 0) continue;  // the first frame fades in from the reset's zero matrices
        for (int t = 0; t < kQmfSlots; ++t)
            for (int k = 0; k < kQmfBands; ++k) {
                const int32_t want = sigRe[k][f * kQmfSlots + t];
                // Mixing rounds its products at half scale (1 per sub-subband); the hybrid
                // reconstruction as tested above.
                const int tol = k < kPsHybridQmfBands ? 6 + 6 : 1;
                ASSERT_NEAR(r.re[t][k], want, tol) << f << " " << t << " " << k;
                ASSERT_NEAR(r.rRe[t][k], want, tol) << f << " " << t << " " << k;
                ASSERT_NEAR(r.im[t][k], sigIm[k][f * kQmfSlots + t], tol) << f << " " << t << " " << k;
            }
    }
}

TEST(PsApply, MatricesAreInterpolatedAcrossEnvelopes) {
    // Coherent (ICC index 0), so only h11 and h12 act: left = h11 s. From 0 dB, envelope 0 reaches
    // +25 dB at slot 15, envelope 1 -25 dB at slot 31, linearly in between.
    auto s = freshState();
    const double s0 = 1 << 24;
    auto run = [&](Rows &r) {
        for (int t = 0; t < kPsRows; ++t)
            for (int k = 0; k < kQmfBands; ++k) r.re[t][k] = static_cast<int32_t>(s0), r.im[t][k] = 0;
        applyPs(*s, r.re, r.im, r.rRe, r.rIm, plainKernels());
    };
    Rows r;
    sendPs(*s, params(0, 0));
    run(r);
    pstest::PsData d;
    d.frameClass = 1, d.numEnvIdx = 1, d.borders = {15, 31};
    d.iid = {std::vector<int>(20, 7), std::vector<int>(20, -7)};
    d.icc = {std::vector<int>(20, 0), std::vector<int>(20, 0)};
    sendPs(*s, d);
    run(r);
    const double hi = 1.411983, lo = 0.0794016;  // c2 and c1 at 25 dB (see the hand-worked matrices)
    for (int t = 0; t < kQmfSlots; ++t) {
        const double h11 = t <= 15 ? 1 + (hi - 1) * (t + 1) / 16 : hi + (lo - hi) * (t - 15) / 16;
        const double h12 = t <= 15 ? 1 + (lo - 1) * (t + 1) / 16 : lo + (hi - lo) * (t - 15) / 16;
        EXPECT_NEAR(r.re[t][20] / s0, h11, 1e-5) << t;
        EXPECT_NEAR(r.rRe[t][20] / s0, h12, 1e-5) << t;
    }
}

TEST(PsApply, HostileLevelsAndParametersStayDefined) {
    // Full-scale noise with the most extreme fine parameters (+50 dB, ICC -1): every sum saturates
    // instead of overflowing (UBSan watches), and right stays 50 dB below left.
    auto s = freshState();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> amp(INT32_MIN, INT32_MAX);
    double el = 0, er = 0;
    for (int f = 0; f < 6; ++f) {
        sendPs(*s, params(15, 7, 4));
        Rows r;
        for (int t = 0; t < kPsRows; ++t)
            for (int k = 0; k < kQmfBands; ++k) r.re[t][k] = amp(rng), r.im[t][k] = f % 2 ? INT32_MIN : amp(rng);
        applyPs(*s, r.re, r.im, r.rRe, r.rIm, plainKernels());
        if (f == 0) continue;
        for (int t = 0; t < kQmfSlots; ++t)
            for (int k = 0; k < kQmfBands; ++k) {
                el += std::norm(cd(r.re[t][k], r.im[t][k]));
                er += std::norm(cd(r.rRe[t][k], r.rIm[t][k]));
            }
    }
    EXPECT_LT(er, el * 1e-4);
}

TEST(PsApply, SkippingBandsThatNeverCarriedSignalChangesNoBit) {
    // One state processes every band from the start; the other skips those above the highest band
    // its input has reached, which grows from 20 to 45 in the third frame and then to 64.
    auto all = freshState(), skip = freshState();
    all->topBand = kQmfBands;
    std::mt19937 rng(13);
    std::uniform_int_distribution<int32_t> amp(-(1 << 27), 1 << 27);
    for (int f = 0; f < 6; ++f) {
        const int reach = f < 2 ? 20 : (f < 4 ? 45 : kQmfBands);
        pstest::PsData d = params(f % 2 ? 3 : -2, f % 3 + 2);
        sendPs(*all, d);
        sendPs(*skip, d);
        Rows a, b;
        for (int t = 0; t < kPsRows; ++t)
            for (int k = 0; k < reach; ++k) a.re[t][k] = b.re[t][k] = amp(rng), a.im[t][k] = b.im[t][k] = amp(rng);
        applyPs(*all, a.re, a.im, a.rRe, a.rIm, plainKernels());
        applyPs(*skip, b.re, b.im, b.rRe, b.rIm, plainKernels());
        for (int t = 0; t < kQmfSlots; ++t)
            for (int k = 0; k < kQmfBands; ++k) {
                ASSERT_EQ(a.re[t][k], b.re[t][k]) << f << " " << t << " " << k;
                ASSERT_EQ(a.im[t][k], b.im[t][k]) << f << " " << t << " " << k;
                ASSERT_EQ(a.rRe[t][k], b.rRe[t][k]) << f << " " << t << " " << k;
                ASSERT_EQ(a.rIm[t][k], b.rIm[t][k]) << f << " " << t << " " << k;
            }
    }
    EXPECT_EQ(skip->topBand, kQmfBands);
}
