// SPDX-License-Identifier: BSD-2-Clause
// The concealment state machine, random signs and whole frame sequences
// driven through CConcealment_Apply as the frame decoder drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conceal_support.h"

using namespace concealtest;

namespace {

// A spectrum that names its frame and line: odd values, every third negative.
Frame markedFrame(int f) {
    Frame fr;
    for (int k = 0; k < kLines; ++k) {
        const int32_t v = ((f + 1) << 16) + (k << 4) + 3;
        fr.x[k] = k % 3 == 0 ? -v : v;
    }
    // Neighbouring frames differ in both window bytes, so bytes taken from the wrong neighbour are
    // noticed.
    fr.sequence = f % 2 ? 3 : 0;  // long window sequences only
    fr.shape = f % 2;
    return fr;
}

void expectOutput(const Output &out, const std::vector<int32_t> &x, uint8_t sequence, uint8_t shape,
                  const std::string &what) {
    ASSERT_EQ(out.x.size(), x.size());
    for (size_t k = 0; k < x.size(); ++k) ASSERT_EQ(out.x[k], x[k]) << what << ", line " << k;
    EXPECT_EQ(out.sequence, sequence) << what;
    EXPECT_EQ(out.shape, shape) << what;
}

const std::vector<int32_t> kSilence(kLines, 0);

TEST(ConcealInit, ClearsBufferAndSetsInitialState) {
    std::vector<int32_t> buf(kLines, -5);
    CConcealment rec;
    // The fill makes a field that Init leaves unset show up below. spectrumBuffer is the
    // exception: Init clears the lines through it and points lastSpectrum at it, so it must be set
    // first.
    std::memset(&rec, 0xA5, sizeof(rec));
    rec.spectrumBuffer = buf.data();
    CConcealment_Init(&rec);
    for (int32_t v : buf) ASSERT_EQ(v, 0);
    EXPECT_EQ(rec.spectrumBuffer, buf.data());
    EXPECT_EQ(rec.lastSpectrum, buf.data());
    EXPECT_EQ(rec.windowShape, 0);
    EXPECT_EQ(rec.windowSequence, 0);
    EXPECT_EQ(rec.randomIndex, 0);
    EXPECT_EQ(rec.prevFrameOk, 1);
    EXPECT_EQ(rec.lastFrameOk, 1);
    EXPECT_EQ(rec.counter, 0);
    EXPECT_EQ(rec.state, 0);
    EXPECT_EQ(rec.fadeInFrames, 5);
    EXPECT_EQ(rec.muteFrames, 5);
    EXPECT_EQ(rec.fadeOutFrames, 5);
}

TEST(ConcealState, Transitions) {
    struct Case {
        int32_t state, counter, lastOk, prevOk, frameOk;
        int32_t newState, newCounter;
    };
    // lastOk belongs to the frame being output, prevOk to the one before it and frameOk to the
    // newest. A frame is recoverable when lastOk is set or when both neighbours are good. Init
    // sets each phase to five frames, so a counter of 4 marks its last one: {1, 4, 0, 0, 1} moves
    // to state 2 with counter 0.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 0, 0},  // frame being output is good
        {0, 0, 0, 1, 1, 0, 0},  // single loss, interpolated
        {0, 0, 0, 1, 0, 1, 0},  // loss run starts
        {0, 0, 0, 0, 1, 1, 0},
        {1, 2, 0, 0, 0, 1, 3},
        {1, 4, 0, 0, 1, 2, 0},  // fifth fade-out frame done
        {1, 3, 1, 0, 0, 0, 0},
        {1, 3, 0, 1, 1, 0, 0},
        {2, 3, 0, 0, 0, 2, 3},  // muted, not recoverable: counter held
        {2, 3, 0, 0, 1, 2, 3},
        {2, 3, 1, 1, 1, 2, 4},
        {2, 4, 1, 0, 0, 3, 0},  // fifth recoverable frame ends the mute
        {3, 0, 1, 1, 1, 3, 1},
        {3, 4, 0, 1, 1, 0, 0},  // fade-in complete
        {3, 2, 0, 1, 0, 1, 0},  // loss during fade-in: fade out again
        {3, 2, 0, 0, 1, 1, 0},
        {7, 2, 0, 0, 0, 7, 2},  // a state the record does not know is left alone
    };
    for (const Case &c : cases) {
        CConcealment rec{};
        // Init has to come before the assignments below, since it supplies the phase lengths and
        // resets the fields they set.
        CConcealment_Init(&rec);
        rec.state = c.state;
        rec.counter = c.counter;
        rec.lastFrameOk = c.lastOk;
        rec.prevFrameOk = c.prevOk;
        CConcealment_UpdateState(&rec, c.frameOk);
        EXPECT_EQ(rec.state, c.newState) << c.state << "/" << c.counter << " " << c.lastOk << c.prevOk << c.frameOk;
        EXPECT_EQ(rec.counter, c.newCounter) << c.state << "/" << c.counter << " " << c.lastOk << c.prevOk << c.frameOk;
        EXPECT_EQ(rec.lastFrameOk, c.lastOk);
        EXPECT_EQ(rec.prevFrameOk, c.prevOk);
    }
}

TEST(ConcealRandomSign, IndexCarriesOverAndWraps) {
    auto inst = makeInstance();
    for (int32_t start : {0, 300, 511}) {
        CConcealment rec{};
        CConcealment_Init(&rec);
        rec.randomIndex = start;
        std::vector<int32_t> x(kLines);
        for (int i = 0; i < kLines; ++i) x[i] = 1000 + i;
        // The negative of INT32_MIN does not fit in 32 bits; refNegate wraps it back to itself, so
        // the expected value is the same for either sign.
        x[5] = INT32_MIN;
        CConcealment_ApplyRandomSign(&rec, x.data(), inst.get());
        for (int i = 0; i < kLines; ++i) {
            const int32_t v = i == 5 ? INT32_MIN : 1000 + i;
            const int32_t expected = AACD_randomPhase[(start + i) % 512] == -1 ? refNegate(v) : v;
            ASSERT_EQ(x[i], expected) << "start " << start << " line " << i;
        }
        // A spectrum uses the 512 signs twice, so the index ends where it started. This is why
        // refSigned can begin at position 0 for each concealed frame of a sequence.
        EXPECT_EQ(rec.randomIndex, (start + 1024) % 512);
    }

    // The signs come from the instance's table, from the record's position.
    int8_t phase[512];
    for (auto &p : phase) p = 1;
    phase[0] = -1;
    phase[7] = -1;
    inst->randomPhase = phase;
    CConcealment rec{};
    CConcealment_Init(&rec);
    rec.randomIndex = 510;
    std::vector<int32_t> x(kLines, 9);
    CConcealment_ApplyRandomSign(&rec, x.data(), inst.get());
    for (int i = 0; i < kLines; ++i) {
        const int pos = (510 + i) % 512;
        ASSERT_EQ(x[i], pos == 0 || pos == 7 ? -9 : 9) << i;
    }
}

// Runs one call per status character ('g' good, 'b' bad); good frame n is
// markedFrame(n), or frames[n] when given.
struct CallLog {
    // Entry n of each vector belongs to call n. A bad call keeps an unused frame here so that the
    // indices line up.
    std::vector<Frame> frames;
    std::vector<Output> out;
    std::vector<int32_t> states;
};

CallLog runStatuses(const std::string &statuses, std::vector<Frame> frames = {}) {
    ChannelDriver ch;
    CallLog r;
    for (size_t n = 0; n < statuses.size(); ++n) {
        if (frames.size() <= n) frames.push_back(markedFrame(int(n)));
        r.out.push_back(ch.call(statuses[n] == 'g' ? &frames[n] : nullptr));
        r.states.push_back(ch.record().state);
    }
    r.frames = frames;
    return r;
}

TEST(ConcealSequence, GoodFramesRunOneFrameBehind) {
    // Call n returns the spectrum stored by call n - 1. This delay lets a lost frame be replaced
    // with both neighbours known.
    const CallLog r = runStatuses("gggg");
    expectOutput(r.out[0], kSilence, 0, 0, "call 0 outputs the cleared buffer");
    for (int n = 1; n < 4; ++n) {
        const Frame &f = r.frames[n - 1];
        expectOutput(r.out[n], f.x, f.sequence, f.shape, "call " + std::to_string(n));
        EXPECT_EQ(r.states[n], 0);
    }
}

TEST(ConcealSequence, SingleLossIsInterpolatedWithoutFade) {
    const CallLog r = runStatuses("ggbgg");
    const Frame &f1 = r.frames[1], &f3 = r.frames[3];
    expectOutput(r.out[2], f1.x, f1.sequence, f1.shape, "call 2 repeats frame 1");
    // The lost frame 2 is due at call 3, when its successor has arrived. The 4 has to match the
    // default sampling frequency index of ChannelDriver, or the band tables differ.
    const Output interp = refInterpolated(f1, f3, 4);
    expectOutput(r.out[3], refSigned(interp.x), interp.sequence, interp.shape, "call 3 interpolates");
    expectOutput(r.out[4], f3.x, f3.sequence, f3.shape, "call 4");
    for (int32_t s : r.states) EXPECT_EQ(s, 0);
}

TEST(ConcealSequence, TwoLossesRepeatAtShiftsOneAndTwo) {
    const CallLog r = runStatuses("ggbbggg");
    const Frame &f1 = r.frames[1];
    expectOutput(r.out[2], f1.x, f1.sequence, f1.shape, "call 2");
    // Frames 2 and 3 are both lost, so neither has two good neighbours and each repeats frame 1.
    // The second repeat starts again from the stored frame: signs applied twice would cancel, and
    // shifts of 1 and 2 in turn would add up to 3.
    expectOutput(r.out[3], refShifted(refSigned(f1.x), 1), f1.sequence, f1.shape, "call 3");
    expectOutput(r.out[4], refShifted(refSigned(f1.x), 2), f1.sequence, f1.shape, "call 4");
    // A loss run that ends before the mute goes back to state 0, so frame 4 comes out at full
    // level with no fade-in.
    for (int n = 5; n < 7; ++n) {
        const Frame &f = r.frames[n - 1];
        expectOutput(r.out[n], f.x, f.sequence, f.shape, "call " + std::to_string(n));
    }
}

TEST(ConcealSequence, EightLossesFadeOutMuteAndFadeIn) {
    const CallLog r = runStatuses("gg" "bbbbbbbb" "gggggggggggg");
    const Frame &f1 = r.frames[1];
    expectOutput(r.out[2], f1.x, f1.sequence, f1.shape, "call 2");
    for (int n = 3; n <= 7; ++n)
        expectOutput(r.out[n], refShifted(refSigned(f1.x), n - 2), f1.sequence, f1.shape, "fade-out call " + std::to_string(n));
    // Call 10 still outputs the lost frame 9, whose predecessor is lost too, so the mute counter
    // first moves at call 11 and reaches 4 at call 14.
    for (int n = 8; n <= 14; ++n) {
        // The window bytes follow the good frame being output from call 11 on, although its lines
        // are still silenced.
        const Frame &bytes = n <= 10 ? f1 : r.frames[n - 1];
        expectOutput(r.out[n], kSilence, bytes.sequence, bytes.shape, "muted call " + std::to_string(n));
    }
    for (int n = 15; n <= 19; ++n) {
        // The shifts run backwards from 6 at call 15 to 2 at call 19, so a quarter of the
        // amplitude is followed by full level at call 20.
        const Frame &f = r.frames[n - 1];
        expectOutput(r.out[n], refShifted(f.x, 21 - n), f.sequence, f.shape, "fade-in call " + std::to_string(n));
    }
    for (int n = 20; n < 22; ++n) {
        const Frame &f = r.frames[n - 1];
        expectOutput(r.out[n], f.x, f.sequence, f.shape, "call " + std::to_string(n));
    }
    EXPECT_EQ(r.states[2], 0);
    EXPECT_EQ(r.states[3], 1);
    EXPECT_EQ(r.states[8], 2);
    EXPECT_EQ(r.states[15], 3);
    EXPECT_EQ(r.states[20], 0);
}

TEST(ConcealSequence, AlternatingLossesAreAllInterpolated) {
    const CallLog r = runStatuses("bgbgbggg");
    expectOutput(r.out[0], kSilence, 0, 0, "call 0 repeats the cleared buffer");
    // Init marks the frame before the stream as good, so the lost frame 0 counts as a single loss.
    // Frame 1 has long windows, so the silent side is the one rescaled.
    EXPECT_EQ(r.out[1].x, kSilence) << "call 1 rescales the cleared buffer";
    // Frame 3 is the right neighbour of one loss and the left neighbour of the next, so it must
    // stay stored as decoded.
    for (int lost : {2, 4}) {
        const Frame &p = r.frames[lost - 1], &n = r.frames[lost + 1];
        expectOutput(r.out[lost], p.x, p.sequence, p.shape, "bad call " + std::to_string(lost));
        const Output interp = refInterpolated(p, n, 4);
        expectOutput(r.out[lost + 1], refSigned(interp.x), interp.sequence, interp.shape,
                     "call " + std::to_string(lost + 1));
    }
    expectOutput(r.out[6], r.frames[5].x, r.frames[5].sequence, r.frames[5].shape, "call 6");
    expectOutput(r.out[7], r.frames[6].x, r.frames[6].sequence, r.frames[6].shape, "call 7");
    for (int32_t s : r.states) EXPECT_EQ(s, 0);
}

TEST(ConcealSequence, LossRunInsideFadeInRestartsFadeOut) {
    const CallLog r = runStatuses("gg" "bbbbbbbb" "ggggggg" "bb" "gggg");
    const Frame &f16 = r.frames[16];
    expectOutput(r.out[15], refShifted(r.frames[14].x, 6), r.frames[14].sequence, r.frames[14].shape, "call 15");
    expectOutput(r.out[16], refShifted(r.frames[15].x, 5), r.frames[15].sequence, r.frames[15].shape, "call 16");
    // call 17 outputs the good frame 16, still fading in
    expectOutput(r.out[17], refShifted(f16.x, 4), f16.sequence, f16.shape, "call 17");
    // The new fade-out takes the stored frame 16 at full level, not the faded output, so the shift
    // is 1 here after 4 at call 17.
    expectOutput(r.out[18], refShifted(refSigned(f16.x), 1), f16.sequence, f16.shape, "call 18");
    expectOutput(r.out[19], refShifted(refSigned(f16.x), 2), f16.sequence, f16.shape, "call 19");
    expectOutput(r.out[20], r.frames[19].x, r.frames[19].sequence, r.frames[19].shape, "call 20");
    EXPECT_EQ(r.states[17], 3);
    EXPECT_EQ(r.states[18], 1);
}

TEST(ConcealSequence, SingleLossInsideFadeInIsInterpolatedAndKeepsFading) {
    const CallLog r = runStatuses("gg" "bbbbbbbb" "ggggggg" "b" "gggg");
    const Frame &f16 = r.frames[16], &f18 = r.frames[18];
    expectOutput(r.out[17], refShifted(f16.x, 4), f16.sequence, f16.shape, "call 17");
    const Output interp = refInterpolated(f16, f18, 4);
    // Interpolation works on the unfaded neighbours; the signs come next and the fade shift last.
    // The loss is recoverable, so the counter moves on and the shift drops from 4 to 3.
    expectOutput(r.out[18], refShifted(refSigned(interp.x), 3), interp.sequence, interp.shape, "call 18");
    expectOutput(r.out[19], refShifted(f18.x, 2), f18.sequence, f18.shape, "call 19");
    expectOutput(r.out[20], r.frames[19].x, r.frames[19].sequence, r.frames[19].shape, "call 20");
}

// Spectra built from powers of two per band, so the replacement is known
// without arithmetic: level(2^(e+2)) - level(2^e) = 4, i.e. twice the values.
int32_t patternSign(int k) { return k % 3 == 0 ? -1 : 1; }

// exponent is a plain function pointer, so a lambda passed here cannot capture. Exponents of 18
// and up keep the squares exact: over 4 lines, 2^18 gives E = 1 + 4 * 8 = 33 and level -25, and
// 2^20 gives 1 + 4 * 128 = 513 and level -21.
Frame longBands(int sf, int (*exponent)(int band), uint8_t sequence, uint8_t shape) {
    Frame f;
    for (int b = 0; b < numSwbLong[sf]; ++b)
        for (int k = swbOffsetLong[sf][b]; k < swbOffsetLong[sf][b + 1]; ++k) f.x[k] = patternSign(k) * (1 << exponent(b));
    f.sequence = sequence;
    f.shape = shape;
    return f;
}

// The sign pattern moves by one line per window, so that exchanged neighbouring windows would not
// match.
Frame shortBands(int sf, int (*exponent)(int window, int band), uint8_t shape) {
    Frame f;
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < numSwbShort[sf]; ++b)
            for (int k = swbOffsetShort[sf][b]; k < swbOffsetShort[sf][b + 1]; ++k)
                f.x[128 * w + k] = patternSign(k + w) * (1 << exponent(w, b));
    f.sequence = 2;
    f.shape = shape;
    return f;
}

std::vector<int32_t> scaledBy(const std::vector<int32_t> &x, int num, int den) {
    std::vector<int32_t> y(x.size());
    for (size_t k = 0; k < x.size(); ++k) y[k] = x[k] * num / den;
    return y;
}

TEST(ConcealInterpolation, FourWindowCombinations) {
    const int sf = 4;
    struct Case {
        const char *name;
        Frame p, n;
        std::vector<int32_t> expected;  // before random signs
        uint8_t sequence, shape;
    };
    std::vector<Case> cases;
    {
        // long/long; band 10 of the next frame is 6 levels down: zeroed
        Frame p = longBands(sf, [](int b) { return b == 10 ? 22 : 18 + b % 5; }, 3, 1);
        Frame n = longBands(sf, [](int b) { return b == 10 ? 19 : 20 + b % 5; }, 0, 1);
        auto e = scaledBy(p.x, 2, 1);
        for (int k = swbOffsetLong[sf][10]; k < swbOffsetLong[sf][11]; ++k) e[k] = 0;
        cases.push_back({"long/long", p, n, e, 0, 0});
    }
    {
        Frame p = shortBands(sf, [](int w, int b) { return 18 + (w + b) % 5; }, 0);
        Frame n = shortBands(sf, [](int w, int b) { return 20 + (w + b) % 5; }, 0);
        cases.push_back({"short/short", p, n, scaledBy(p.x, 2, 1), 2, 1});
    }
    {
        // only the last window of the short frame counts; the long frame is rescaled
        Frame p = shortBands(sf, [](int w, int) { return w == 7 ? 18 : 25; }, 1);
        Frame n = longBands(sf, [](int) { return 20; }, 0, 1);
        // 2^18 in window 7 against 2^20 is d = -4, which halves the next frame; one of the 2^25
        // windows would give d = 10 instead. Sequence 3 leads from short windows back to long
        // ones.
        cases.push_back({"short/long", p, n, scaledBy(n.x, 1, 2), 3, 0});
    }
    {
        // only the first window of the short frame counts
        Frame p = longBands(sf, [](int) { return 18; }, 0, 0);
        Frame n = shortBands(sf, [](int w, int) { return w == 0 ? 20 : 26; }, 0);
        // Here d = 4 doubles the previous frame, where a 2^26 window would give d = 16 and a
        // factor of 16. Sequence 1 leads from long windows into short ones.
        cases.push_back({"long/short", p, n, scaledBy(p.x, 2, 1), 1, 1});
    }
    for (const Case &c : cases) {
        const CallLog r = runStatuses("ggbgg", {markedFrame(0), c.p, Frame{}, c.n, markedFrame(4)});
        expectOutput(r.out[3], refSigned(c.expected), c.sequence, c.shape, c.name);
        const Output ref = refInterpolated(c.p, c.n, sf);
        EXPECT_EQ(ref.x, c.expected) << c.name << ": reference and hand-built expectation disagree";
        // In the short/long case the next frame itself is rescaled for call 3, so this checks that
        // its stored spectrum still comes out unscaled.
        expectOutput(r.out[4], c.n.x, c.n.sequence, c.n.shape, std::string(c.name) + ", next call");
    }
}

TEST(ConcealInterpolation, FourWindowCombinationsOnMarkedSpectra) {
    const int sf = 4;
    for (uint8_t ps : {0, 2})
        for (uint8_t ns : {1, 2}) {
            Frame p = markedFrame(1), n = markedFrame(3);
            p.sequence = ps;
            n.sequence = ns;
            // a quieter and a louder stretch so that bands move both ways
            for (int k = 200; k < 300; ++k) n.x[k] >>= 6;
            // When both frames are long, a 24-line band inside the first stretch falls from E = 49
            // to 1, so d = -5 and it is zeroed. A 32-line band inside the second rises from E = 1
            // to 289, so d = 8 and its lines grow fourfold.
            for (int k = 600; k < 700; ++k) p.x[k] >>= 4;
            const CallLog r = runStatuses("ggbg", {markedFrame(0), p, Frame{}, n});
            const Output ref = refInterpolated(p, n, sf);
            expectOutput(r.out[3], refSigned(ref.x), ref.sequence, ref.shape,
                         "sequences " + std::to_string(ps) + "/" + std::to_string(ns));
        }
}

} // namespace
