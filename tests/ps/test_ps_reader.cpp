// SPDX-License-Identifier: BSD-2-Clause
// ps_data reader against a writer built on the tables' code strings: every
// field, the delta codings, the resolutions, the extension, and every way
// the data can be damaged or cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ps_test_data.h"
#include "sbr/ps_decoder.h"

using namespace aacd::sbr;
using pstest::PsData;

namespace {

// Each test describes a frame as a PsData, has the writer turn it into bits, and reads those bits
// back into a PsState whose frame is compared with expected values. The state carries the header,
// the last parameters and the run of failures from one read to the next, so the order of reads
// matters: resetPs comes first, and data without a header or coded along time needs a good read
// before it. Nearly every read goes through readInto, which also does the cutting for the
// truncation tests.
constexpr int kOffset = 3;  // ps_data starts mid-byte, as it does in an SBR payload

// Reads d from a buffer of exactly the bytes it occupies (ASan sees any read past them),
// optionally cut to its first `cut` bits.
bool readInto(PsState &s, const PsData &d, long cut = -1) {
    BitWriter w;
    // Three filler bits push ps_data to bit 3. They are not part of the count in bits, so the
    // offset is added again wherever bytes are computed.
    w.put(5, kOffset);
    const size_t bits = pstest::writePsData(w, d);
    // A negative cut keeps the whole length, while 0 is a real cut that leaves no ps_data bits at
    // all.
    const uint32_t used = cut < 0 ? static_cast<uint32_t>(bits) : static_cast<uint32_t>(cut);
    const auto all = w.bytes(0);
    // Rounds up to whole bytes with the offset included: 5 bits used give (3 + 5 + 7) / 8 = 1
    // byte, 6 bits give 2.
    const size_t bytes = (kOffset + used + 7) / 8;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes ? bytes : 1]);
    std::memcpy(exact.get(), all.data(), bytes);
    return readPsData(exact.get(), kOffset, used, s);
}

// Repeatable test values within lo..hi, stepping by 5 and wrapping so that neighbouring bands
// differ by large deltas of both signs. For 0..7 this gives 0, 5, 2, 7, 4, 1, 6, 3 and repeats;
// for -7..7 it cycles through -7, -2, 3. hi must not be below lo, or the modulus can reach zero.
std::vector<int> ramp(int n, int lo, int hi) {
    std::vector<int> v(n);
    for (int b = 0; b < n; ++b) v[b] = lo + (b * 5) % (hi - lo + 1);
    return v;
}

// Keeps PsData's defaults for everything but the values. The vector lengths must suit the
// resolution, so callers that change iidMode or iccMode pass 10 or 34 values.
PsData oneEnvelope(std::vector<int> iid, std::vector<int> icc) {
    PsData d;
    d.iid = {std::move(iid)};
    d.icc = {std::move(icc)};
    return d;
}

// Compares in the reader's output layout, so both vectors need kPsParBands values; data sent at 10
// or 34 bands must be mapped before it is passed here.
void expectEnvelope(const PsFrameParams &f, int e, const std::vector<int> &iid, const std::vector<int> &icc) {
    for (int b = 0; b < kPsParBands; ++b) {
        EXPECT_EQ(f.iid[e][b], iid[b]) << "envelope " << e << " band " << b;
        EXPECT_EQ(f.icc[e][b], icc[b]) << "envelope " << e << " band " << b;
    }
}

} // namespace

TEST(PsReader, OneEnvelopeAlongFrequency) {
    PsState s;
    resetPs(s);
    const auto iid = ramp(20, -7, 7), icc = ramp(20, 0, 7);
    ASSERT_TRUE(readInto(s, oneEnvelope(iid, icc)));
    EXPECT_EQ(s.frame.numEnvelopes, 1);
    // A border is the last slot of its envelope, so -1 and 31 enclose slots 0 to 31, the whole
    // frame.
    EXPECT_EQ(s.frame.borders[0], -1);
    EXPECT_EQ(s.frame.borders[1], 31);
    EXPECT_EQ(s.frame.fineIid, 0);
    expectEnvelope(s.frame, 0, iid, icc);
}

TEST(PsReader, TimeDeltasReferToThePreviousFrameAndEnvelope) {
    PsState s;
    resetPs(s);
    const auto iid0 = ramp(20, -7, 7), icc0 = ramp(20, 0, 7);
    ASSERT_TRUE(readInto(s, oneEnvelope(iid0, icc0)));
    PsData d;
    d.header = false;  // the header in force holds
    d.numEnvIdx = 2;   // two envelopes, both coded along time
    std::vector<int> iid1(iid0), icc1(icc0), iid2(20, 3), icc2(20, 0);
    // The second envelope must be decoded against the first one of this frame, not against the
    // previous frame. In band 0 the values run -7, 7, 3: the deltas are +14 and then -4, and
    // adding -4 to the old -7 would give -11.
    for (int b = 0; b < 20; ++b) {
        iid1[b] = -iid0[b];
        icc1[b] = 7 - icc0[b];
    }
    d.iid = {iid1, iid2};
    d.icc = {icc1, icc2};
    d.iidDt = d.iccDt = {1, 1};
    // The writer needs the previous frame's values to form the first envelope's deltas; the reader
    // has to find the same values in s.
    d.iidPrev = iid0;
    d.iccPrev = icc0;
    ASSERT_TRUE(readInto(s, d));
    EXPECT_EQ(s.frame.numEnvelopes, 2);
    EXPECT_EQ(s.frame.borders[1], 15);
    EXPECT_EQ(s.frame.borders[2], 31);
    expectEnvelope(s.frame, 0, iid1, icc1);
    expectEnvelope(s.frame, 1, iid2, icc2);
}

TEST(PsReader, ResolutionsMapOntoTwentyBands) {
    // 10 bands: each value covers two processing bands.
    PsState s;
    resetPs(s);
    PsData d = oneEnvelope(ramp(10, -7, 7), ramp(10, 0, 7));
    d.iidMode = 0;
    d.iccMode = 3;  // 10 bands (the mixing procedure it names is not the baseline's: read all the same)
    ASSERT_TRUE(readInto(s, d));
    for (int b = 0; b < kPsParBands; ++b) {
        EXPECT_EQ(s.frame.iid[0][b], d.iid[0][b / 2]) << b;
        EXPECT_EQ(s.frame.icc[0][b], d.icc[0][b / 2]) << b;
    }

    // 34 bands: averages over the 34-band bands each processing band covers (worked by hand).
    std::vector<int> iid34(34, 4), icc34(34, 2);
    // All other bands hold 4 or 2, so their averages stay put and a wrong weight or index shows up
    // around the altered ones. Band 1 straddles two processing bands, which is why its -2 enters
    // both of the first two averages.
    iid34[0] = 1, iid34[1] = -2, iid34[2] = 5;
    iid34[28] = 7, iid34[29] = -7, iid34[30] = 3, iid34[31] = -1;
    iid34[12] = -3, iid34[13] = -4;
    icc34[32] = 7, icc34[33] = 0;
    d = oneEnvelope(iid34, icc34);
    d.iidMode = 2;
    d.iccMode = 2;
    resetPs(s);
    ASSERT_TRUE(readInto(s, d));
    // The quotients are cut toward zero, not rounded or floored: 8/3 gives 2, not 3, and -7/2
    // gives -3, where an arithmetic shift would give -4.
    std::vector<int> iid20(20, 4), icc20(20, 2);
    iid20[0] = 0;   // (2*1 - 2) / 3
    iid20[1] = 2;   // (-2 + 2*5) / 3 = 8/3
    iid20[8] = -3;  // (-3 - 4) / 2 = -3.5, toward zero
    iid20[18] = 0;  // (7 - 7 + 3 - 1) / 4 = 1/2
    icc20[19] = 3;  // (7 + 0) / 2
    expectEnvelope(s.frame, 0, iid20, icc20);

    // Fine quantisation: the full range of 31 steps.
    d = oneEnvelope(ramp(20, -15, 15), ramp(20, 0, 7));
    // Mode 4 pairs the fine steps with 20 bands. The ramp reaches both ends of the range, -15 in
    // band 0 and 15 in band 6.
    d.iidMode = 4;
    resetPs(s);
    ASSERT_TRUE(readInto(s, d));
    EXPECT_EQ(s.frame.fineIid, 1);
    expectEnvelope(s.frame, 0, d.iid[0], d.icc[0]);
}

TEST(PsReader, EnvelopeBorders) {
    struct Case {
        int frameClass, numEnvIdx;
        std::vector<int> sent;      // frame class 1
        std::vector<int> borders;   // expected, from borders[0] = -1 on
    } cases[] = {
        {0, 1, {}, {-1, 31}},
        {0, 2, {}, {-1, 15, 31}},
        {0, 3, {}, {-1, 7, 15, 23, 31}},
        {1, 0, {31}, {-1, 31}},
        {1, 1, {9, 20}, {-1, 9, 20, 31}},     // the last envelope is extended to the frame end
        {1, 3, {0, 0, 5, 31}, {-1, 0, 0, 5, 31}},  // an empty envelope is allowed
        {1, 3, {3, 8, 13, 18}, {-1, 3, 8, 13, 18, 31}},
    };
    for (const auto &c : cases) {
        PsState s;
        resetPs(s);
        PsData d;
        d.frameClass = c.frameClass;
        d.numEnvIdx = c.numEnvIdx;
        d.borders = c.sent;
        const int env = pstest::numEnv(d);
        // Each envelope gets its own constant, so the check at the end can tell which one was
        // repeated. With at most four envelopes, IID stays in -2..1 and ICC in 0..3, inside the
        // default ranges.
        for (int e = 0; e < env; ++e) {
            d.iid.push_back(std::vector<int>(20, e - 2));
            d.icc.push_back(std::vector<int>(20, e));
        }
        ASSERT_TRUE(readInto(s, d)) << c.frameClass << " " << c.numEnvIdx;
        ASSERT_EQ(s.frame.numEnvelopes, c.borders.size() - 1);
        for (size_t e = 0; e < c.borders.size(); ++e) EXPECT_EQ(s.frame.borders[e], c.borders[e]) << e;
        // An added envelope repeats the last one sent.
        const int last = s.frame.numEnvelopes - 1;
        // env counts the envelopes sent, last the position after any extension. For borders 9 and
        // 20, env is 2 and last is 2, so the added third envelope must hold IID -1 and ICC 1, as
        // the second does.
        EXPECT_EQ(s.frame.iid[last][0], env - 1 - 2);
        EXPECT_EQ(s.frame.icc[last][0], env - 1);
    }
}

TEST(PsReader, NoEnvelopesHoldTheLastParameters) {
    PsState s;
    resetPs(s);
    PsData d;
    d.numEnvIdx = 2;
    // The two envelopes differ, so the hold below passes only if it takes the last one, and
    // spreads it over the whole frame as a single envelope.
    d.iid = {std::vector<int>(20, 1), ramp(20, -7, 7)};
    d.icc = {std::vector<int>(20, 6), ramp(20, 0, 7)};
    ASSERT_TRUE(readInto(s, d));
    PsData hold;
    hold.header = false;
    hold.numEnvIdx = 0;
    ASSERT_TRUE(readInto(s, hold));
    EXPECT_EQ(s.frame.numEnvelopes, 1);
    EXPECT_EQ(s.frame.borders[1], 31);
    expectEnvelope(s.frame, 0, d.iid[1], d.icc[1]);
}

TEST(PsReader, DisabledParametersAreZero) {
    PsState s;
    resetPs(s);
    // Nonzero parameters go in first, so the zeros checked below must come from the disabled flags
    // and not from the reset.
    ASSERT_TRUE(readInto(s, oneEnvelope(ramp(20, -7, 7), ramp(20, 0, 7))));
    PsData d;
    d.enableIid = 0;
    d.enableIcc = 0;
    d.iid = d.icc = {{}};
    ASSERT_TRUE(readInto(s, d));
    expectEnvelope(s.frame, 0, std::vector<int>(20, 0), std::vector<int>(20, 0));
}

TEST(PsReader, ExtensionsAreReadAndSkippedByTheirLength) {
    const PsData plain = oneEnvelope(ramp(20, -7, 7), ramp(20, 0, 7));
    PsState ref;
    resetPs(ref);
    ASSERT_TRUE(readInto(ref, plain));
    struct {
        bool ipdOpd;
        int extraId;
    } cases[] = {{true, -1}, {false, 2}, {true, 3}, {false, -1}};
    for (const auto &c : cases) {
        PsData d = plain;
        d.enableExt = 1;
        d.ipdOpd = c.ipdOpd;
        d.extraExtId = c.extraId;
        PsState s;
        resetPs(s);
        ASSERT_TRUE(readInto(s, d)) << c.ipdOpd << " " << c.extraId;
        // ref holds the same parameters read without an extension, so the envelope layout must
        // match it whatever the extension carries.
        EXPECT_EQ(s.frame.numEnvelopes, ref.frame.numEnvelopes);
        for (int b = 0; b < 2; ++b) EXPECT_EQ(s.frame.borders[b], ref.frame.borders[b]);
        expectEnvelope(s.frame, 0, plain.iid[0], plain.icc[0]);  // IPD/OPD do not change the processing
    }
}

TEST(PsReader, DamagedDataIsRefused) {
    const PsData good = oneEnvelope(ramp(20, -7, 7), ramp(20, 0, 7));
    struct Case {
        const char *what;
        PsData d;
        bool fresh;  // read into a state that has never seen a header
    };
    std::vector<Case> cases;
    // Starts from data known to be accepted and applies one change, so a refusal can be put down
    // to that change alone.
    auto add = [&](const char *what, auto change, bool fresh = false) {
        PsData d = good;
        change(d);
        cases.push_back({what, d, fresh});
    };
    add("reserved iid_mode", [](PsData &d) { d.iidMode = 6; });
    add("reserved icc_mode", [](PsData &d) { d.iccMode = 7; });
    add("borders going back", [](PsData &d) {
        d.frameClass = 1, d.numEnvIdx = 1, d.borders = {20, 9};
        // Two borders mean two envelopes, so the values are doubled to leave the descending
        // borders as the only damage.
        d.iid.push_back(d.iid[0]), d.icc.push_back(d.icc[0]);
    });
    add("iid above the default range", [](PsData &d) { d.iid[0][3] = 8; });
    add("iid below the default range", [](PsData &d) { d.iid[0][19] = -8; });
    add("fine iid above its range", [](PsData &d) { d.iidMode = 3, d.iid[0] = std::vector<int>(10, 16); });
    add("icc above its range", [](PsData &d) { d.icc[0][5] = 8; });
    add("icc below zero", [](PsData &d) { d.icc[0][0] = -1; });
    add("no header yet", [](PsData &d) { d.header = false; }, true);
    for (const auto &c : cases) {
        // A new state for each case keeps failures from adding up to the fallback to mono, which
        // would change the held parameters.
        PsState s;
        resetPs(s);
        if (!c.fresh) {
            // Gives the state a header and nonzero parameters, so that holding them can be told
            // from clearing them.
            ASSERT_TRUE(readInto(s, good));
        }
        const PsFrameParams before = s.frame;
        EXPECT_FALSE(readInto(s, c.d)) << c.what;
        EXPECT_EQ(std::memcmp(&s.frame, &before, sizeof(before)), 0) << c.what << ": parameters must hold";
    }
}

TEST(PsReader, EveryTruncationHoldsThenGoesMono) {
    PsData full = oneEnvelope(ramp(20, -7, 7), ramp(20, 0, 7));
    // The last border sent is 25, so the reader must append a third envelope up to slot 31.
    full.frameClass = 1, full.numEnvIdx = 1, full.borders = {11, 25};
    full.iid.push_back(ramp(20, -3, 3)), full.icc.push_back(ramp(20, 1, 6));
    full.enableExt = 1, full.ipdOpd = true;
    BitWriter w;
    // This write only measures the length. The loop then tries every shorter one, from no bits to
    // a single missing bit.
    const long bits = static_cast<long>(pstest::writePsData(w, full));
    const PsData first = oneEnvelope(std::vector<int>(20, 5), std::vector<int>(20, 4));
    for (long cut = 0; cut < bits; ++cut) {
        PsState s;
        resetPs(s);
        ASSERT_TRUE(readInto(s, first));
        PsFrameParams held = s.frame;
        EXPECT_FALSE(readInto(s, full, cut)) << "cut at " << cut << " of " << bits;
        EXPECT_EQ(std::memcmp(&s.frame, &held, sizeof(held)), 0) << "cut at " << cut;
    }
    // Repeated failure: the held image gives way to mono (no level difference, full coherence);
    // good data brings the stereo image back.
    PsState s;
    resetPs(s);
    ASSERT_TRUE(readInto(s, first));
    // Up to the last failure but one, the held 5 and 4 must survive; the failure numbered
    // kPsFailuresToMono turns both into 0.
    for (int n = 1; n <= kPsFailuresToMono; ++n) {
        EXPECT_FALSE(readInto(s, full, bits / 2));
        const bool mono = n >= kPsFailuresToMono;
        EXPECT_EQ(s.frame.iid[0][0], mono ? 0 : 5) << n;
        EXPECT_EQ(s.frame.icc[0][7], mono ? 0 : 4) << n;
    }
    ASSERT_TRUE(readInto(s, full));
    EXPECT_EQ(s.frame.numEnvelopes, 3);
    // Index 1 is the second envelope sent; index 2 would be its appended copy.
    expectEnvelope(s.frame, 1, full.iid[1], full.icc[1]);
    // A null buffer must be refused even when the given length is not zero.
    EXPECT_FALSE(readPsData(nullptr, 0, 100, s));
}
