// SPDX-License-Identifier: BSD-2-Clause
// The generated SBR and PS tables against tools/data/sbr_tables.json: every
// code of every Huffman table decodes to its value and length through the
// table walk, and the numbers lie within their rounding of the data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "sbr/sbr_bits.h"
#include "sbr/sbr_tables.h"
#include "sbr/sbr_json.h"

using namespace aacd::sbr;

namespace {

// Ties a table name, as looked up through sbrjson::table, to the generated table it must agree
// with. The member is a reference, so the tests walk the very tables the decoder headers declare,
// which must outlive the entry.
struct NamedTable {
    const char *json;
    const HuffTable &table;
};

// Both Huffman tests that loop over tables take their list from here, so a table without an entry
// gets neither the decode check nor the prefix and completeness check.
const NamedTable kHuffman[] = {
    {"sbr_envelope_1_5db_time", kHuffEnvelope15Time},
    {"sbr_envelope_1_5db_freq", kHuffEnvelope15Freq},
    {"sbr_envelope_balance_1_5db_time", kHuffBalance15Time},
    {"sbr_envelope_balance_1_5db_freq", kHuffBalance15Freq},
    {"sbr_envelope_3_0db_time", kHuffEnvelope30Time},
    {"sbr_envelope_3_0db_freq", kHuffEnvelope30Freq},
    {"sbr_envelope_balance_3_0db_time", kHuffBalance30Time},
    {"sbr_envelope_balance_3_0db_freq", kHuffBalance30Freq},
    {"sbr_noise_3_0db_time", kHuffNoiseTime},
    {"sbr_noise_balance_3_0db_time", kHuffNoiseBalanceTime},
    {"ps_iid_default_time", kHuffPsIidTime},
    {"ps_iid_default_freq", kHuffPsIidFreq},
    {"ps_iid_fine_time", kHuffPsIidFineTime},
    {"ps_iid_fine_freq", kHuffPsIidFineFreq},
    {"ps_icc_time", kHuffPsIccTime},
    {"ps_icc_freq", kHuffPsIccFreq},
    {"ps_ipd_time", kHuffPsIpdTime},
    {"ps_ipd_freq", kHuffPsIpdFreq},
    {"ps_opd_time", kHuffPsOpdTime},
    {"ps_opd_freq", kHuffPsOpdFreq},
};

// |q / 2^bits - x| within half a step (plus the data's own double rounding).
void expectQ(int64_t q, double x, int bits, const std::string &what) {
    // Scaling by a power of two does not round for |q| below 2^53, so the whole tolerance is left
    // for the table's own rounding. At 31 bits, q = 2^30 stands for 0.5, and a 1.0 clamped to 2^31
    // - 1 would be a full step off and fail.
    const double step = std::ldexp(1.0, -bits);
    EXPECT_LE(std::fabs(static_cast<double>(q) * step - x), 0.5 * step * (1 + 1e-6)) << what;
}

} // namespace

TEST(SbrTables, EveryCodeDecodesToItsValue) {
    // A fixed seed gives the same random fill bits on each run, so a failure can be repeated.
    std::mt19937 rng(17);
    for (const NamedTable &t : kHuffman) {
        const sbrjson::Value &codes = sbrjson::table(t.json)["codes"];
        // Start values on the wrong side of the expected range, so that the first code replaces
        // both.
        int lo = 1000, hi = -1000;
        unsigned longest = 0;
        for (const sbrjson::Value &c : codes.items) {
            const std::string &bits = c["bits"].text;
            const int value = static_cast<int>(c["value"].number);
            lo = std::min(lo, value);
            hi = std::max(hi, value);
            longest = std::max<unsigned>(longest, bits.size());
            // Must come before the shifts below: with more than 32 bits, 32 - bits.size() would
            // wrap around to a huge unsigned count.
            ASSERT_LE(bits.size(), 32u);
            uint32_t code = 0;
            // Reads the text as a binary number, first character highest: "101" goes 1, 2, 5.
            for (char b : bits) code = code << 1 | (b == '1');
            // The code word at the top of the 32 bits, then all zeros, all
            // ones, or random bits: the walk looks at the code word only.
            for (int fill = 0; fill < 6; ++fill) {
                // Fill 0 gives zeros, fill 1 gives ones, and fills 2 to 5 give four random
                // patterns.
                const uint32_t rest = fill == 0 ? 0u : fill == 1 ? ~0u : static_cast<uint32_t>(rng());
                // Left-aligns the code and puts the fill right behind it. For "101" with ones, 5
                // << 29 is 0xA0000000 and ~0u >> 3 is 0x1FFFFFFF, together 0xBFFFFFFF. A 32-bit
                // code leaves no room for fill and is taken as it is, since shifting a 32-bit
                // value by 32 is undefined.
                const uint32_t word =
                    bits.size() == 32 ? code : code << (32 - bits.size()) | (rest >> bits.size());
                uint32_t length = 0;
                const int got = huffDecode(t.table, word, length);
                ASSERT_EQ(got, value) << t.json << " code " << bits;
                // The length matters as much as the value: a reader advances by it, so a wrong one
                // would misplace the codes that follow.
                ASSERT_EQ(length, bits.size()) << t.json << " code " << bits;
            }
        }
        // Equality, not a bound: limits in the table that are wider than the codes need fail as
        // well as limits that are too narrow.
        EXPECT_EQ(t.table.minValue, lo) << t.json;
        EXPECT_EQ(t.table.maxValue, hi) << t.json;
        EXPECT_EQ(t.table.maxLength, longest) << t.json;
    }
}

// What the decoder relies on besides the codes themselves: no code is a
// prefix of another, and the codes fill the code space (so every bit
// pattern is some code word), checked on the data.
TEST(SbrTables, CodesArePrefixFreeAndComplete) {
    for (const NamedTable &t : kHuffman) {
        // The set sorts the codes as text. If one code is a prefix of another, each string sorted
        // between them starts with that prefix too, so comparing neighbours is enough. With "0",
        // "10" and "100", the clash shows between the last two.
        std::set<std::string> codes;
        long double kraft = 0;
        for (const sbrjson::Value &c : sbrjson::table(t.json)["codes"].items) {
            codes.insert(c["bits"].text);
            // A code of L bits takes up 2^-L of the code space. For "0", "10" and "11" that is 1/2
            // + 1/4 + 1/4 = 1.
            kraft += std::ldexp(1.0L, -static_cast<int>(c["bits"].text.size()));
        }
        // The iterator b stays one ahead of a, and compare gives 0 exactly when *b begins with *a.
        // Taking next(a) needs at least one code in the set; with just one, the loop does not run.
        for (auto a = codes.begin(), b = std::next(a); b != codes.end(); ++a, ++b)
            EXPECT_NE(b->compare(0, a->size(), *a), 0) << t.json << ": " << *a << " prefixes " << *b;
        // Exact comparison works because the terms are powers of two, which add up without
        // rounding at these lengths. A sum below 1 would leave some bit pattern without a code.
        EXPECT_EQ(kraft, 1.0L) << t.json;
    }
}

TEST(SbrTables, ReadHuffAdvancesByTheCodeLength) {
    // Two codes of the 1.5 dB frequency table back to back in a byte buffer.
    const sbrjson::Value &codes = sbrjson::table("sbr_envelope_1_5db_freq")["codes"];
    // Depends on the order of the data: the value is the index minus 60. A reordered list would
    // break the expected values below.
    const std::string a = codes[0]["bits"].text, b = codes[60]["bits"].text;  // -60 and 0
    // The leading bits make the first code start in the middle of a byte.
    std::string all = "1010";  // 4 bits first, as in a payload
    all += a;
    all += b;
    // Holds 64 bits, which the 4 leading bits and both codes must fit. It starts at zero, so the
    // loop below has to set the one bits only.
    uint8_t buf[8] = {};
    // Packs the highest bit of each byte first: bit 4 of the text becomes 0x80 >> 4 = 0x08 in byte
    // 0.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == '1') buf[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    AACD_BitReader br;
    // The byte count is rounded up, so 21 bits would give (21 + 7) / 8 = 3 bytes.
    aacd::bitsStart(br, buf, static_cast<uint32_t>((all.size() + 7) / 8));
    // The position counts bits; this steps over the leading four without reading them.
    br.pos = 4;
    EXPECT_EQ(bitsReadHuff(br, kHuffEnvelope15Freq), -60);
    // The second read starts from this position, so it can find its code only if the first stopped
    // exactly at the end of its own.
    EXPECT_EQ(br.pos, 4 + a.size());
    EXPECT_EQ(bitsReadHuff(br, kHuffEnvelope15Freq), 0);
    EXPECT_EQ(br.pos, all.size());
}

TEST(SbrTables, PrototypeAndNoiseWithinRounding) {
    const sbrjson::Value &proto = sbrjson::table("sbr_qmf_prototype_640")["values"];
    // A size mismatch ends the test here, before the loop indexes the data by the table's length.
    ASSERT_EQ(proto.size(), static_cast<size_t>(kQmfPrototypeLength));
    for (int i = 0; i < kQmfPrototypeLength; ++i)
        expectQ(kQmfPrototype[i], proto[i].number, 31, "prototype " + std::to_string(i));
    const sbrjson::Value &noise = sbrjson::table("sbr_noise_table")["values"];
    ASSERT_EQ(noise.size(), static_cast<size_t>(kNoiseTableLength));
    for (int i = 0; i < kNoiseTableLength; ++i)
        for (int k = 0; k < 2; ++k) expectQ(kNoiseTable[i][k], noise[i][k].number, 31, "noise " + std::to_string(i));
}

TEST(SbrTables, PsValuesWithinRounding) {
    const sbrjson::Value &iid = sbrjson::table("ps_iid_values_default")["values"];
    const sbrjson::Value &fine = sbrjson::table("ps_iid_values_fine")["values"];
    const sbrjson::Value &icc = sbrjson::table("ps_icc_values")["values"];
    ASSERT_EQ(iid.size(), static_cast<size_t>(kPsIidSteps));
    ASSERT_EQ(fine.size(), static_cast<size_t>(kPsIidFineSteps));
    ASSERT_EQ(icc.size(), static_cast<size_t>(kPsIccSteps));
    // The IID steps are stored unscaled, so they must equal the data exactly, with no rounding
    // allowance.
    for (int i = 0; i < kPsIidSteps; ++i) EXPECT_EQ(kPsIidDb[i], iid[i].number) << i;
    for (int i = 0; i < kPsIidFineSteps; ++i) EXPECT_EQ(kPsIidFineDb[i], fine[i].number) << i;
    // With 30 fraction bits, 1.0 is exactly 2^30; with 31 it would be 2^31, one more than a signed
    // 32-bit number can hold.
    for (int i = 0; i < kPsIccSteps; ++i) expectQ(kPsIccQ30[i], icc[i].number, 30, "icc " + std::to_string(i));
    const std::pair<const char *, const int32_t *> protos[] = {
        {"ps_hybrid_prototype_2band", kHybridProto2},  {"ps_hybrid_prototype_4band", kHybridProto4},
        {"ps_hybrid_prototype_8band", kHybridProto8},  {"ps_hybrid_prototype_8band_34", kHybridProto8For34},
        {"ps_hybrid_prototype_12band", kHybridProto12}};
    // The prototypes share one length, kHybridTaps, checked for each before its values are read.
    for (const auto &[name, table] : protos) {
        const sbrjson::Value &v = sbrjson::table(name)["values"];
        ASSERT_EQ(v.size(), static_cast<size_t>(kHybridTaps)) << name;
        for (int n = 0; n < kHybridTaps; ++n) expectQ(table[n], v[n].number, 31, std::string(name) + " " + std::to_string(n));
    }
    // Unlike the lists above, this is an object whose entries are found by name and carry their
    // number or list under "value".
    const sbrjson::Value &ps = sbrjson::table("ps_small_constants")["values"];
    for (int m = 0; m < kPsAllpassLinks; ++m) {
        EXPECT_EQ(kPsAllpassLinkDelays[m], ps["allpass_link_delays"]["value"][m].number);
        expectQ(kPsAllpassLinkFracDelaysQ31[m], ps["allpass_link_fractional_delays"]["value"][m].number, 31, "q(m)");
        expectQ(kPsAllpassLinkCoefsQ31[m], ps["allpass_link_coefficients"]["value"][m].number, 31, "a(m)");
    }
    expectQ(kPsAllpassFracDelayQ31, ps["allpass_fractional_delay"]["value"].number, 31, "q_phi");
    expectQ(kPsDecaySlopeQ31, ps["decay_slope"]["value"].number, 31, "decay slope");
    expectQ(kPsPeakDecayQ31, ps["transient_peak_decay"]["value"].number, 31, "peak decay");
    expectQ(kPsTransientSmoothingQ31, ps["transient_smoothing"]["value"].number, 31, "smoothing");
    expectQ(kPsTransientImpactQ30, ps["transient_impact"]["value"].number, 30, "impact");
}

TEST(SbrTables, SbrConstantsWithinRounding) {
    const sbrjson::Value &c = sbrjson::table("sbr_small_constants")["values"];
    for (int i = 0; i < 3; ++i) {
        expectQ(kLimiterGainsQ30[i], c["limiter_gains"]["value"][i].number, 30, "limiter gain");
        // Stored as ten times the value: 12 would stand for 1.2.
        EXPECT_DOUBLE_EQ(kLimiterBandsPerOctaveX10[i] / 10.0, c["limiter_bands_per_octave"]["value"][i].number);
    }
    // Only a lower bound is asked for, since any huge gain serves as no limit.
    EXPECT_GE(c["limiter_gains"]["value"][kLimiterGainNone].number, 1e9);  // "no limit"
    // Stored in hundredths: 25 would stand for 0.25.
    EXPECT_DOUBLE_EQ(kLimiterMergeThreshold / 100.0, c["limiter_band_merge_threshold"]["value"].number);
    EXPECT_EQ(kLimiterMaxGainCap, c["limiter_max_gain_cap"]["value"].number);
    expectQ(kGainBoostLimitQ30, c["gain_boost_limit"]["value"].number, 30, "boost");
    for (int i = 0; i < 5; ++i) expectQ(kGainSmoothingQ31[i], c["gain_smoothing_filter"]["value"][i].number, 31, "h_smooth");
    for (int i = 0; i < 4; ++i) expectQ(kChirpLevelsQ31[i], c["chirp_levels_by_invf_mode"]["value"][i].number, 31, "chirp");
    expectQ(kChirpLevelOnChange01Q31, c["chirp_level_on_change_0_1"]["value"].number, 31, "chirp 0-1");
    for (int i = 0; i < 2; ++i) {
        expectQ(kChirpFallingQ31[i], c["chirp_smoothing_falling"]["value"][i].number, 31, "falling");
        expectQ(kChirpRisingQ31[i], c["chirp_smoothing_rising"]["value"][i].number, 31, "rising");
    }
    expectQ(kChirpLowerLimitQ31, c["chirp_lower_limit"]["value"].number, 31, "lower");
    expectQ(kChirpUpperLimitQ31, c["chirp_upper_limit"]["value"].number, 31, "upper");
    EXPECT_EQ(kGainEps, c["eps"]["value"].number);
}

// startMin and stopMin: the data where it has the rate, else the rounded
// 128 * f / fs with f = 3000/6000 Hz below 32 kHz, 4000/8000 Hz below
// 64 kHz, 5000/10000 Hz from there on; offsets per rate from the data.
TEST(SbrTables, StartAndStopData) {
    const sbrjson::Value &startMin = sbrjson::table("sbr_start_min");
    const sbrjson::Value &stopMin = sbrjson::table("sbr_stop_min");
    for (int r = 0; r < kNumSbrRates; ++r) {
        const int fs = kSbrRates[r];
        const double lo = fs < 32000 ? 3000 : fs < 64000 ? 4000 : 5000;
        // Rounds to nearest. At 48000 Hz, 128 * 4000 / 48000 = 10.67 gives 11.
        int wantStart = static_cast<int>(std::floor(128.0 * lo / fs + 0.5));
        // The stop frequency is twice the start, hence 256. It is rounded by itself: 21.33 gives
        // 21 at 48000 Hz, not twice the rounded start of 11.
        int wantStop = static_cast<int>(std::floor(256.0 * lo / fs + 0.5));
        // A rate found in the data replaces the formula's result; one not listed keeps it.
        for (size_t i = 0; i < startMin["sample_rates"].size(); ++i)
            if (startMin["sample_rates"][i].number == fs) wantStart = static_cast<int>(startMin["values"][i].number);
        for (size_t i = 0; i < stopMin["sample_rates"].size(); ++i)
            if (stopMin["sample_rates"][i].number == fs) wantStop = static_cast<int>(stopMin["values"][i].number);
        EXPECT_EQ(kStartMin[r], wantStart) << fs;
        EXPECT_EQ(kStopMin[r], wantStop) << fs;
        int groups = 0;
        for (const auto &[name, t] : sbrjson::tables()) {
            // With start position 0, rfind can match only at the front, so this keeps just the
            // names that begin with the prefix.
            if (name.rfind("sbr_start_offsets_", 0) != 0) continue;
            for (const sbrjson::Value &rate : t["sample_rates"].items)
                if (rate.number == fs) {
                    ++groups;
                    for (int k = 0; k < 16; ++k) EXPECT_EQ(kStartOffsets[r][k], t["values"][k].number) << fs << " " << k;
                }
        }
        // Exactly one offset list must name the rate. With none, the offsets would have gone
        // unchecked; with two, the data would be ambiguous.
        EXPECT_EQ(groups, 1) << fs;
    }
}

TEST(SbrTables, Log2WithinRounding) {
    // Starts at 1 because log2(0) is minus infinity; entry 0 is not checked.
    for (int n = 1; n < kLog2TableSize; ++n) {
        // log2 of an integer: a long double (a double on 32-bit ARM) is good to 2^-49 here.
        const long double want = std::log2(static_cast<long double>(n)) * std::ldexp(1.0L, kLog2Q48Bits);
        // Allows a full unit instead of half, as the reference may itself be rounded. Entry 8, for
        // example, must lie within one unit of 3 * 2^kLog2Q48Bits.
        EXPECT_LE(std::fabs(static_cast<long double>(kLog2Q48[n]) - want), 1.0L) << n;
    }
}
