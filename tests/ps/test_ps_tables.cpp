// SPDX-License-Identifier: BSD-2-Clause
// The parametric-stereo tables against the table data: every code string
// of every PS code table decodes to its value, and the hybrid filters are the
// modulated prototypes (the generator's rerun: tests/generated).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "ps_test_data.h"
#include "sbr/ps_tables.h"
#include "sbr/sbr_bits.h"

using namespace aacd::sbr;

namespace {

int32_t q31(double v) { return static_cast<int32_t>(std::floor(v * 2147483648.0 + 0.5)); }

} // namespace

TEST(PsTables, CodeTablesDecodeEveryCodeString) {
    // The shared code tables the ps_data reader walks (sbr/sbr_tables.h), through the reader's walk.
    const struct {
        const char *name;
        const HuffTable &table;
        size_t count;
    } cases[] = {
        {"ps_iid_default_freq", kHuffPsIidFreq, 29},   {"ps_iid_default_time", kHuffPsIidTime, 29},
        {"ps_iid_fine_freq", kHuffPsIidFineFreq, 61},  {"ps_iid_fine_time", kHuffPsIidFineTime, 61},
        {"ps_icc_freq", kHuffPsIccFreq, 15},           {"ps_icc_time", kHuffPsIccTime, 15},
        {"ps_ipd_freq", kHuffPsIpdFreq, 8},            {"ps_ipd_time", kHuffPsIpdTime, 8},
        {"ps_opd_freq", kHuffPsOpdFreq, 8},            {"ps_opd_time", kHuffPsOpdTime, 8},
    };
    for (const auto &c : cases) {
        const auto codes = pstest::codes(c.name);
        ASSERT_EQ(codes.size(), c.count) << c.name;
        for (const auto &[value, bits] : codes) {
            // The code word followed by ones, then by zeros: what follows must not matter.
            for (uint32_t fill : {0u, ~0u}) {
                uint32_t next32 = fill >> bits.size();
                for (size_t i = 0; i < bits.size(); ++i)
                    if (bits[i] == '1') next32 |= 0x80000000u >> i;
                uint32_t length = 0;
                EXPECT_EQ(huffDecode(c.table, next32, length), value) << c.name << " " << bits;
                EXPECT_EQ(length, bits.size()) << c.name << " " << bits;
            }
        }
    }
}

TEST(PsTables, HybridFiltersAreTheModulatedPrototypes) {
    const auto g8 = pstest::values("ps_hybrid_prototype_8band");
    const auto g2 = pstest::values("ps_hybrid_prototype_2band");
    ASSERT_EQ(g8.size(), 13u);
    static const int single[4] = {6, 7, 0, 1};
    for (int n = 0; n < 13; ++n) {
        auto eighth = [&](int q) { return g8[n] * std::polar(1.0, 2 * M_PI / 8 * (q + 0.5) * (n - 6)); };
        for (int k = 0; k < 6; ++k) {
            const std::complex<double> h = k < 4 ? eighth(single[k]) : k == 4 ? eighth(2) + eighth(5) : eighth(3) + eighth(4);
            EXPECT_NEAR(kPsHybrid8Re[k][n], q31(h.real()), 1) << k << " " << n;
            EXPECT_NEAR(kPsHybrid8Im[k][n], q31(h.imag()), 1) << k << " " << n;
        }
        EXPECT_EQ(kPsHybrid2[n], q31(g2[n])) << n;
    }
}
