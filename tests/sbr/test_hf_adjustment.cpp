// SPDX-License-Identifier: BSD-2-Clause
// HF adjustment against a double-precision model written from the decoding
// formulas (energies, gains with the limiter and the boost as square roots of
// ratios, smoothing over the last slots, noise and sinusoids), on synthetic
// high bands; dequantisation against its formulas; hostile values saturate.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "decoder/cpu_paths.h"
#include "sbr/hf_adjustment.h"
#include "sbr/hf_generation.h"

namespace {

using namespace aacd::sbr;

const SbrKernelTable &plainKernels() { return *sbrKernelTable(aacd::kPathPlain); }
using cd = std::complex<double>;

// The 32-bit mantissa fits a double exactly, so the conversion adds no error of its own to a
// comparison.
double toDouble(Pf a) { return std::ldexp(static_cast<double>(a.m), a.e); }
// Energies carry this factor; amplitudes carry its square root, see scaleAmp in the model.
const double kScale = std::ldexp(1.0, kEnergyScaleLog2);  // our energies / the standard's

TEST(SbrDequantise, EnvelopeAndNoiseFollowTheirFormulas) {
    SbrFreqTables t{};
    // Index 0 is the low resolution and index 1 the high one: the single-channel cases set freqRes
    // 1 and read six bands, the coupled ones set freqRes 0.
    t.numBands[0] = 3, t.numBands[1] = 6, t.numNoise = 2;
    SbrFrame f{};
    f.numChannels = 1;
    // The envelope stands for 64 * 2^(env / a) with a = 1 for ampRes 1 and a = 2 for ampRes 0; {0,
    // 33, 6} gives 64 * 2^16.5 in band 0 and a noise ratio of 2^0 = 1.
    struct Case { int ampRes, env, noise; } cases[] = {{1, 0, 0}, {1, 17, 30}, {0, 33, 6}, {0, -3, 3}, {0, 120, -5}};
    for (const Case &c : cases) {
        SbrGrid &g = f.ch[0].grid;
        g.ampRes = static_cast<uint8_t>(c.ampRes), g.numEnvelopes = 1, g.numNoiseEnvelopes = 1, g.freqRes[0] = 1;
        // Consecutive values make the exponent alternate between whole and half powers of two when
        // ampRes is 0.
        for (int i = 0; i < 6; ++i) f.ch[0].envelope[0][i] = static_cast<int16_t>(c.env + i);
        f.ch[0].noise[0][0] = f.ch[0].noise[0][1] = static_cast<int16_t>(c.noise);
        DequantisedFrame d;
        dequantiseFrame(f, 0, t, d);
        const double a = c.ampRes ? 1 : 2;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(toDouble(d.envelope[0][i]) / (64 * std::pow(2.0, (c.env + i) / a) * kScale), 1.0, 1e-8);
        EXPECT_NEAR(toDouble(d.noise[0][1]) / std::pow(2.0, 6 - c.noise), 1.0, 1e-8);
    }
    // Coupling: level and balance to left and right.
    f.numChannels = 2, f.coupling = 1;
    for (int ampRes = 0; ampRes < 2; ++ampRes) {
        // The envelope balance is centred at 12 for ampRes 1 and at 24 for ampRes 0, but the noise
        // balance at 12 for both, so the sweep covers both sides of the noise centre in either
        // mode.
        for (int bal = 0; bal <= 24; bal += 3) {
            for (int ch = 0; ch < 2; ++ch) {
                SbrGrid &g = f.ch[ch].grid;
                g.ampRes = static_cast<uint8_t>(ampRes), g.numEnvelopes = 1, g.numNoiseEnvelopes = 1, g.freqRes[0] = 0;
            }
            f.ch[0].envelope[0][0] = 40, f.ch[1].envelope[0][0] = static_cast<int16_t>(bal);
            f.ch[0].noise[0][0] = 4, f.ch[1].noise[0][0] = static_cast<int16_t>(bal);
            const double a = ampRes ? 1 : 2, pan = ampRes ? 12 : 24;
            for (int ch = 0; ch < 2; ++ch) {
                DequantisedFrame d;
                dequantiseFrame(f, ch, t, d);
                // The ratio for one channel is the reciprocal of the other's, so the two shares 1
                // / (1 + r) add up to one. With ampRes 1 and bal 12, r is 1 and each side gets 64
                // * 2^41 / 2 = 64 * 2^40; with bal 0 the left gets only 1/4097 of the sum.
                const double r = std::pow(2.0, (ch == 0 ? pan - bal : bal - pan) / a);
                const double e = 64 * std::pow(2.0, 40 / a + 1) / (1 + r) * kScale;
                const double rq = std::pow(2.0, ch == 0 ? 12 - bal : bal - 12);
                EXPECT_NEAR(toDouble(d.envelope[0][0]) / e, 1.0, 1e-8) << ampRes << " " << bal << " " << ch;
                EXPECT_NEAR(toDouble(d.noise[0][0]) / (std::pow(2.0, 6 - 4 + 1) / (1 + rq)), 1.0, 1e-8);
            }
        }
    }
}

// Zero-filled QMF samples, real and imaginary parts apart, stored row after row so that they can
// be passed as arrays of QmfRow. Copying a Buffer copies its samples, which the comparison with
// the model relies on.
struct Buffer {
    std::vector<int32_t> re = std::vector<int32_t>(kBufferRows * kQmfBands, 0);
    std::vector<int32_t> im = std::vector<int32_t>(kBufferRows * kQmfBands, 0);
    QmfRow *r() { return reinterpret_cast<QmfRow *>(re.data()); }
    QmfRow *i() { return reinterpret_cast<QmfRow *>(im.data()); }
    cd at(int row, int k) { return cd(r()[row][k], i()[row][k]); }
};

// Tables of a small SBR range: kx 24, k2 40; high resolution bands of 2,
// low of 4, noise bands of 8, limiter bands of 5 and 11.
SbrFreqTables smallTables() {
    SbrFreqTables t{};
    t.kx = 24, t.k2 = 40, t.m = 16;
    t.numBands[1] = 8;
    for (int i = 0; i <= 8; ++i) t.bands[1][i] = static_cast<uint8_t>(24 + 2 * i);
    t.numBands[0] = 4;
    for (int i = 0; i <= 4; ++i) t.bands[0][i] = static_cast<uint8_t>(24 + 4 * i);
    t.numNoise = 2, t.noise[0] = 24, t.noise[1] = 32, t.noise[2] = 40;
    // The limiter edge at 29 lies inside a band of both resolutions (28 to 30 and 28 to 32), so
    // limiter sums have to be taken per subband and not per envelope band.
    t.numLimiter = 2, t.limiter[0] = 24, t.limiter[1] = 29, t.limiter[2] = 40;
    return t;
}

// The model: one channel's adjustment state and the formulas, in double.
struct Model {
    std::vector<std::vector<double>> gHist, qHist;  // per slot, per band m; back() newest
    // Both indices run on across envelopes and frames; one Model must therefore see the frames of
    // a channel in order.
    int noiseIndex = 0, sineIndex = 0;
    std::vector<int> sinePrev = std::vector<int>(64, 0);
    bool prevTransientAtEnd = false;

    // Adjusts b in place. Each envelope goes through the same steps: spread the side information
    // over the subbands, measure the energy present, derive gains, limit and boost them, then
    // rewrite the rows.
    void run(Buffer &b, const SbrFreqTables &t, const SbrHeader &h, const SbrChannelFrame &ch, const DequantisedFrame &v,
             const int32_t (*noise)[2]) {
        const SbrGrid &g = ch.grid;
        const int M = t.m, kx = t.kx;
        const double limGain[4] = {0.70795, 1.0, 1.41254, 1e10};
        // The weights add up to 1, so a gain that stays constant passes through the smoothing
        // unchanged; hs[0] belongs to the newest slot.
        const double hs[5] = {0.33333333333333, 0.30150283239582, 0.21816949906249, 0.11516383427084, 0.03183050093751};
        // Declared outside the envelope loop because the flags of the last envelope are saved to
        // sinePrev at the end.
        std::vector<int> sIdx(M, 0);
        for (int l = 0; l < g.numEnvelopes; ++l) {
            const int res = g.freqRes[l];
            // Borders count time slots of two rows each, and the adjusted region starts at row 2:
            // borders 0 to 16 cover rows 2 to 33.
            const int r0 = 2 * g.borders[l] + 2, r1 = 2 * g.borders[l + 1] + 2;
            // A transient index equal to the number of envelopes matches none in its own frame; it
            // makes envelope 0 of the next frame the transient one.
            const bool trans = l == g.transientEnvelope || (l == 0 && prevTransientAtEnd);
            // Picks the last noise envelope that starts no later than this envelope does.
            int qe = 0;
            while (qe + 1 < g.numNoiseEnvelopes && g.borders[l] >= g.noiseBorders[qe + 1]) ++qe;
            std::vector<double> eo(M), q(M), ec(M), sm(M, 0), gain(M), qm(M), smv(M);
            std::vector<int> sMapped(M, 0);
            std::fill(sIdx.begin(), sIdx.end(), 0);
            for (int j = 0; j < t.numBands[1]; ++j) {
                // A sinusoid sits in the middle subband of its high resolution band, whatever the
                // envelope's resolution: band 1 spans 26 to 28, so it lands on subband 27, m = 3.
                const int m = (t.bands[1][j] + t.bands[1][j + 1]) / 2 - kx;
                // Before the transient envelope only a sinusoid already sounding at the end of the
                // previous frame goes on; new ones start at the transient. An index of -1 lets
                // them start at envelope 0.
                if (ch.addHarmonicFlag && ch.addHarmonic[j] && (l >= g.transientEnvelope || sinePrev[m])) sIdx[m] = 1;
            }
            for (int i = 0; i < t.numBands[res]; ++i) {
                int any = 0;
                // One sinusoid marks the whole envelope band, since the gain formula changes for
                // all the subbands that share its energy.
                for (int k = t.bands[res][i]; k < t.bands[res][i + 1]; ++k) any |= sIdx[k - kx];
                for (int k = t.bands[res][i]; k < t.bands[res][i + 1]; ++k) {
                    eo[k - kx] = toDouble(v.envelope[l][i]) / kScale;  // back to the standard's scale
                    sMapped[k - kx] = any;
                }
            }
            for (int m = 0; m < M; ++m) q[m] = toDouble(v.noise[qe][m + kx < t.noise[1] ? 0 : 1]);
            for (int m = 0; m < M; ++m) {
                double s = 0;
                // The energy must be measured before the loop below overwrites these same rows.
                for (int r = r0; r < r1; ++r) s += std::norm(b.at(r, m + kx));
                ec[m] = s / (r1 - r0) / kScale;
            }
            // Without interpolation every subband of an envelope band uses the band's mean energy,
            // and so the differences between its subbands survive the gain.
            if (!h.interpolFreq) {
                for (int i = 0; i < t.numBands[res]; ++i) {
                    double s = 0;
                    for (int k = t.bands[res][i]; k < t.bands[res][i + 1]; ++k) s += ec[k - kx];
                    for (int k = t.bands[res][i]; k < t.bands[res][i + 1]; ++k) ec[k - kx] = s / (t.bands[res][i + 1] - t.bands[res][i]);
                }
            }
            // Transient envelopes get no noise, so delta 0 keeps the gain from giving up energy to
            // it.
            const double delta = trans ? 0 : 1;
            for (int m = 0; m < M; ++m) {
                // The target energy is split by the noise ratio q: noise takes q / (1 + q) and a
                // sinusoid 1 / (1 + q). With q = 1 each gets half. In a band with a sinusoid the
                // patched signal is scaled to the noise share instead; the 1 added to ec keeps the
                // division finite on silence.
                qm[m] = std::sqrt(eo[m] * q[m] / (1 + q[m]));
                smv[m] = std::sqrt(eo[m] * sIdx[m] / (1 + q[m]));
                gain[m] = sMapped[m] ? std::sqrt(eo[m] / (1 + ec[m]) * q[m] / (1 + q[m]))
                                     : std::sqrt(eo[m] / ((1 + ec[m]) * (1 + q[m] * delta)));
            }
            for (int li = 0; li < t.numLimiter; ++li) {
                const int m0 = t.limiter[li] - kx, m1 = t.limiter[li + 1] - kx;
                double so = 0, sc = 0;
                for (int m = m0; m < m1; ++m) so += eo[m], sc += ec[m];
                // The small constants keep the ratio finite for an empty limiter band, and the cap
                // of 1e5 holds even with the limiter setting 3, whose factor is 1e10.
                const double gmax = std::min(limGain[h.limiterGains] * std::sqrt((1e-12 + so) / (1e-12 + sc)), 1e5);
                double den = 0;
                for (int m = m0; m < m1; ++m) {
                    // Noise shrinks by the same factor as the gain: a gain of 4 held to 1 quarters
                    // the noise. This has to come before gain[m] is overwritten.
                    qm[m] = std::min(qm[m], qm[m] * gmax / gain[m]);
                    gain[m] = std::min(gain[m], gmax);
                    // Sums the energy that will really be produced, so noise counts only where the
                    // output loop adds it: outside transients and away from a sinusoid.
                    den += ec[m] * gain[m] * gain[m] + smv[m] * smv[m] + (!trans && smv[m] == 0 ? qm[m] * qm[m] : 0);
                }
                // Makes up for energy lost to the limiter, by at most 1.585 in amplitude, about
                // 2.51 in energy.
                const double boost = std::min(std::sqrt((1e-12 + so) / (1e-12 + den)), 1.584893192);
                for (int m = m0; m < m1; ++m) gain[m] *= boost, qm[m] *= boost, smv[m] *= boost;
            }
            // Four copies of the first gains, plus the one pushed for each row, give the five-tap
            // smoothing enough history from the first row on.
            if (gHist.empty()) {
                for (int j = 0; j < 4; ++j) gHist.push_back(gain), qHist.push_back(qm);
            }
            const double scaleAmp = std::sqrt(kScale);
            for (int r = r0; r < r1; ++r) {
                // Pushed even when smoothing is off for this envelope, as a later smoothed one
                // reads back across the border.
                gHist.push_back(gain);
                qHist.push_back(qm);
                for (int m = 0; m < M; ++m) {
                    const int k = m + kx;
                    double gf = gain[m], qf = qm[m];
                    // Smoothing mode 0 means smoothing is on. Sinusoid levels are not smoothed.
                    if (!h.smoothingMode && !trans) {
                        gf = qf = 0;
                        for (int j = 0; j <= 4; ++j) {
                            gf += hs[j] * gHist[gHist.size() - 1 - j][m];
                            qf += hs[j] * qHist[qHist.size() - 1 - j][m];
                        }
                    }
                    cd y = b.at(r, k) * gf;
                    if (smv[m] != 0) {
                        // Successive rows turn the sinusoid by a quarter period, and odd subbands
                        // turn the opposite way.
                        const double s = smv[m] * scaleAmp, sign = ((m + kx) & 1) ? -1 : 1;
                        const cd ph[4] = {cd(1, 0), cd(0, sign), cd(-1, 0), cd(0, -sign)};
                        y += s * ph[sineIndex];
                    } else if (!trans) {
                        // The table has 512 complex entries. The start moves on by M per row even
                        // where no noise is added: with M = 16 the first row begins at entry 1,
                        // the next at 17.
                        const int idx = (noiseIndex + m + 1) & 511;
                        y += qf * scaleAmp * cd(std::ldexp(noise[idx][0], -31), std::ldexp(noise[idx][1], -31));
                    }
                    // Clamped while still a double, so that the conversion to 32 bits stays in
                    // range.
                    b.r()[r][k] = static_cast<int32_t>(std::lround(std::max(-2147483648.0, std::min(2147483647.0, y.real()))));
                    b.i()[r][k] = static_cast<int32_t>(std::lround(std::max(-2147483648.0, std::min(2147483647.0, y.imag()))));
                }
                noiseIndex = (noiseIndex + M) & 511;
                sineIndex = (sineIndex + 1) & 3;
            }
        }
        for (int m = 0; m < M; ++m) sinePrev[m] = sIdx[m];
        prevTransientAtEnd = g.transientEnvelope == g.numEnvelopes;
    }
};

// One parameter set of the comparison; a transient of -1 means that no envelope has one.
struct AdjCase {
    const char *name;
    uint8_t interpolFreq, smoothingMode, limiterGains;
    int numEnvelopes;
    int8_t transient;
    int envBase;     // envelope values around this (3 dB steps)
    int noiseBase;   // noise floor values
    bool sines;
};

class SbrAdjustment : public ::testing::TestWithParam<AdjCase> {};

// Three frames run through the same state and the same Model, so the gain history, noise position,
// sinusoid phase and transient flag carried between frames are compared too.
TEST_P(SbrAdjustment, MatchesTheDoubleModel) {
    const AdjCase &c = GetParam();
    const SbrFreqTables t = smallTables();
    SbrHeader h{};
    h.interpolFreq = c.interpolFreq, h.smoothingMode = c.smoothingMode, h.limiterGains = c.limiterGains;
    std::mt19937 rng(99);
    std::vector<int32_t> noiseTable(1024);
    for (int32_t &n : noiseTable) n = static_cast<int32_t>(rng()) ;
    const auto *noise = reinterpret_cast<const int32_t (*)[2]>(noiseTable.data());
    HfAdjState state;
    resetHfAdj(state);
    Model model;
    for (int frame = 0; frame < 3; ++frame) {
        SbrChannelFrame ch{};
        SbrGrid &g = ch.grid;
        g.numEnvelopes = static_cast<uint8_t>(c.numEnvelopes), g.ampRes = 1;
        g.numNoiseEnvelopes = c.numEnvelopes > 1 ? 2 : 1;
        for (int l = 0; l <= c.numEnvelopes; ++l) g.borders[l] = static_cast<uint8_t>(16 * l / c.numEnvelopes);
        g.noiseBorders[0] = 0, g.noiseBorders[1] = g.numNoiseEnvelopes > 1 ? g.borders[1] : 16, g.noiseBorders[2] = 16;
        // The resolution alternates with the envelope and the frame, so each envelope position
        // meets both band layouts.
        for (int l = 0; l < c.numEnvelopes; ++l) g.freqRes[l] = static_cast<uint8_t>((l + frame) & 1);
        g.transientEnvelope = c.transient;
        ch.addHarmonicFlag = c.sines;
        ch.addHarmonic[1] = ch.addHarmonic[5] = c.sines;
        DequantisedFrame v;
        // Values are written straight in dequantised form, 64 * 2^n in our energy scale, so that
        // this test does not depend on dequantiseFrame. All eight bands are filled although low
        // resolution reads four.
        for (int l = 0; l < c.numEnvelopes; ++l)
            for (int i = 0; i < 8; ++i) v.envelope[l][i] = pfScale2(pfPow2(c.envBase + static_cast<int>(rng() % 9)), 6 + kEnergyScaleLog2);
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 2; ++i) v.noise[l][i] = pfPow2(6 - c.noiseBase - static_cast<int>(rng() % 5));
        Buffer b;
        // A generated band with levels varying by band and slot (40 dB range).
        for (int r = 0; r < kBufferRows; ++r)
            for (int k = t.kx; k < t.k2; ++k) {
                // The deviation runs from 2^8 to 2^21, far enough below full scale that the casts
                // stay in range.
                const double amp = std::ldexp(1.0, 8 + (k * 7 + r) % 14);
                std::normal_distribution<double> nd(0.0, amp);
                b.r()[r][k] = static_cast<int32_t>(nd(rng)), b.i()[r][k] = static_cast<int32_t>(nd(rng));
            }
        // The copy has to be taken before adjustHighBand changes b in place.
        Buffer want = b;
        adjustHighBand(b.r(), b.i(), t, h, ch, v, noise, state, plainKernels());
        model.run(want, t, h, ch, v, noise);
        // Tolerance: the model's exact value against 30-bit gains and one rounding: 1e-6 relative plus 2.
        for (int r = 2; r < 34; ++r)
            for (int k = t.kx; k < t.k2; ++k) {
                const cd got = b.at(r, k), exp = want.at(r, k);
                ASSERT_LE(std::abs(got - exp), 2.0 + 1e-6 * std::abs(exp)) << c.name << " frame " << frame << " row " << r << " k " << k << " " << got << " " << exp;
            }
    }
}

const AdjCase kAdjCases[] = {
    {"plain", 1, 1, 2, 1, -1, 10, 8, false},
    {"interpolOff", 0, 1, 2, 2, -1, 12, 8, false},
    {"smoothing", 1, 0, 2, 2, -1, 10, 4, false},
    {"smoothingTransient", 1, 0, 1, 4, 1, 10, 4, false},
    {"transientAtEnd", 1, 0, 2, 2, 2, 14, 2, false},
    {"limiterLow", 0, 0, 0, 2, -1, 20, 10, false},
    {"noLimiter", 1, 1, 3, 1, -1, 24, 0, false},
    {"sines", 1, 0, 2, 2, 1, 12, 6, true},
    {"sinesNoTransient", 0, 1, 1, 1, -1, 12, 6, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SbrAdjustment, ::testing::ValuesIn(kAdjCases),
                         [](const ::testing::TestParamInfo<AdjCase> &i) { return std::string(i.param.name); });

TEST(SbrAdjustmentHostile, MaximalValuesSaturate) {
    const SbrFreqTables t = smallTables();
    SbrHeader h{};
    h.interpolFreq = 1, h.limiterGains = 3;
    // Read as fractions scaled by 2^31, every noise component is -1, the largest magnitude
    // possible.
    std::vector<int32_t> noiseTable(1024, INT32_MIN);
    const auto *noise = reinterpret_cast<const int32_t (*)[2]>(noiseTable.data());
    HfAdjState state;
    // The state is reset once only, so the second channel starts from the extreme history the
    // first one leaves.
    resetHfAdj(state);
    SbrFrame f{};
    f.numChannels = 2, f.coupling = 1;
    for (int c = 0; c < 2; ++c) {
        SbrChannelFrame &ch = f.ch[c];
        ch.grid.numEnvelopes = 5, ch.grid.numNoiseEnvelopes = 2, ch.grid.ampRes = 0;
        // Gives 0, 3, 6, 9, 12 and 16; the last envelope is one slot longer to reach the end of
        // the frame.
        for (int l = 0; l <= 5; ++l) ch.grid.borders[l] = static_cast<uint8_t>(3 * l + (l == 5));
        ch.grid.noiseBorders[0] = 0, ch.grid.noiseBorders[1] = 6, ch.grid.noiseBorders[2] = 16;
        ch.grid.transientEnvelope = 2;
        ch.addHarmonicFlag = 1;
        for (int i = 0; i < kMaxBands; ++i) ch.addHarmonic[i] = 1;
        for (auto &e : ch.envelope) for (int16_t &x : e) x = c ? INT16_MIN : INT16_MAX;
        // Noise ratios are 2^(6 - n), so the lowest level value asks for the most noise. The
        // opposed balance values drive the two channels to very different magnitudes.
        for (auto &e : ch.noise) for (int16_t &x : e) x = c ? INT16_MAX : INT16_MIN;
    }
    for (int c = 0; c < 2; ++c) {
        DequantisedFrame v;
        dequantiseFrame(f, c, t, v);
        Buffer b;
        for (int r = 0; r < kBufferRows; ++r)
            for (int k = 0; k < kQmfBands; ++k) b.r()[r][k] = (r & 1) ? INT32_MAX : INT32_MIN, b.i()[r][k] = k & 1 ? 0 : INT32_MIN;
        adjustHighBand(b.r(), b.i(), t, h, f.ch[c], v, noise, state, plainKernels());
        // Anything but silence is fine; UBSan reports any overflow on the way.
        int64_t energy = 0;
        // Widened to 64 bits first, because the absolute value of INT32_MIN does not fit in 32.
        for (int r = 2; r < 34; ++r) energy += std::abs(static_cast<int64_t>(b.r()[r][30]));
        EXPECT_GT(energy, 0);
    }
}

} // namespace
