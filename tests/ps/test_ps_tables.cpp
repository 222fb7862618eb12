// The generated parametric-stereo tables against the table data: every code
// string of every Huffman table walks its tree to its value, the hybrid
// filters are the modulated prototypes, and the generator still makes the
// committed file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>

#include "ps_test_data.h"
#include "sbr/ps_tables.h"

using namespace aacd::sbr;

namespace {

int32_t q31(double v) { return static_cast<int32_t>(std::floor(v * 2147483648.0 + 0.5)); }

} // namespace

TEST(PsTables, HuffmanTreesDecodeEveryCodeString) {
    const struct {
        const char *name;
        const PsHuffman &table;
        size_t count;
    } cases[] = {
        {"ps_iid_default_freq", kPsHuffIidDefaultFreq, 29}, {"ps_iid_default_time", kPsHuffIidDefaultTime, 29},
        {"ps_iid_fine_freq", kPsHuffIidFineFreq, 61},       {"ps_iid_fine_time", kPsHuffIidFineTime, 61},
        {"ps_icc_freq", kPsHuffIccFreq, 15},                {"ps_icc_time", kPsHuffIccTime, 15},
        {"ps_ipd_freq", kPsHuffIpdFreq, 8},                 {"ps_ipd_time", kPsHuffIpdTime, 8},
        {"ps_opd_freq", kPsHuffOpdFreq, 8},                 {"ps_opd_time", kPsHuffOpdTime, 8},
    };
    for (const auto &c : cases) {
        const auto codes = pstest::codes(c.name);
        ASSERT_EQ(codes.size(), c.count) << c.name;
        for (const auto &[value, bits] : codes) {
            int node = 0, decoded = INT32_MIN;
            for (size_t i = 0; i < bits.size(); ++i) {
                const int entry = c.table.nodes[node][bits[i] == '1'];
                if (entry < 0) {
                    ASSERT_EQ(i + 1, bits.size()) << c.name << ": leaf before the end of " << bits;
                    decoded = ~entry - c.table.lav;
                } else {
                    node = entry;
                }
            }
            EXPECT_EQ(decoded, value) << c.name << " " << bits;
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

TEST(PsTables, GeneratorMakesTheCommittedFile) {
    const std::string cmd = "python3 " AACD_SOURCE_DIR "/tools/gen_ps_tables.py --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
