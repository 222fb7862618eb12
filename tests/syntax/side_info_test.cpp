// SPDX-License-Identifier: BSD-2-Clause
// ics_info, section data, scale factors, pulses, TNS data, gain control and
// the channel pair header, on hand-built bitstreams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codebook_data.h"
#include "syntax/band_tables.h"
#include "syntax/syntax.h"

namespace {

// The reader works on the vector's own memory, so the vector must outlive it. That is why tests
// that use the reader directly keep their bytes in a named variable. startBit counts from the most
// significant bit of the first byte.
AACD_BitReader readerOf(const std::vector<uint8_t> &bytes, uint32_t startBit = 0) {
    AACD_BitReader br;
    aacd::bitsStart(br, bytes.data(), static_cast<uint32_t>(bytes.size()));
    br.pos = startBit;
    return br;
}

// Writes 11 bits: a reserved 0, the window sequence, window shape 1, six bits of max_sfb (0..63)
// and a 0 for the prediction flag. The sequence must be a long one, since eight short windows use
// the other layout.
void putIcsLong(BitWriter &bw, int maxSfb, int windowSequence = kOnlyLong) {
    bw.put(0, 1).put(static_cast<uint32_t>(windowSequence), 2).put(1, 1).put(static_cast<uint32_t>(maxSfb), 6).put(0, 1);
}
// Writes 15 bits: a reserved 0, the sequence, window shape 0, four bits of max_sfb (0..15) and the
// seven grouping bits. There is no prediction flag in this form.
void putIcsShort(BitWriter &bw, int maxSfb, int mask) {
    bw.put(0, 1).put(kEightShort, 2).put(0, 1).put(static_cast<uint32_t>(maxSfb), 4).put(static_cast<uint32_t>(mask), 7);
}

// One channel's records, as the channel element decoder provides them.
struct Channel {
    OMXAACIcsInfo ics;
    OMXAACChanInfo ci;
    int16_t sf[128];
    int32_t q[1024];
    uint8_t cb[128];
    int8_t coef[64];  // 60 bytes and a guard
    AACD_LtpInfo ltp;
    int32_t noise = 0, intensity = 0;
    uint32_t bits = 0;

    // The fill patterns in coef and q make it visible which entries a decode wrote; sf and cb stay
    // uninitialised, so read only bands that were decoded. ci points at this object's own ics, so
    // a copied Channel would still refer to the ics of the original.
    explicit Channel(int sfi) {
        std::memset(&ics, 0, sizeof ics);
        std::memset(&ci, 0, sizeof ci);
        std::memset(&ltp, 0, sizeof ltp);
        std::memset(coef, 0x77, sizeof coef);
        for (int32_t &x : q) x = 0x11111111;
        ci.sampling_frequency_index = sfi;
        ci.ics_info_ptr = &ics;
    }
    // Stores the reader's position on failure as well as on success, so that tests can check at
    // which bit the decoder gave up.
    int decode(const std::vector<uint8_t> &bytes, int32_t aot = 2) {
        AACD_BitReader br = readerOf(bytes);
        const int st = aacd::noiselessDecode(br, sf, q, cb, coef, &ci, 0, aot, &ltp, &noise, &intensity);
        bits = br.pos;
        return st;
    }
};

// ---- ics_info ----

TEST(IcsInfo, GroupingFromMask) {
    struct Case { int mask; std::vector<int> groups; };
    // The mask is read from its top bit, one bit for each of windows 1 to 7; a 1 joins the window
    // to the group before it, a 0 opens a new group. Example: 90 is 1011010, so window 1 joins
    // window 0, window 2 opens a group that 3 and 4 join, 5 opens one that 6 joins, and 7 stands
    // alone: 2, 3, 2, 1.
    const Case cases[] = {{0, {1, 1, 1, 1, 1, 1, 1, 1}}, {127, {8}}, {90, {2, 3, 2, 1}}, {111, {3, 5}}, {103, {3, 1, 4}}, {64, {2, 1, 1, 1, 1, 1, 1}}};
    for (const Case &c : cases) {
        BitWriter bw;
        putIcsShort(bw, 11, c.mask);
        const std::vector<uint8_t> bytes = bw.bytes();
        AACD_BitReader br = readerOf(bytes);
        OMXAACIcsInfo ics{};
        OMXAACChanInfo ci{};
        ci.sampling_frequency_index = 8;
        ASSERT_EQ(armACAAC_DecodeIcsInfoData(br, 0, 2, 0, &ci, &ics, nullptr), 0);
        EXPECT_EQ(br.pos, 15u);
        EXPECT_EQ(ics.window_sequence, kEightShort);
        EXPECT_EQ(ics.max_sfb, 11);
        EXPECT_EQ(ics.scale_factor_grouping, c.mask);
        ASSERT_EQ(ics.num_window_groups, static_cast<int>(c.groups.size())) << c.mask;
        for (size_t g = 0; g < c.groups.size(); ++g) EXPECT_EQ(ics.window_group_length[g], c.groups[g]) << c.mask;
        EXPECT_EQ(ci.window_length, 128);
        EXPECT_EQ(ci.num_windows, 8);
        EXPECT_EQ(ci.num_swb, 15);
    }
}

// The limit of 51 belongs to the ics_info stage and does not depend on the rate; the band count of
// the actual rate is checked later by the noiseless decoder. A bad max_sfb stops after 1 + 2 + 1 +
// 6 = 10 bits, before the prediction flag.
TEST(IcsInfo, LongMaxSfbAbove51FailsAfterTenBits) {
    for (int maxSfb = 51; maxSfb <= 63; ++maxSfb) {
        BitWriter bw;
        putIcsLong(bw, maxSfb);
        const std::vector<uint8_t> bytes = bw.bytes();
        AACD_BitReader br = readerOf(bytes);
        OMXAACIcsInfo ics{};
        OMXAACChanInfo ci{};
        ci.sampling_frequency_index = 5;
        const int st = armACAAC_DecodeIcsInfoData(br, 0, 2, 0, &ci, &ics, nullptr);
        if (maxSfb == 51) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(br.pos, 11u);
            EXPECT_EQ(ci.num_swb, 51);
            EXPECT_EQ(ci.window_length, 1024);
            EXPECT_EQ(ics.num_window_groups, 1);
            EXPECT_EQ(ics.window_group_length[0], 1);
        } else {
            EXPECT_EQ(st, OMX_Sts_BandOutOfRange) << maxSfb;
            EXPECT_EQ(br.pos, 10u) << maxSfb;
        }
    }
}

TEST(IcsInfo, PredictionFlagsForObjectTypeOne) {
    // max_sfb 45, limit 40: reset with group number, then 40 flags.
    BitWriter bw;
    bw.put(0, 1).put(kOnlyLong, 2).put(0, 1).put(45, 6).put(1, 1);
    bw.put(1, 1).put(21, 5);
    for (int b = 0; b < 40; ++b) bw.put(b % 3 == 0, 1);
    // Ones after the last flag: a decoder that read max_sfb flags instead of 40 would set
    // prediction_used[40] and end at a later bit.
    bw.put(0xFFFF, 16);
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_BitReader br = readerOf(bytes);
    OMXAACIcsInfo ics{};
    // The channel record may be null here; the header fields still go to ics.
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br, 0, 1, 40, nullptr, &ics, nullptr), 0);
    EXPECT_EQ(br.pos, 11u + 6 + 40);
    EXPECT_EQ(ics.predictor_reset, 1);
    EXPECT_EQ(ics.predictor_reset_group_number, 21);
    for (int b = 0; b < 40; ++b) EXPECT_EQ(ics.prediction_used[b], b % 3 == 0) << b;
    EXPECT_EQ(ics.prediction_used[40], 0);

    // Object type 2: the flag is only stored; nothing more is read.
    AACD_BitReader br2 = readerOf(bytes);
    OMXAACIcsInfo ics2{};
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br2, 0, 2, 40, nullptr, &ics2, nullptr), 0);
    EXPECT_EQ(br2.pos, 11u);
    EXPECT_EQ(ics2.predictor_data_present, 1);
}

TEST(IcsInfo, LtpRecordsForObjectTypeFour) {
    // max_sfb 45: LTP flags for min(45, 40) bands; with common_window 1 a
    // second record follows.
    BitWriter bw;
    bw.put(0, 1).put(kOnlyLong, 2).put(0, 1).put(45, 6).put(1, 1);
    // Each record takes 1 + 11 + 3 + 40 = 55 bits: the present flag, lag, coefficient index and
    // one flag per band. The two records differ in their values so that a swap would show.
    bw.put(1, 1).put(1500, 11).put(5, 3);
    for (int b = 0; b < 40; ++b) bw.put(b & 1, 1);
    bw.put(1, 1).put(77, 11).put(2, 3);
    for (int b = 0; b < 40; ++b) bw.put(1, 1);
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_LtpInfo a{}, b{};
    AACD_LtpInfo *both[2] = {&a, &b};
    AACD_BitReader br = readerOf(bytes);
    OMXAACIcsInfo ics{};
    // The 1 after the reader is common_window, which makes the decoder fill both records, in the
    // order of the pointer array.
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br, 1, 4, 0, nullptr, &ics, both), 0);
    EXPECT_EQ(br.pos, bw.bits());
    EXPECT_EQ(a.ltp_data_present, 1);
    EXPECT_EQ(a.ltp_lag, 1500);
    EXPECT_EQ(a.ltp_coef, 5);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(a.ltp_long_used[k], k & 1);
    EXPECT_EQ(b.ltp_lag, 77);
    EXPECT_EQ(b.ltp_coef, 2);
    EXPECT_EQ(b.ltp_long_used[39], 1);

    // Without common window only the first record is read.
    AACD_BitReader br1 = readerOf(bytes);
    ASSERT_EQ(armACAAC_DecodeIcsInfoData(br1, 0, 4, 0, nullptr, &ics, both), 0);
    EXPECT_EQ(br1.pos, 11u + 1 + 14 + 40);
}

// ---- noiseless decoding: band limits ----

TEST(NoiselessDecode, MaxSfbAboveBandCountFailsBeforeSectionData) {
    struct Case { int sfi; bool shortW; int maxSfb; int status; };
    // The limits are the band counts of each rate: index 3 has 49 long and 14 short bands, index 5
    // has 51 long, index 11 has 40 long and index 0 has 12 short. Failing cases lie one above the
    // limit, passing ones exactly on it.
    const Case cases[] = {{3, false, 50, OMX_Sts_BandOutOfRange}, {3, false, 49, 0},
                          {5, false, 51, 0},                      {11, false, 41, OMX_Sts_BandOutOfRange},
                          {3, true, 15, OMX_Sts_BandOutOfRange},  {0, true, 13, OMX_Sts_BandOutOfRange}};
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(100, 8);
        if (c.shortW) putIcsShort(bw, c.maxSfb, 127);
        else putIcsLong(bw, c.maxSfb);
        // The position after global_gain and the whole of ics_info. Failing cases must stop
        // exactly here, which shows that the check against the rate's band count comes after
        // ics_info has been read in full.
        const uint32_t headerBits = static_cast<uint32_t>(bw.bits());
        // One zero section over all bands, then no pulses, TNS or gain control.
        bw.put(0, 4);
        // Writes the section length as escape fields and a closing remainder. For 49 long bands
        // that is 31 and 18; for 15 short bands 7, 7 and 1. A length that is an exact multiple of
        // the escape still gets a closing 0, because the loop runs once more with left at 0.
        for (int left = c.maxSfb; left >= 0; left -= c.shortW ? 7 : 31) bw.put(static_cast<uint32_t>(std::min(left, c.shortW ? 7 : 31)), c.shortW ? 3 : 5);
        bw.put(0, 3);
        Channel ch(c.sfi);
        const int st = ch.decode(bw.bytes());
        EXPECT_EQ(st, c.status) << c.sfi << " " << c.maxSfb;
        if (st == OMX_Sts_BandOutOfRange) EXPECT_EQ(ch.bits, headerBits);
        else EXPECT_EQ(ch.bits, bw.bits());
    }
}

// ---- section data ----

struct Sections {
    // cb holds maxSfb entries per group, one group after another. sectCb and sectEnd are packed
    // too: the sections of group 1 follow directly on those of group 0, and numSec tells how many
    // belong to each group.
    uint8_t cb[128] = {}, sectCb[120] = {}, sectEnd[120] = {};
    int32_t numSec[8] = {}, noise = 0, intensity = 0;
    uint32_t bits = 0;
    int decode(const std::vector<uint8_t> &bytes, int32_t ws, int32_t groups, int32_t maxSfb) {
        AACD_BitReader br = readerOf(bytes);
        const int st = armACAAC_DecodeSectionData(cb, sectCb, sectEnd, numSec, ws, groups, maxSfb, br, &noise, &intensity);
        bits = br.pos;
        return st;
    }
};

TEST(SectionData, EscapedLengths) {
    struct Case { bool shortW; std::vector<uint32_t> incr; int length; };
    // A field of all ones (31 in five bits, 7 in three) adds its value and announces another
    // field; any other value ends the length. So 31 bands need a trailing 0, while 30 bands need
    // one field.
    const Case cases[] = {{false, {31, 0}, 31}, {false, {31, 9}, 40}, {false, {30}, 30},
                          {true, {7, 0}, 7},    {true, {7, 7, 1}, 15}};
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(3, 4);
        for (uint32_t v : c.incr) bw.put(v, c.shortW ? 3 : 5);
        Sections s;
        ASSERT_EQ(s.decode(bw.bytes(), c.shortW ? kEightShort : kOnlyLong, 1, c.length), 0) << c.length;
        EXPECT_EQ(s.bits, bw.bits());
        EXPECT_EQ(s.numSec[0], 1);
        EXPECT_EQ(s.sectEnd[0], c.length);
        EXPECT_EQ(s.sectCb[0], 3);
        for (int b = 0; b < c.length; ++b) EXPECT_EQ(s.cb[b], 3);
    }
}

TEST(SectionData, Failures) {
    struct Case { const char *what; bool shortW; int maxSfb; std::vector<std::pair<uint32_t, int>> fields; uint32_t bitsAtFailure; };
    // bitsAtFailure includes the length fields of the section that fails. "length 62" stops at 4 +
    // 5 + 5 = 14 bits and leaves its third escape unread; the short case passes 56 after eight
    // escapes and stops at 63 after the ninth, at 4 + 27 = 31 bits. "past max_sfb" reaches 6 + 6 =
    // 12 of 10 bands. With two bands, the third empty section is one too many, at 3 x 9 = 27 bits.
    const Case cases[] = {
        {"length 60", false, 51, {{1, 4}, {31, 5}, {29, 5}}, 14},
        // a run of escapes stops once the length reaches 60
        {"length 62", false, 51, {{1, 4}, {31, 5}, {31, 5}, {31, 5}}, 14},
        {"short length 63", true, 15, {{1, 4}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 3}}, 31},
        {"past max_sfb", false, 10, {{1, 4}, {6, 5}, {2, 4}, {6, 5}}, 18},
        {"too many empty sections", false, 2, {{1, 4}, {0, 5}, {1, 4}, {0, 5}, {1, 4}, {0, 5}}, 27},
    };
    for (const Case &c : cases) {
        BitWriter bw;
        for (auto f : c.fields) bw.put(f.first, f.second);
        Sections s;
        EXPECT_EQ(s.decode(bw.bytes(), c.shortW ? kEightShort : kOnlyLong, 1, c.maxSfb), 1) << c.what;
        EXPECT_EQ(s.bits, c.bitsAtFailure) << c.what;
    }
}

TEST(SectionData, GroupsFlagsAndBandCodebooks) {
    // Two groups, max_sfb 3: group 0 noise over 3 bands; group 1 intensity
    // (15) over 1 band, an empty section, then codebook 1 over 2 bands.
    BitWriter bw;
    bw.put(13, 4).put(3, 3);
    // The empty section is still recorded: it gets codebook 9 and an end equal to the end before
    // it, and it counts towards numSec, but no band takes its codebook.
    bw.put(15, 4).put(1, 3).put(9, 4).put(0, 3).put(1, 4).put(2, 3);
    Sections s;
    ASSERT_EQ(s.decode(bw.bytes(), kEightShort, 2, 3), 0);
    EXPECT_EQ(s.bits, bw.bits());
    EXPECT_EQ(s.noise, 1);
    EXPECT_EQ(s.intensity, 1);
    const uint8_t cb[6] = {13, 13, 13, 15, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.cb[i], cb[i]) << i;
    EXPECT_EQ(s.numSec[0], 1);
    EXPECT_EQ(s.numSec[1], 3);
    // Section ends are band numbers within their group, so they start again in group 1: 3 for
    // group 0, then 1, 1, 3.
    const uint8_t sectCb[4] = {13, 15, 9, 1}, sectEnd[4] = {3, 1, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.sectCb[i], sectCb[i]);
        EXPECT_EQ(s.sectEnd[i], sectEnd[i]);
    }
    // No section reads nothing.
    Sections none;
    // Stale counts from an earlier channel: a max_sfb of 0 must clear them even though no bit is
    // read.
    none.numSec[0] = none.numSec[1] = 5;
    EXPECT_EQ(none.decode(bw.bytes(), kEightShort, 2, 0), 0);
    EXPECT_EQ(none.bits, 0u);
    EXPECT_EQ(none.numSec[0], 0);
    EXPECT_EQ(none.numSec[1], 0);
    EXPECT_EQ(none.noise, 0);
}

// ---- scale factors ----

TEST(ScaleFactors, RunningValuesPerKind) {
    const uint8_t cb[9] = {1, 0, 13, 13, 14, 5, 15, 12, 13};
    // The differences at bands 1 and 2 are placeholders: a band with codebook 0 has no code word,
    // and the first noise band carries a 9-bit number instead. The last two are the extremes a
    // code word can express.
    const int deltas[9] = {-7, 0, 0, 4, -20, 3, 9, -60, 60};
    const uint32_t firstNoise = 300;
    BitWriter bw;
    for (int b = 0; b < 9; ++b) {
        if (cb[b] == 0) continue;
        if (b == 2) bw.put(firstNoise, 9);
        else putScaleDelta(bw, deltas[b]);
    }
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_BitReader br = readerOf(bytes);
    int16_t sf[128];
    ASSERT_EQ(armACAAC_DecodeScaleFactorData(sf, 1, 120, cb, 9, br), 0);
    EXPECT_EQ(br.pos, bw.bits());
    // Three separate running values, each unaffected by bands of the other kinds. Scale factors
    // start from the gain 120: 113, 116, 56, and codebook 12 belongs to this chain. Intensity
    // starts from 0: -20, -11. Noise starts at 120 - 346 + 300 = 74, then 78 and 138.
    const int16_t want[9] = {113, 0, 120 - 346 + 300, 74 + 4, -20, 113 + 3, -20 + 9, 116 - 60, 78 + 60};
    for (int b = 0; b < 9; ++b) EXPECT_EQ(sf[b], want[b]) << b;
}

// The 9-bit start value occurs once per channel and not once per group: the noise band that opens
// group 2 is a difference to the last noise value of group 1, 252 + 10 = 262. The scale factor
// chain likewise goes on across groups, from 93 to 92.
TEST(ScaleFactors, FirstNoiseBandInLaterGroupReadsNineBits) {
    // Three groups, max_sfb 2: group 0 spectral, groups 1 and 2 noise.
    const uint8_t cb[6] = {1, 1, 13, 13, 13, 1};
    BitWriter bw;
    putScaleDelta(bw, 1);
    putScaleDelta(bw, 2);
    bw.put(511, 9);
    putScaleDelta(bw, -3);
    putScaleDelta(bw, 10);
    putScaleDelta(bw, -1);
    const std::vector<uint8_t> bytes = bw.bytes();
    AACD_BitReader br = readerOf(bytes);
    int16_t sf[128];
    ASSERT_EQ(armACAAC_DecodeScaleFactorData(sf, 3, 90, cb, 2, br), 0);
    EXPECT_EQ(br.pos, bw.bits());
    const int16_t want[6] = {91, 93, 90 - 346 + 511, 255 - 3, 252 + 10, 92};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sf[i], want[i]) << i;
}

// ---- pulses, TNS, gain control: whole channels ----

// global_gain, long ics_info, one codebook-1 section over band 0 (4 lines at
// 48 kHz) with scale factor delta 0; the caller continues with pulse data.
void putSmallLongChannel(BitWriter &bw) {
    bw.put(100, 8);
    putIcsLong(bw, 1);
    // Codebook 1 in four bits and a length of 1 in five. The caller must still write the pulse,
    // TNS and gain control flags and then the code word for the section's lines, in that order.
    bw.put(1, 4).put(1, 5);
    putScaleDelta(bw, 0);
}

TEST(Pulses, AddedToQuantisedLines) {
    const int32_t values[4] = {0, 1, -1, 1};
    BitWriter bw;
    putSmallLongChannel(bw);
    bw.put(1, 1).put(2, 2).put(0, 6);              // three pulses from band 0
    bw.put(0, 5).put(3, 4).put(1, 5).put(5, 4).put(1, 5).put(7, 4);
    bw.put(0, 1).put(0, 1);                        // no TNS, no gain control
    putSpectral(bw, 1, values, 4);
    Channel ch(3);
    ASSERT_EQ(ch.decode(bw.bytes()), 0);
    EXPECT_EQ(ch.bits, bw.bits());
    EXPECT_EQ(ch.q[0], -3);  // a zero line becomes -amp
    EXPECT_EQ(ch.q[1], 6);
    EXPECT_EQ(ch.q[2], -8);
    EXPECT_EQ(ch.q[3], 1);
    // The constructor filled q with a non-zero pattern, so this shows that the decoder itself
    // clears the lines above max_sfb.
    for (int i = 4; i < 1024; ++i) ASSERT_EQ(ch.q[i], 0);
    EXPECT_EQ(ch.sf[0], 100);
}

TEST(Pulses, Failures) {
    struct Case { const char *what; int sfi; std::vector<std::pair<uint32_t, int>> fields; int status; uint32_t extra; };
    // extra counts the bits after the pulse flag. A bad start band is reported after the count and
    // the band, 2 + 6 = 8 bits; a line past the end is reported after all four pulses, 8 + 4 x 9 =
    // 44 bits.
    const Case cases[] = {
        {"start band 49 of 49", 3, {{0, 2}, {49, 6}}, OMX_Sts_PulseOutOfRange, 8},
        {"start band 40 of 40", 11, {{0, 2}, {40, 6}}, OMX_Sts_PulseOutOfRange, 8},
        // band 48 starts at 928: 928 + 31 + 31 + 31 = 1021, + 3 = 1024
        {"line 1024", 3, {{3, 2}, {48, 6}, {31, 5}, {1, 4}, {31, 5}, {1, 4}, {31, 5}, {1, 4}, {3, 5}, {1, 4}},
         OMX_Sts_PulseOutOfRange, 44},
    };
    for (const Case &c : cases) {
        BitWriter bw;
        putSmallLongChannel(bw);
        const uint32_t before = static_cast<uint32_t>(bw.bits()) + 1;
        bw.put(1, 1);
        for (auto f : c.fields) bw.put(f.first, f.second);
        bw.put(0, 32);
        Channel ch(c.sfi);
        EXPECT_EQ(ch.decode(bw.bytes()), c.status) << c.what;
        EXPECT_EQ(ch.bits, before + c.extra) << c.what;
    }
    // 928 + 31 + 31 + 31 + 2 = 1023 is the last line a pulse may reach.
    BitWriter ok;
    const int32_t values[4] = {0, 0, 0, 0};
    putSmallLongChannel(ok);
    // max_sfb is 1 in this channel, yet pulses starting at band 48 are accepted: the start band is
    // held against the band count of the rate, and pulses may change lines above max_sfb.
    ok.put(1, 1).put(3, 2).put(48, 6).put(31, 5).put(1, 4).put(31, 5).put(1, 4).put(31, 5).put(1, 4).put(2, 5).put(9, 4);
    ok.put(0, 2);
    putSpectral(ok, 1, values, 4);
    Channel ch(3);
    ASSERT_EQ(ch.decode(ok.bytes()), 0);
    EXPECT_EQ(ch.q[1023], -9);
    EXPECT_EQ(ch.q[928 + 31], -1);
}

// Pulses are not allowed with eight short windows. The error comes on the flag itself, so the 32
// ones behind it stay unread.
TEST(Pulses, ShortWindowFailsAfterTheFlag) {
    BitWriter bw;
    bw.put(100, 8);
    putIcsShort(bw, 1, 127);
    bw.put(0, 4).put(1, 3);  // one zero section
    bw.put(1, 1);
    bw.put(0xFFFFFFFF, 32);
    Channel ch(3);
    EXPECT_EQ(ch.decode(bw.bytes()), OMX_Sts_InvalidCombination);
    EXPECT_EQ(ch.bits, bw.bits() - 32);
}

TEST(GainControl, Rejected) {
    BitWriter bw;
    putSmallLongChannel(bw);
    // No pulses, no TNS, then gain control present. The error is raised on this flag, before its
    // data or the spectral values are read.
    bw.put(0, 1).put(0, 1).put(1, 1);
    bw.put(0xFFFFFFFF, 32);
    Channel ch(3);
    EXPECT_EQ(ch.decode(bw.bytes()), OMX_Sts_GainControlPresent);
    EXPECT_EQ(ch.bits, bw.bits() - 32);
}

// ---- TNS data ----

struct Tns {
    int32_t nFilt[8], res[8], len[8], order[8], dir[8];
    int8_t coef[64];
    uint32_t bits = 0;
    // -9 and 0x77 mark entries the decoder has not written. The tests rely on this to see which
    // slots an empty filter or a window without filters leaves alone.
    Tns() {
        for (int i = 0; i < 8; ++i) nFilt[i] = res[i] = len[i] = order[i] = dir[i] = -9;
        std::memset(coef, 0x77, sizeof coef);
    }
    // The TNS stage reports no status here, so tests judge it by the values it stores and by the
    // position it ends on.
    void decode(const std::vector<uint8_t> &bytes, int aot, int sfi, int ws, int windows) {
        AACD_BitReader br = readerOf(bytes);
        armACAAC_DecodeTNSData(aot, sfi, ws, coef, br, windows, nFilt, res, len, order, dir);
        bits = br.pos;
    }
};

TEST(TnsData, LongOrderLimitByRate) {
    struct Case { int sfi; int aot; int kept; };
    // The order field is 15 in every case; kept is what remains after the limit. Indexes 0, 3 and
    // 4 are held to 12, while 5, 6 and 11 keep all 15. Object type 3 is held to 12 at index 6 too.
    const Case cases[] = {{3, 2, 12}, {4, 2, 12}, {0, 2, 12}, {5, 2, 15}, {6, 2, 15}, {11, 2, 15}, {6, 3, 12}};
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(1, 2).put(1, 1);            // one filter, 4-bit resolution
        bw.put(33, 6).put(15, 5).put(1, 1).put(0, 1);
        for (int i = 0; i < c.kept; ++i) bw.put(static_cast<uint32_t>(i), 4);
        bw.put(0xFFFF, 16);
        Tns t;
        t.decode(bw.bytes(), c.aot, c.sfi, kOnlyLong, 1);
        // Only the kept coefficients are read from the stream. An order cut to 12 ends at 2 + 1 +
        // 6 + 5 + 2 + 48 = 64 bits, one of 15 at 76.
        EXPECT_EQ(t.bits, 2u + 1 + 6 + 5 + 2 + 4 * c.kept) << c.sfi;
        EXPECT_EQ(t.nFilt[0], 1);
        EXPECT_EQ(t.res[0], 4);
        EXPECT_EQ(t.len[0], 33);
        EXPECT_EQ(t.order[0], c.kept);
        EXPECT_EQ(t.dir[0], 1);
        for (int i = 0; i < c.kept; ++i) EXPECT_EQ(t.coef[i], i < 8 ? i : i - 16) << i;  // 4-bit two's complement
        EXPECT_EQ(t.coef[c.kept], 0x77);
    }
}

TEST(TnsData, CompressedCoefficientsAndOrderZero) {
    // Filter 0: order 0 (nothing more); filter 1: 3-bit resolution,
    // compressed to 2 bits: fields 0..3 -> 0, 1, -2, -1.
    BitWriter bw;
    bw.put(2, 2).put(0, 1);
    // An order of 0 ends the filter after its length and order: no direction bit, compression bit
    // or coefficients follow.
    bw.put(10, 6).put(0, 5);
    bw.put(20, 6).put(4, 5).put(0, 1).put(1, 1).put(0, 2).put(1, 2).put(2, 2).put(3, 2);
    Tns t;
    t.decode(bw.bytes(), 2, 3, kOnlyLong, 1);
    EXPECT_EQ(t.bits, bw.bits());
    EXPECT_EQ(t.res[0], 3);
    EXPECT_EQ(t.order[0], 0);
    EXPECT_EQ(t.dir[0], -9);  // not written for an empty filter
    EXPECT_EQ(t.order[1], 4);
    EXPECT_EQ(t.dir[1], 0);
    const int8_t want[4] = {0, 1, -2, -1};
    // The empty filter takes no room in coef, so the coefficients of filter 1 start at index 0,
    // although its order and direction sit in slot 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.coef[i], want[i]);
}

TEST(TnsData, LargestFiltersFillSixtyBytesExactly) {
    // Long: three filters of order field 31, limit 20 -> 60 coefficients.
    BitWriter bw;
    bw.put(3, 2).put(1, 1);
    for (int f = 0; f < 3; ++f) {
        bw.put(1, 6).put(31, 5).put(0, 1).put(0, 1);
        for (int i = 0; i < 20; ++i) bw.put(7, 4);
    }
    Tns t;
    // The order fields of 31 are cut to the limit of 20 before the coefficients are read, which is
    // what keeps three filters within 60 bytes. The guard bytes behind them must still hold the
    // fill.
    t.decode(bw.bytes(), 2, 11, kOnlyLong, 1);
    EXPECT_EQ(t.bits, bw.bits());
    for (int i = 0; i < 60; ++i) ASSERT_EQ(t.coef[i], 7);
    for (int i = 60; i < 64; ++i) EXPECT_EQ(t.coef[i], 0x77);

    // Short: eight windows of order 7 (4-bit) -> 56; a window count above 8
    // is held to the 8 slots.
    BitWriter sb;
    for (int w = 0; w < 8; ++w) {
        sb.put(1, 1).put(1, 1).put(5, 4).put(7, 3).put(1, 1).put(0, 1);
        // Values 8 to 15 in four bits are negative, so window w stores w - 8, from -8 to -1. A
        // different value per window shows that the coefficients land in window order, seven
        // apart.
        for (int i = 0; i < 7; ++i) sb.put(static_cast<uint32_t>(w + 8), 4);
    }
    sb.put(0xFFFFFFFF, 32);
    Tns s;
    // A window count of 12 would run past the eight-entry arrays if it were used as given. The
    // position check shows that nothing is read for the windows beyond the eighth.
    s.decode(sb.bytes(), 2, 3, kEightShort, 12);
    EXPECT_EQ(s.bits, sb.bits() - 32);
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(s.nFilt[w], 1);
        EXPECT_EQ(s.order[w], 7);
        EXPECT_EQ(s.len[w], 5);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(s.coef[7 * w + i], w - 8);
    }
    EXPECT_EQ(s.coef[56], 0x77);
}

TEST(TnsData, ShortWindowsWithoutFilterKeepTheirSlots) {
    BitWriter bw;
    for (int w = 0; w < 8; ++w) {
        if (w % 3) {
            bw.put(0, 1);
            continue;
        }
        // Windows 0, 3 and 6 get a filter of order 2 with 3-bit coefficients, where the field 4
        // means -4. The other windows consist of one 0 bit.
        bw.put(1, 1).put(0, 1).put(3, 4).put(2, 3).put(0, 1).put(0, 1).put(3, 3).put(4, 3);
    }
    Tns t;
    t.decode(bw.bytes(), 2, 3, kEightShort, 8);
    EXPECT_EQ(t.bits, bw.bits());
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(t.nFilt[w], w % 3 ? 0 : 1);
        EXPECT_EQ(t.order[w], w % 3 ? -9 : 2);
        EXPECT_EQ(t.res[w], w % 3 ? -9 : 3);
    }
    // Filter records keep one slot per window, but coefficients are packed: those of windows 0, 3
    // and 6 lie next to each other, so a consumer has to walk them by the orders of the windows
    // that have a filter.
    const int8_t want[6] = {3, -4, 3, -4, 3, -4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t.coef[i], want[i]);
}

// ---- channel pair header ----

struct Pair {
    OMXAACIcsInfo ics{};
    OMXAACChanPairElt cpe{};
    uint32_t bits = 0;
    int decode(const std::vector<uint8_t> &bytes, int aot = 2) {
        // Refilled before each decode, so that flags the decoder did not write can be told from
        // flags it read as 0.
        std::memset(cpe.ms_used, 0xEE, sizeof cpe.ms_used);
        AACD_BitReader br = readerOf(bytes);
        const int st = aacd::decodeChanPairElt(br, &ics, &cpe, aot, nullptr);
        bits = br.pos;
        return st;
    }
};

TEST(ChanPairElt, MsMaskRows) {
    // Short windows, grouping 3 + 5, max_sfb 3: ms_used[g][sfb] in order.
    BitWriter bw;
    // Four bits of element tag, then common_window. Only with common_window set do ics_info and
    // the mask field follow in the header.
    bw.put(5, 4).put(1, 1);
    putIcsShort(bw, 3, 111);
    bw.put(1, 2);
    const int flags[2][3] = {{1, 0, 1}, {0, 1, 1}};
    for (auto &row : flags)
        for (int f : row) bw.put(static_cast<uint32_t>(f), 1);
    bw.put(0xFF, 8);
    Pair p;
    ASSERT_EQ(p.decode(bw.bytes()), 0);
    EXPECT_EQ(p.bits, bw.bits() - 8);
    EXPECT_EQ(p.cpe.common_window, 1);
    EXPECT_EQ(p.cpe.ms_mask_present, 1);
    for (int g = 0; g < 2; ++g) {
        for (int b = 0; b < 3; ++b) EXPECT_EQ(p.cpe.ms_used[g][b], flags[g][b]);
        // Each group has a row of fixed width, so entries above max_sfb keep the fill instead of
        // holding the next group's flags.
        EXPECT_EQ(p.cpe.ms_used[g][3], 0xEE);
    }
    EXPECT_EQ(p.cpe.ms_used[2][0], 0xEE);
}

TEST(ChanPairElt, HeaderCases) {
    struct Case { const char *what; int common; int maxSfb; uint32_t mask; int aot; int status; uint32_t bits; };
    // The last number is the expected end position: 5 bits of tag and common_window, 11 of
    // ics_info and 2 of mask. Object types 1 and 3 are refused before any bit is read, and a
    // max_sfb of 55 stops within ics_info, after 10 of its bits.
    const Case cases[] = {
        {"mask 1, max_sfb 0: no flags", 1, 0, 1, 2, 0, 5 + 11 + 2},
        {"mask 2: no flags", 1, 20, 2, 2, 0, 5 + 11 + 2},
        {"mask 3: no flags", 1, 20, 3, 4, 0, 5 + 11 + 2},
        {"mask 0", 1, 20, 0, 2, 0, 5 + 11 + 2},
        {"no common window", 0, 20, 1, 2, 0, 5},
        {"max_sfb 55", 1, 55, 1, 2, OMX_Sts_BandOutOfRange, 5 + 10},
        {"object type 1", 1, 20, 1, 1, OMX_Sts_InvalidCombination, 0},
        {"object type 3", 1, 20, 1, 3, OMX_Sts_InvalidCombination, 0},
    };
    for (const Case &c : cases) {
        BitWriter bw;
        bw.put(9, 4).put(static_cast<uint32_t>(c.common), 1);
        putIcsLong(bw, c.maxSfb);
        bw.put(c.mask, 2).put(0xFFFFFFFF, 32);
        Pair p;
        EXPECT_EQ(p.decode(bw.bytes(), c.aot), c.status) << c.what;
        EXPECT_EQ(p.bits, c.bits) << c.what;
        // The mask value is compared only where it was read; without a common window the header
        // ends before it.
        if (c.status == 0 && c.common) {
            EXPECT_EQ(p.cpe.ms_mask_present, static_cast<int>(c.mask)) << c.what;
        }
        EXPECT_EQ(p.cpe.ms_used[0][0], 0xEE) << c.what;
    }
}

// ---- exported forms ----

TEST(ExportedForms, PositionWrittenBackAsPointerAndOffset) {
    BitWriter bw;
    bw.put(0, 3);  // start at bit offset 3
    const int32_t values[4] = {1, 1, 0, -1};
    putSmallLongChannel(bw);
    bw.put(0, 3);
    putSpectral(bw, 1, values, 4);
    const std::vector<uint8_t> bytes = bw.bytes();
    Channel ch(3);
    const uint8_t *p = bytes.data();
    int32_t off = 3;
    ASSERT_EQ(omxACAAC_NoiselessDecode(&p, &off, ch.sf, ch.q, ch.cb, ch.coef, &ch.ci, 0, 2, &ch.ltp, &ch.noise,
                                       &ch.intensity),
              0);
    // The exported form returns its position as a byte pointer and a bit offset; together they
    // must equal the number of bits written, including the three at the start.
    EXPECT_EQ(static_cast<size_t>(p - bytes.data()) * 8 + static_cast<size_t>(off), bw.bits());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ch.q[i], values[i]);

    // Channel pair header: bad bit offset -> -2, position unchanged.
    OMXAACIcsInfo ics{};
    OMXAACChanPairElt cpe{};
    p = bytes.data();
    // An offset has to lie within a byte, 0 to 7, so 8 is the smallest bad value.
    off = 8;
    EXPECT_EQ(omxACAAC_DecodeChanPairElt(&p, &off, &ics, &cpe, 2, nullptr), OMX_Sts_InvalidCombination);
    EXPECT_EQ(p, bytes.data());
    EXPECT_EQ(off, 8);
    // The bits from 3 on are the gain 100, 01100100. Starting at bit 5, the tag takes 1001 and
    // common_window is the 0 at bit 9, so the header ends at bit 10: byte 1, offset 2.
    off = 5;
    EXPECT_EQ(omxACAAC_DecodeChanPairElt(&p, &off, &ics, &cpe, 2, nullptr), 0);  // common_window bit is 0 here
    EXPECT_EQ(p, bytes.data() + 1);
    EXPECT_EQ(off, 2);
}

// A long channel with random sections, scale factors, TNS and values, end to
// end through the noiseless decoder.
TEST(NoiselessDecode, RandomLongChannelsRoundTrip) {
    // A fixed seed, so a failing rep can be reproduced.
    std::mt19937 rng(11);
    for (int rep = 0; rep < 200; ++rep) {
        const int sfi = static_cast<int>(rng() % 12);
        const int bands = numSwbLong[sfi];
        const int maxSfb = static_cast<int>(rng() % (bands + 1));
        const int gain = 80 + static_cast<int>(rng() % 100);
        BitWriter bw;
        bw.put(static_cast<uint32_t>(gain), 8);
        // Gives window sequence 0 or 3, both of which use one long window and this form of
        // ics_info.
        putIcsLong(bw, maxSfb, static_cast<int>(rng() % 2) * 3);
        std::vector<int> bandCb(maxSfb);
        for (int k = 0; k < maxSfb;) {
            const int len = std::min(maxSfb - k, 1 + static_cast<int>(rng() % 12));
            static const int books[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14};
            const int cb = books[rng() % 14];
            bw.put(static_cast<uint32_t>(cb), 4);
            int left = len;
            while (left >= 31) { bw.put(31, 5); left -= 31; }
            bw.put(static_cast<uint32_t>(left), 5);
            for (int b = k; b < k + len; ++b) bandCb[b] = cb;
            k += len;
        }
        std::vector<int16_t> wantSf(maxSfb);
        // The expected values are modelled here apart from the decoder: scale factors run from the
        // gain, intensity from 0, and noise from its first 9-bit number.
        int sf = gain, is = 0, ne = 0;
        bool noise = false;
        for (int b = 0; b < maxSfb; ++b) {
            const int cb = bandCb[b];
            const int d = static_cast<int>(rng() % 21) - 10;
            if (cb == 0) { wantSf[b] = 0; continue; }
            if (cb == 13 && !noise) {
                noise = true;
                const int n = static_cast<int>(rng() % 512);
                bw.put(static_cast<uint32_t>(n), 9);
                wantSf[b] = static_cast<int16_t>(ne = gain - 346 + n);
                continue;
            }
            putScaleDelta(bw, d);
            // The reference selects which running value the difference changes, so bands of one
            // kind leave the other two as they were.
            int &v = cb == 13 ? ne : (cb == 14 ? is : sf);
            v += d;
            wantSf[b] = static_cast<int16_t>(v);
        }
        bw.put(0, 1);  // no pulses
        // One TNS filter: 3-bit resolution, length 5, order 3, direction 0, compressed to 2-bit
        // fields. The fields 1, 2, 3 decode to 1, -2, -1, which is why coef[2] is expected to be
        // -1.
        bw.put(1, 1).put(1, 2).put(0, 1).put(5, 6).put(3, 5).put(0, 1).put(1, 1).put(1, 2).put(2, 2).put(3, 2);
        bw.put(0, 1);
        std::vector<int32_t> want(1024, 0);
        for (int b = 0; b < maxSfb; ++b) {
            const int cb = bandCb[b];
            // Noise and intensity bands have no spectral code words; their lines stay 0 in want,
            // and the decoder must return 0 for them.
            if (cb == 0 || cb >= 12) continue;
            const int lo = swbOffsetLong[sfi][b], hi = swbOffsetLong[sfi][b + 1];
            for (int i = lo; i < hi; ++i) {
                const BookShape s = bookShape(cb);
                // Codebook 11 is drawn up to 40, beyond the 16 where escapes begin, so that both
                // plain and escaped values occur.
                const int lav = cb == 11 ? 40 : s.lav;
                want[i] = static_cast<int32_t>(rng() % (2 * lav + 1)) - lav;
            }
            // putSpectral consumes whole tuples of two or four values; AAC band widths are
            // multiples of four, so no tuple reaches into the next band.
            putSpectral(bw, cb, &want[lo], hi - lo);
        }
        Channel ch(sfi);
        ASSERT_EQ(ch.decode(bw.bytes()), 0) << rep;
        ASSERT_EQ(ch.bits, bw.bits()) << rep;
        EXPECT_EQ(ch.ci.global_gain, gain);
        for (int b = 0; b < maxSfb; ++b) ASSERT_EQ(ch.sf[b], wantSf[b]) << rep << " band " << b;
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(ch.q[i], want[i]) << rep << " line " << i;
        EXPECT_EQ(ch.noise, noise ? 1 : 0);
        EXPECT_EQ(ch.ci.tns_data_present, 1);
        EXPECT_EQ(ch.ci.order[0], 3);
        EXPECT_EQ(ch.coef[2], -1);
    }
}

} // namespace
