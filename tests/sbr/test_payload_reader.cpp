// SPDX-License-Identifier: BSD-2-Clause
// The SBR payload reader on payloads written field by field
// (tests/sbr/sbr_payload_writer.h): what it returns is what was written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sbr/payload_reader.h"
#include "sbr/sbr_crc.h"
#include "sbr/sbr_payload_writer.h"

using namespace aacd::sbr;
using sbrtest::Bits;
using sbrtest::payloadOf;

namespace {

constexpr int kRate = 44100;
// The header used unless a case says otherwise: k0 = 14, k2 = 47, the default
// scale (two regions): 16 high bands, 8 low bands, 3 noise bands (see
// test_freq_tables.cpp, "44.1 kHz two regions").
constexpr int kHigh = 16, kLow = 8, kNoise = 3;

struct HeaderSpec {
    int ampRes = 1, start = 5, stop = 9, xover = 0;
    bool extra1 = false, extra2 = false;
    int freqScale = 2, alterScale = 1, noiseBands = 2;
    int limiterBands = 2, limiterGains = 2, interpol = 1, smoothing = 1;
};

void writeHeader(Bits &b, const HeaderSpec &h) {
    b.put(h.ampRes, 1);
    b.put(h.start, 4);
    b.put(h.stop, 4);
    b.put(h.xover, 3);
    b.put(0, 2);
    b.put(h.extra1, 1);
    b.put(h.extra2, 1);
    if (h.extra1) {
        b.put(h.freqScale, 2);
        b.put(h.alterScale, 1);
        b.put(h.noiseBands, 2);
    }
    if (h.extra2) {
        b.put(h.limiterBands, 2);
        b.put(h.limiterGains, 2);
        b.put(h.interpol, 1);
        b.put(h.smoothing, 1);
    }
}

// A FIXFIX grid of 2^log2Env envelopes of resolution res.
std::function<void(Bits &)> fixfix(int log2Env, int res) {
    return [=](Bits &b) {
        b.put(0, 2);
        b.put(log2Env, 2);
        b.put(res, 1);
    };
}

// Envelope values coded along frequency: the start value, then the deltas.
void envFreq(Bits &b, const std::string &table, int startBits, const std::vector<int> &v, int step = 1) {
    b.put(v[0] / step, startBits);
    for (size_t k = 1; k < v.size(); ++k) b.code(table, (v[k] - v[k - 1]) / step);
}

// Values coded along time against prev (already mapped to this resolution).
void envTime(Bits &b, const std::string &table, const std::vector<int> &v, const std::vector<int> &prev, int step = 1) {
    for (size_t k = 0; k < v.size(); ++k) b.code(table, (v[k] - prev[k]) / step);
}

std::vector<int> ramp(int n, int from, int by) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) v.push_back(from + by * k);
    return v;
}

std::vector<int> row(const int16_t *p, int n) { return std::vector<int>(p, p + n); }

struct Reading {
    PayloadResult result;
    bool headerChanged;
    SbrFrame frame;
};

Reading read(const AACD_SbrPayload &p, int channels, SbrReaderState &s, int rate = kRate) {
    Reading r{};
    r.result = readSbrPayload(p, channels, rate, s, r.frame, r.headerChanged);
    return r;
}

// A single channel frame after the header flag: the grid, delta flags 0,
// invf modes, envelopes of value 20 + band, noise of value 5 + band, no
// sinusoids, no extended data.
Bits singleFrame(const std::function<void(Bits &)> &grid, int numEnv, const std::vector<int> &res, int numNoiseEnv,
                 int ampRes, int nLow = kLow, int nHigh = kHigh, int nNoise = kNoise) {
    Bits b;
    b.put(0, 1);  // bs_data_extra
    grid(b);
    b.put(0, numEnv + numNoiseEnv);
    for (int n = 0; n < nNoise; ++n) b.put(n % 4, 2);
    for (int l = 0; l < numEnv; ++l) {
        const int bands = res[l] ? nHigh : nLow;
        if (ampRes) envFreq(b, "sbr_envelope_3_0db_freq", 6, ramp(bands, 20, 1));
        else envFreq(b, "sbr_envelope_1_5db_freq", 7, ramp(bands, 20, 1));
    }
    for (int l = 0; l < numNoiseEnv; ++l) envFreq(b, "sbr_envelope_3_0db_freq", 5, ramp(nNoise, 5, 1));
    b.put(0, 1);  // bs_add_harmonic_flag
    b.put(0, 1);  // bs_extended_data
    return b;
}

Bits withHeader(const Bits &frame, const HeaderSpec &h = {}) {
    Bits b;
    b.put(1, 1);
    writeHeader(b, h);
    b.append(frame);
    return b;
}

} // namespace

TEST(SbrPayloadReader, GridOfEveryFrameClass) {
    const struct Case {
        const char *what;
        std::function<void(Bits &)> grid;
        std::vector<int> borders, noiseBorders, res;
        int transient;
        int ampRes;  // in effect, with the header's 3.0 dB
    } cases[] = {
        {"FIXFIX 1", fixfix(0, 1), {0, 16}, {0, 16}, {1}, -1, 0},
        {"FIXFIX 2", fixfix(1, 0), {0, 8, 16}, {0, 8, 16}, {0, 0}, -1, 1},
        {"FIXFIX 4", fixfix(2, 1), {0, 4, 8, 12, 16}, {0, 8, 16}, {1, 1, 1, 1}, -1, 1},
        // FIXVAR: var_bord_1 2, two relative borders of 4 counted back from 18;
        // pointer 2 of 3 envelopes: l_A = 3 + 1 - 2 = 2, the middle border too. The
        // resolutions are sent from the last envelope back.
        {"FIXVAR pointer 2",
         [](Bits &b) {
             b.put(1, 2);
             b.put(2, 2);
             b.put(2, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(2, 2);
             b.put(1, 1);
             b.put(0, 1);
             b.put(0, 1);
         },
         {0, 10, 14, 18}, {0, 14, 18}, {0, 0, 1}, 2, 1},
        // FIXVAR pointer 1: l_A = 3, the end border; the middle border is envelope 2.
        {"FIXVAR pointer 1",
         [](Bits &b) {
             b.put(1, 2);
             b.put(0, 2);
             b.put(2, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(0, 3);
         },
         {0, 8, 12, 16}, {0, 12, 16}, {0, 0, 0}, 3, 1},
        // VARFIX: var_bord_0 3, relative borders 2 and 8 onward; pointer 2: l_A = 1,
        // middle border envelope 1.
        {"VARFIX pointer 2",
         [](Bits &b) {
             b.put(2, 2);
             b.put(3, 2);
             b.put(2, 2);
             b.put(0, 2);
             b.put(3, 2);
             b.put(2, 2);
             b.put(0, 1);
             b.put(1, 1);
             b.put(0, 1);
         },
         {3, 5, 13, 16}, {3, 5, 16}, {0, 1, 0}, 1, 1},
        // VARFIX pointer 1: no transient, middle border envelope L_E - 1 = 1.
        {"VARFIX pointer 1",
         [](Bits &b) {
             b.put(2, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(0, 2);
         },
         {1, 5, 16}, {1, 5, 16}, {0, 0}, -1, 1},
        // VARFIX pointer 0: no transient, middle border envelope 1.
        {"VARFIX pointer 0",
         [](Bits &b) {
             b.put(2, 2);
             b.put(0, 2);
             b.put(2, 2);
             b.put(0, 2);
             b.put(0, 2);
             b.put(0, 2);
             b.put(0, 3);
         },
         {0, 2, 4, 16}, {0, 2, 16}, {0, 0, 0}, -1, 1},
        // VARVAR: borders 1 and 19, leading 1 + 4 + 2, trailing 19 - 2 - 6; pointer 4 of 5:
        // l_A = 2, middle border envelope 2; 5 envelopes need 3 pointer bits.
        {"VARVAR pointer 4",
         [](Bits &b) {
             b.put(3, 2);
             b.put(1, 2);
             b.put(3, 2);
             b.put(2, 2);
             b.put(2, 2);
             b.put(1, 2);
             b.put(0, 2);
             b.put(0, 2);
             b.put(2, 2);
             b.put(4, 3);
             b.put(1, 1);
             b.put(1, 1);
             b.put(0, 1);
             b.put(0, 1);
             b.put(1, 1);
         },
         {1, 5, 7, 11, 17, 19}, {1, 7, 19}, {1, 1, 0, 0, 1}, 2, 1},
        // VARVAR with no relative borders: one envelope, one noise floor.
        {"VARVAR one envelope",
         [](Bits &b) {
             b.put(3, 2);
             b.put(2, 2);
             b.put(0, 2);
             b.put(0, 2);
             b.put(0, 2);
             b.put(0, 1);
             b.put(1, 1);
         },
         {2, 16}, {2, 16}, {1}, -1, 1},
    };
    for (const Case &c : cases) {
        const int numEnv = static_cast<int>(c.res.size());
        const int numNoise = static_cast<int>(c.noiseBorders.size()) - 1;
        SbrReaderState s;
        resetReader(s);
        const Reading r = read(payloadOf(withHeader(singleFrame(c.grid, numEnv, c.res, numNoise, c.ampRes))), 1, s);
        ASSERT_EQ(r.result, PayloadResult::kOk) << c.what;
        const SbrGrid &g = r.frame.ch[0].grid;
        EXPECT_EQ(g.numEnvelopes, numEnv) << c.what;
        EXPECT_EQ(g.numNoiseEnvelopes, numNoise) << c.what;
        EXPECT_EQ(std::vector<int>(g.borders, g.borders + numEnv + 1), c.borders) << c.what;
        EXPECT_EQ(std::vector<int>(g.noiseBorders, g.noiseBorders + numNoise + 1), c.noiseBorders) << c.what;
        EXPECT_EQ(std::vector<int>(g.freqRes, g.freqRes + numEnv), c.res) << c.what;
        EXPECT_EQ(g.transientEnvelope, c.transient) << c.what;
        EXPECT_EQ(g.ampRes, c.ampRes) << c.what;
        for (int l = 0; l < numEnv; ++l)
            EXPECT_EQ(row(r.frame.ch[0].envelope[l], c.res[l] ? kHigh : kLow), ramp(c.res[l] ? kHigh : kLow, 20, 1))
                << c.what << " envelope " << l;
        for (int l = 0; l < numNoise; ++l) EXPECT_EQ(row(r.frame.ch[0].noise[l], kNoise), ramp(kNoise, 5, 1)) << c.what;
        EXPECT_EQ(std::vector<int>(r.frame.ch[0].invfMode, r.frame.ch[0].invfMode + kNoise), (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(r.headerChanged) << c.what;
        EXPECT_EQ(r.frame.psBits, 0u);
    }
}

TEST(SbrPayloadReader, ImpossibleGridsAreDamage) {
    const struct {
        const char *what;
        std::function<void(Bits &)> grid;
    } cases[] = {
        {"FIXFIX 8 envelopes", fixfix(3, 0)},
        {"VARVAR 7 envelopes",
         [](Bits &b) {
             b.put(3, 2);
             b.put(0, 2);
             b.put(0, 2);
             b.put(3, 2);
             b.put(3, 2);
             b.put(0, 24);
         }},
        // FIXVAR relative borders 8 + 8 + 8 from 16 run below 0.
        {"borders below the start",
         [](Bits &b) {
             b.put(1, 2);
             b.put(0, 2);
             b.put(3, 2);
             b.put(3, 2);
             b.put(3, 2);
             b.put(3, 2);
             b.put(0, 3 + 4);
         }},
        // VARVAR: leading 3 + 8 = 11 passes trailing 16 - 8 = 8.
        {"borders crossing",
         [](Bits &b) {
             b.put(3, 2);
             b.put(3, 2);
             b.put(0, 2);
             b.put(1, 2);
             b.put(1, 2);
             b.put(3, 2);
             b.put(3, 2);
             b.put(0, 2 + 3);
         }},
        // Pointer 3 with 2 envelopes (2 pointer bits).
        {"pointer past the envelopes",
         [](Bits &b) {
             b.put(2, 2);
             b.put(0, 2);
             b.put(1, 2);
             b.put(0, 2);
             b.put(3, 2);
             b.put(0, 2);
         }},
    };
    for (const auto &c : cases) {
        Bits b;
        b.put(0, 1);
        c.grid(b);
        b.put(0, 64);  // whatever follows
        SbrReaderState s;
        resetReader(s);
        EXPECT_EQ(read(payloadOf(withHeader(b)), 1, s).result, PayloadResult::kDamaged) << c.what;
        EXPECT_EQ(s.haveHeader, 0) << c.what << ": a damaged payload's header is not taken";
    }
}

// Deltas in time across a resolution change, at 1.5 dB (FIXFIX with two
// envelopes keeps the header's amplitude resolution).
TEST(SbrPayloadReader, TimeAndFrequencyDeltas) {
    // Low and high bands of the header: f_low = f_high[0, 2, 4, ..., 16].
    const std::vector<int> fHigh = {14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 30, 33, 36, 39, 43, 47};
    const std::vector<int> fLow = {14, 16, 18, 20, 24, 28, 33, 39, 47};
    // high -> low: the high band that starts where the low one does.
    auto highToLow = [&](const std::vector<int> &high) {
        std::vector<int> v;
        for (int k = 0; k < kLow; ++k)
            for (int i = 0; i < kHigh; ++i)
                if (fHigh[i] == fLow[k]) v.push_back(high[i]);
        return v;
    };
    // low -> high: the low band that holds the high one.
    auto lowToHigh = [&](const std::vector<int> &low) {
        std::vector<int> v;
        for (int k = 0; k < kHigh; ++k)
            for (int i = 0; i < kLow; ++i)
                if (fLow[i] <= fHigh[k] && fHigh[k] < fLow[i + 1]) v.push_back(low[i]);
        return v;
    };
    HeaderSpec h;
    h.ampRes = 0;
    SbrReaderState s;
    resetReader(s);
    // Frame 1: envelope 0 high by frequency, envelope 1 low by time against it.
    const std::vector<int> e0 = {40, 42, 45, 41, 38, 30, 60, 61, 70, 10, 12, 20, 24, 0, 60, 100};
    const std::vector<int> e1 = {45, 40, 50, 30, 20, 41, 70, 80};
    const std::vector<int> q0 = {10, 12, 3}, q1 = {20, 2, 31};
    Bits b;
    b.put(0, 1);
    // FIXVAR with borders 0, 8, 16: resolutions (sent last first) 0 then 1.
    b.put(1, 2);
    b.put(0, 2);
    b.put(1, 2);
    b.put(3, 2);  // relative border 8
    b.put(0, 2);  // pointer 0
    b.put(0, 1);  // resolution of envelope 1: low
    b.put(1, 1);  // resolution of envelope 0: high
    b.put(0, 1);  // env 0 by frequency
    b.put(1, 1);  // env 1 by time
    b.put(0, 1);  // noise 0 by frequency
    b.put(1, 1);  // noise 1 by time
    for (int n = 0; n < kNoise; ++n) b.put(3, 2);
    envFreq(b, "sbr_envelope_1_5db_freq", 7, e0);
    envTime(b, "sbr_envelope_1_5db_time", e1, highToLow(e0));
    envFreq(b, "sbr_envelope_3_0db_freq", 5, q0);
    envTime(b, "sbr_noise_3_0db_time", q1, q0);
    b.put(0, 2);
    Reading r = read(payloadOf(withHeader(b, h)), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_EQ(row(r.frame.ch[0].envelope[0], kHigh), e0);
    EXPECT_EQ(row(r.frame.ch[0].envelope[1], kLow), e1);
    EXPECT_EQ(row(r.frame.ch[0].noise[0], kNoise), q0);
    EXPECT_EQ(row(r.frame.ch[0].noise[1], kNoise), q1);

    // Frame 2 without a header: one high envelope by time against frame 1's
    // last (low) one, noise by time against frame 1's last noise floor.
    const std::vector<int> e2 = {44, 44, 41, 43, 49, 52, 29, 32, 19, 22, 44, 41, 72, 70, 79, 81};
    const std::vector<int> q2 = {21, 0, 30};
    Bits c;
    c.put(0, 1);  // no header
    c.put(0, 1);
    fixfix(0, 1)(c);  // one envelope: 1.5 dB anyway
    c.put(1, 1);
    c.put(1, 1);
    for (int n = 0; n < kNoise; ++n) c.put(1, 2);
    envTime(c, "sbr_envelope_1_5db_time", e2, lowToHigh(e1));
    envTime(c, "sbr_noise_3_0db_time", q2, q1);
    c.put(0, 2);
    r = read(payloadOf(c), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_FALSE(r.headerChanged);
    EXPECT_EQ(row(r.frame.ch[0].envelope[0], kHigh), e2);
    EXPECT_EQ(row(r.frame.ch[0].noise[0], kNoise), q2);

    // Frame 3: back to low resolution by time against frame 2's high envelope.
    const std::vector<int> e3 = {40, 40, 40, 40, 40, 40, 40, 40};
    Bits d;
    d.put(0, 1);
    d.put(0, 1);
    fixfix(0, 0)(d);
    d.put(1, 1);
    d.put(0, 1);
    for (int n = 0; n < kNoise; ++n) d.put(0, 2);
    envTime(d, "sbr_envelope_1_5db_time", e3, highToLow(e2));
    envFreq(d, "sbr_envelope_3_0db_freq", 5, q0);
    d.put(0, 2);
    r = read(payloadOf(d), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_EQ(row(r.frame.ch[0].envelope[0], kLow), e3);
}

TEST(SbrPayloadReader, ValuesOutOfRangeAreDamage) {
    // A start value of 120 plus 10: past 127.
    Bits b;
    b.put(0, 1);
    fixfix(1, 0)(b);
    b.put(0, 4);
    b.put(0, 2 * kNoise);
    HeaderSpec h;
    h.ampRes = 0;
    std::vector<int> e = ramp(kLow, 120, 0);
    e[3] = 130;
    envFreq(b, "sbr_envelope_1_5db_freq", 7, e);
    b.put(0, 64);
    SbrReaderState s;
    resetReader(s);
    EXPECT_EQ(read(payloadOf(withHeader(b, h)), 1, s).result, PayloadResult::kDamaged);
}

TEST(SbrPayloadReader, ChannelPairWithAndWithoutCoupling) {
    for (int coupling = 0; coupling < 2; ++coupling) {
        Bits b;
        b.put(0, 1);  // bs_data_extra
        b.put(coupling, 1);
        const std::vector<int> lvl = ramp(kLow, 30, 2), lvl2 = ramp(kHigh, 10, 1);
        // Balance values count two units per coded step: centre 12 (3.0 dB) written as 6.
        const std::vector<int> bal = {12, 14, 10, 12, 24, 0, 12, 16};
        const std::vector<int> qLvl = {7, 9, 11}, qBal = {12, 10, 14};
        if (coupling) {
            fixfix(1, 0)(b);  // one grid for both
            b.put(0, 4);      // ch 0: envelopes and noise floors by frequency
            b.put(0, 1);      // ch 1: envelope 1 and noise floor 1 by time
            b.put(1, 1);
            b.put(0, 1);
            b.put(1, 1);
            for (int n = 0; n < kNoise; ++n) b.put(2, 2);  // one invf set for both
            envFreq(b, "sbr_envelope_3_0db_freq", 6, lvl);
            envFreq(b, "sbr_envelope_3_0db_freq", 6, lvl);
            envFreq(b, "sbr_envelope_3_0db_freq", 5, qLvl);
            envFreq(b, "sbr_envelope_3_0db_freq", 5, qLvl);
            envFreq(b, "sbr_envelope_balance_3_0db_freq", 5, bal, 2);
            envTime(b, "sbr_envelope_balance_3_0db_time", bal, bal, 2);
            envFreq(b, "sbr_envelope_balance_3_0db_freq", 5, qBal, 2);
            envTime(b, "sbr_noise_balance_3_0db_time", qBal, qBal, 2);
        } else {
            fixfix(1, 0)(b);
            fixfix(0, 1)(b);
            b.put(0, 4);
            b.put(0, 2);
            for (int n = 0; n < kNoise; ++n) b.put(1, 2);
            for (int n = 0; n < kNoise; ++n) b.put(3, 2);
            envFreq(b, "sbr_envelope_3_0db_freq", 6, lvl);
            envFreq(b, "sbr_envelope_3_0db_freq", 6, lvl);
            envFreq(b, "sbr_envelope_1_5db_freq", 7, lvl2);  // one FIXFIX envelope: 1.5 dB
            envFreq(b, "sbr_envelope_3_0db_freq", 5, qLvl);
            envFreq(b, "sbr_envelope_3_0db_freq", 5, qLvl);
            envFreq(b, "sbr_envelope_3_0db_freq", 5, qBal);
        }
        b.put(1, 1);  // sinusoids on channel 0
        const std::vector<int> harm = {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
        for (int k : harm) b.put(k, 1);
        b.put(0, 1);
        b.put(0, 1);  // no extended data
        SbrReaderState s;
        resetReader(s);
        const Reading r = read(payloadOf(withHeader(b), 13, 1), 2, s);
        ASSERT_EQ(r.result, PayloadResult::kOk) << coupling;
        const SbrFrame &f = r.frame;
        EXPECT_EQ(f.numChannels, 2);
        EXPECT_EQ(f.coupling, coupling);
        EXPECT_EQ(row(f.ch[0].envelope[0], kLow), lvl);
        EXPECT_EQ(row(f.ch[0].envelope[1], kLow), lvl);
        EXPECT_EQ(row(f.ch[0].noise[1], kNoise), qLvl);
        EXPECT_EQ(f.ch[0].addHarmonicFlag, 1);
        EXPECT_EQ(std::vector<int>(f.ch[0].addHarmonic, f.ch[0].addHarmonic + kHigh), harm);
        EXPECT_EQ(f.ch[1].addHarmonicFlag, 0);
        if (coupling) {
            EXPECT_EQ(f.ch[1].grid.numEnvelopes, 2);
            EXPECT_EQ(row(f.ch[1].envelope[0], kLow), bal);
            EXPECT_EQ(row(f.ch[1].envelope[1], kLow), bal);
            EXPECT_EQ(row(f.ch[1].noise[0], kNoise), qBal);
            EXPECT_EQ(row(f.ch[1].noise[1], kNoise), qBal);
            for (int n = 0; n < kNoise; ++n) EXPECT_EQ(f.ch[1].invfMode[n], 2);
        } else {
            EXPECT_EQ(f.ch[1].grid.numEnvelopes, 1);
            EXPECT_EQ(f.ch[1].grid.ampRes, 0);
            EXPECT_EQ(row(f.ch[1].envelope[0], kHigh), lvl2);
            EXPECT_EQ(row(f.ch[1].noise[0], kNoise), qBal);
            for (int n = 0; n < kNoise; ++n) EXPECT_EQ(f.ch[0].invfMode[n], 1);
            for (int n = 0; n < kNoise; ++n) EXPECT_EQ(f.ch[1].invfMode[n], 3);
        }
    }
}

TEST(SbrPayloadReader, ExtendedData) {
    auto frameWith = [](const std::function<void(Bits &)> &ext) {
        Bits b = singleFrame(fixfix(0, 0), 1, {0}, 1, 0);
        Bits f;
        const std::vector<bool> &bits = b.bits();
        for (size_t i = 0; i + 1 < bits.size(); ++i) f.put(bits[i], 1);  // drop bs_extended_data 0
        ext(f);
        return withHeader(f);
    };
    struct Case {
        const char *what;
        std::function<void(Bits &)> ext;
        PayloadResult result;
        uint32_t psBits;  // 0: none
    };
    const Case cases[] = {
        {"none", [](Bits &b) { b.put(0, 1); }, PayloadResult::kOk, 0},
        {"parametric stereo",
         [](Bits &b) {
             b.put(1, 1);
             b.put(3, 4);
             b.put(2, 2);
             b.put(0x2A5, 22);
         },
         PayloadResult::kOk, 22},
        {"another id, skipped",
         [](Bits &b) {
             b.put(1, 1);
             b.put(2, 4);
             b.put(1, 2);
             b.put(0xFFFF, 14);
         },
         PayloadResult::kOk, 0},
        {"escaped length",
         [](Bits &b) {
             b.put(1, 1);
             b.put(15, 4);
             b.put(5, 8);
             b.put(2, 2);
             for (int i = 0; i < 19; ++i) b.put(0x5A, 8);
             b.put(0, 6);
         },
         PayloadResult::kOk, 8 * 20 - 2},
        {"length past the payload",
         [](Bits &b) {
             b.put(1, 1);
             b.put(4, 4);
             b.put(2, 2);
             b.put(0, 20);
         },
         PayloadResult::kDamaged, 0},
    };
    for (const Case &c : cases) {
        const Bits b = frameWith(c.ext);
        const AACD_SbrPayload p = payloadOf(b);
        SbrReaderState s;
        resetReader(s);
        const Reading r = read(p, 1, s);
        ASSERT_EQ(r.result, c.result) << c.what;
        if (c.result != PayloadResult::kOk) continue;
        EXPECT_EQ(r.frame.psBits, c.psBits) << c.what;
        if (c.psBits) {
            EXPECT_EQ(r.frame.psData, p.data) << c.what;
            // The extension's bits follow its 2-bit id: find them in what was written.
            const uint32_t first = r.frame.psBitOffset;
            ASSERT_LE(first + c.psBits, 8u * p.byteCount) << c.what;
            for (uint32_t i = 0; i < c.psBits; ++i)
                ASSERT_EQ((p.data[(first + i) / 8] >> (7 - (first + i) % 8)) & 1, b.bits()[first + i - 4] ? 1 : 0)
                    << c.what;
            EXPECT_EQ(first - 4 + c.psBits, b.size()) << c.what;  // to the end of the extended data
        }
    }
    // Parametric stereo in a channel pair's payload is not handed on.
}

TEST(SbrPayloadReader, CrcCheckedOverTheRestOfThePayload) {
    // The CRC's published check value: "123456789" gives 0x199.
    Bits check;
    for (char ch : std::string("123456789")) check.put(static_cast<uint8_t>(ch), 8);
    EXPECT_EQ(sbrtest::crc10(check.bits()), 0x199u);
    uint8_t text[9];
    for (int i = 0; i < 9; ++i) text[i] = static_cast<uint8_t>('1' + i);
    EXPECT_EQ(sbrCrc(text, 0, 72), 0x199u);

    Bits body = withHeader(singleFrame(fixfix(1, 1), 2, {1, 1}, 2, 1));
    while ((body.size() + 10 + 4) % 8) body.put(0, 1);  // the CRC covers the fill bits too
    for (int flip = -1; flip < static_cast<int>(body.size() + 10); flip += 7) {
        Bits b;
        b.put(sbrtest::crc10(body.bits()), 10);
        b.append(body);
        AACD_SbrPayload p = payloadOf(b, 14);
        if (flip >= 0) p.data[(flip + 4) / 8] ^= static_cast<uint8_t>(0x80u >> ((flip + 4) % 8));
        SbrReaderState s;
        resetReader(s);
        EXPECT_EQ(read(p, 1, s).result, flip < 0 ? PayloadResult::kOk : PayloadResult::kDamaged) << flip;
    }
}

TEST(SbrPayloadReader, TruncatedAtEveryLength) {
    // A pair with every part: header, coupling, sinusoids, extended data.
    Bits b;
    b.put(0, 1);
    b.put(1, 1);
    fixfix(2, 1)(b);
    b.put(0, 6);
    b.put(0, 6);
    for (int n = 0; n < kNoise; ++n) b.put(1, 2);
    for (int l = 0; l < 4; ++l) envFreq(b, "sbr_envelope_3_0db_freq", 6, ramp(kHigh, 3, 2));
    for (int l = 0; l < 2; ++l) envFreq(b, "sbr_envelope_3_0db_freq", 5, ramp(kNoise, 3, 1));
    for (int l = 0; l < 4; ++l) envFreq(b, "sbr_envelope_balance_3_0db_freq", 5, ramp(kHigh, 2, 2), 2);
    for (int l = 0; l < 2; ++l) envFreq(b, "sbr_envelope_balance_3_0db_freq", 5, ramp(kNoise, 2, 2), 2);
    b.put(1, 1);
    b.put(0xA5A5, kHigh);
    b.put(1, 1);
    b.put(0x5A5A, kHigh);
    b.put(1, 1);
    b.put(2, 4);
    b.put(0, 2);
    b.put(0x3FFF, 14);
    const Bits full = withHeader(b);
    const AACD_SbrPayload whole = payloadOf(full, 13, 1);
    SbrReaderState s;
    resetReader(s);
    ASSERT_EQ(read(whole, 2, s).result, PayloadResult::kOk);
    for (int n = 0; n < whole.byteCount; ++n)
        for (uint8_t beyond : {0x00, 0xFF}) {
            resetReader(s);
            const Reading r = read(payloadOf(full, 13, 1, n, beyond), 2, s);
            EXPECT_EQ(r.result, PayloadResult::kDamaged) << n << " bytes";
            EXPECT_EQ(s.haveHeader, 0);
        }
}

TEST(SbrPayloadReader, HeaderLifecycle) {
    SbrReaderState s;
    resetReader(s);
    const Bits frame = singleFrame(fixfix(1, 0), 2, {0, 0}, 2, 1);
    // No header yet.
    Bits noHeader;
    noHeader.put(0, 1);
    noHeader.append(frame);
    EXPECT_EQ(read(payloadOf(noHeader), 1, s).result, PayloadResult::kNoHeader);
    // The first header takes effect.
    Reading r = read(payloadOf(withHeader(frame)), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_TRUE(r.headerChanged);
    EXPECT_EQ(s.tables.k0, 14);
    EXPECT_EQ(s.header.freqScale, 2);
    EXPECT_EQ(s.header.limiterBands, 2);
    EXPECT_EQ(s.header.smoothingMode, 1);
    // The same header again: nothing changes; then frames without one use it.
    r = read(payloadOf(withHeader(frame)), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_FALSE(r.headerChanged);
    r = read(payloadOf(noHeader), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_FALSE(r.headerChanged);
    // Fields that do not reset: amplitude resolution, limiter gains, smoothing;
    // the limiter band count changes the limiter table only.
    HeaderSpec h;
    h.extra2 = true;
    h.limiterBands = 0;
    h.limiterGains = 3;
    h.smoothing = 0;
    h.interpol = 0;
    r = read(payloadOf(withHeader(frame, h)), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_FALSE(r.headerChanged);
    EXPECT_EQ(s.header.limiterGains, 3);
    EXPECT_EQ(s.header.smoothingMode, 0);
    EXPECT_EQ(s.header.interpolFreq, 0);
    EXPECT_EQ(s.tables.numLimiter, 1);
    // An invalid header (k2 - k0 = 50 at 44.1 kHz) is damage and leaves the one in force.
    HeaderSpec bad;
    bad.start = 0;
    bad.stop = 13;
    EXPECT_EQ(read(payloadOf(withHeader(frame, bad)), 1, s).result, PayloadResult::kDamaged);
    EXPECT_EQ(s.tables.k0, 14);
    EXPECT_EQ(s.header.limiterGains, 3);
    // A reset field: new tables, and time deltas of the first envelope refused
    // until a frame has been read with them. Start 6: k0 = 15, two regions to
    // 30 and 47 with 10 + 2 * NINT(10 * log2(47/30) / 2.6 = 2.49) = 14 high
    // bands, 7 low ones, NINT(2 * log2(47/15) = 3.30) = 3 noise bands.
    HeaderSpec moved;
    moved.start = 6;
    Bits timeFirst;
    timeFirst.put(0, 1);
    fixfix(0, 0)(timeFirst);
    timeFirst.put(1, 1);
    timeFirst.put(0, 1);
    timeFirst.put(0, 2 * 3);
    for (int k = 0; k < 7; ++k) timeFirst.code("sbr_envelope_1_5db_time", 0);
    timeFirst.put(0, 64);
    EXPECT_EQ(read(payloadOf(withHeader(timeFirst, moved)), 1, s).result, PayloadResult::kDamaged);
    r = read(payloadOf(withHeader(singleFrame(fixfix(0, 0), 1, {0}, 1, 0, 7, 14, 3), moved)), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_TRUE(r.headerChanged);
    EXPECT_EQ(s.tables.k0, 15);
    EXPECT_EQ(s.tables.numBands[1], 14);
    EXPECT_EQ(row(r.frame.ch[0].envelope[0], 7), ramp(7, 20, 1));
    // And the frame after it may refer to it.
    Bits next;
    next.put(0, 1);
    next.put(0, 1);
    fixfix(0, 0)(next);
    next.put(1, 1);
    next.put(1, 1);
    next.put(0, 2 * 3);
    for (int k = 0; k < 7; ++k) next.code("sbr_envelope_1_5db_time", 1);
    for (int k = 0; k < 3; ++k) next.code("sbr_noise_3_0db_time", -1);
    next.put(0, 2);
    r = read(payloadOf(next), 1, s);
    ASSERT_EQ(r.result, PayloadResult::kOk);
    EXPECT_EQ(row(r.frame.ch[0].envelope[0], 7), ramp(7, 21, 1));
    EXPECT_EQ(row(r.frame.ch[0].noise[0], 3), ramp(3, 4, 1));
}

TEST(SbrPayloadReader, MalformedRecordsAreDamage) {
    const AACD_SbrPayload good = payloadOf(withHeader(singleFrame(fixfix(0, 0), 1, {0}, 1, 0)));
    SbrReaderState s;
    resetReader(s);
    SbrFrame f;
    bool changed;
    ASSERT_EQ(readSbrPayload(good, 1, kRate, s, f, changed), PayloadResult::kOk);
    AACD_SbrPayload p = good;
    p.byteCount = 0;
    EXPECT_EQ(readSbrPayload(p, 1, kRate, s, f, changed), PayloadResult::kDamaged);
    p.byteCount = 269;
    EXPECT_EQ(readSbrPayload(p, 1, kRate, s, f, changed), PayloadResult::kDamaged);
    p = good;
    p.extensionType = 1;
    EXPECT_EQ(readSbrPayload(p, 1, kRate, s, f, changed), PayloadResult::kDamaged);
    EXPECT_EQ(readSbrPayload(good, 3, kRate, s, f, changed), PayloadResult::kDamaged);
    resetReader(s);
    EXPECT_EQ(readSbrPayload(good, 1, 8000, s, f, changed), PayloadResult::kDamaged);  // no tables at that rate
}
