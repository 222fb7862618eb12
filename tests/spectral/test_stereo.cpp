// SPDX-License-Identifier: BSD-2-Clause
// M/S and intensity stereo: saturation, which bands each touches, the
// codebook swap that links them, and argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/arm_fixed.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

namespace {

// Runs the M/S decoder and the intensity decoder on 1024-line spectra and compares the results
// with sums, shifts and rounded powers of two worked out in the tests. The M/S call changes both
// spectra in place and may exchange codebooks 14 and 15 of the right channel. The intensity call
// then reads those codebooks and the left spectrum and writes the right one, so the tests that
// join the two run M/S first. Bands that neither step should touch are prefilled with known
// values, which shows any stray write.
const int32_t kLong[1] = {1};

// Both spectra start at zero, so a test sets just the lines it needs.
struct Pair {
    std::vector<int32_t> l = std::vector<int32_t>(1024), r = std::vector<int32_t>(1024);
};

// The shift leaves 28 bits, so values lie in -2^27 .. 2^27 - 1. A sum or difference of two of them
// fits in int32_t, so the tests can use plain + and - as the expected M/S result without meeting
// saturation.
Pair randomPair(uint32_t seed) {
    std::mt19937 rng(seed);
    Pair p;
    for (int k = 0; k < 1024; ++k) {
        p.l[k] = static_cast<int32_t>(rng() >> 4) - (1 << 27);
        p.r[k] = static_cast<int32_t>(rng() >> 4) - (1 << 27);
    }
    return p;
}

// Decodes one group holding one window of 1024 lines. cbR is in/out: after the call it holds the
// codebooks that a following isLong must be given.
int msLong(Pair &p, OMXAACChanPairElt &cpe, uint8_t *cbR, int maxSfb, int index = 3) {
    return omxACAAC_DecodeMsStereo_S32_I(p.l.data(), p.r.data(), &cpe, cbR, 1, kLong, maxSfb, index, 1024,
                                         swbWidthShort, numSwbShort, swbWidthLong, numSwbLong);
}

// Only p.l is read from the pair, so a caller may pass p.r of the same pair as the output r. The
// table index is fixed at 3, whose first bands are four lines wide.
int isLong(const Pair &p, std::vector<int32_t> &r, const int16_t *pos, const uint8_t *cb, int maxSfb) {
    return omxACAAC_DecodeIsStereo_S32(p.l.data(), r.data(), pos, cb, 1, kLong, maxSfb, 3, 1024);
}

} // namespace

TEST(MsKernel, FourLanesMatchTheSaturatingReference) {
    // Pairing the 11 edge values with each other gives 121 cases, covering overflow of the sum and
    // of the difference in both directions.
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -(1 << 30), -2, -1, 0, 1, 2, 1 << 30, INT32_MAX - 1, INT32_MAX};
    std::vector<int32_t> a, b;
    for (int32_t x : edges)
        for (int32_t y : edges) {
            a.push_back(x);
            b.push_back(y);
        }
    std::mt19937 rng(5);
    // Random pairs fill the 121 edge cases up to 4096, a multiple of four as the four-lane kernel
    // is fed here.
    while (a.size() % 4 != 0 || a.size() < 4096) {
        a.push_back(static_cast<int32_t>(rng()));
        b.push_back(static_cast<int32_t>(rng()));
    }
    // Both kernels overwrite their inputs, so the reference needs its own copy taken before the
    // first call.
    std::vector<int32_t> a2 = a, b2 = b;
    const int n = static_cast<int>(a.size());
    aacd::msBand(a.data(), b.data(), n);
    aacd::msBandRef(a2.data(), b2.data(), n);
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(a2[k], a[k]) << k;
        ASSERT_EQ(b2[k], b[k]) << k;
    }
}

TEST(MsStereo, SaturatesBothSums) {
    OMXAACChanPairElt cpe{};
    // Mask 2 transforms the band although no ms_used flag is set. Band 0 is four lines wide, so a
    // single band holds all four cases below.
    cpe.ms_mask_present = 2;
    uint8_t cb[1] = {1};
    Pair p;
    p.l[0] = p.r[0] = INT32_MAX;
    p.l[1] = INT32_MIN;
    p.r[1] = INT32_MAX;
    p.l[2] = INT32_MIN;
    p.r[2] = INT32_MIN;
    p.l[3] = 5;
    p.r[3] = -3;
    ASSERT_EQ(0, msLong(p, cpe, cb, 1));
    EXPECT_EQ(INT32_MAX, p.l[0]);
    EXPECT_EQ(0, p.r[0]);
    EXPECT_EQ(-1, p.l[1]);
    EXPECT_EQ(INT32_MIN, p.r[1]);
    EXPECT_EQ(INT32_MIN, p.l[2]);
    EXPECT_EQ(0, p.r[2]);
    EXPECT_EQ(2, p.l[3]);
    EXPECT_EQ(8, p.r[3]);
}

TEST(MsStereo, MaskOneWithNoBandUsedChangesNothing) {
    OMXAACChanPairElt cpe{};
    cpe.ms_mask_present = 1;
    uint8_t cb[49];
    for (int b = 0; b < 49; ++b)
        cb[b] = static_cast<uint8_t>(b % 16);
    const uint8_t cbBefore0 = cb[14], cbBefore1 = cb[15];
    Pair p = randomPair(1);
    const Pair before = p;
    ASSERT_EQ(0, msLong(p, cpe, cb, 49));
    EXPECT_EQ(before.l, p.l);
    EXPECT_EQ(before.r, p.r);
    EXPECT_EQ(cbBefore0, cb[14]);
    EXPECT_EQ(cbBefore1, cb[15]);
}

// Expected results are rebuilt band by band from the saved codebooks and spectra. Codebooks run
// 0..15 repeatedly while the used flag flips every three bands, so 14 and 15 each occur with the
// flag set and clear: band 14 is unused, band 46 has codebook 14 and is used.
TEST(MsStereo, SelectsBandsByMaskUsedFlagAndRightCodebook) {
    const uint8_t *w = swbWidthLong[3];
    const uint16_t *o = swbOffsetLong[3];
    for (int mask : {1, 2, 3}) {
        OMXAACChanPairElt cpe{};
        cpe.ms_mask_present = mask;
        uint8_t cb[49];
        for (int b = 0; b < 49; ++b) {
            cb[b] = static_cast<uint8_t>(b % 16);
            cpe.ms_used[0][b] = static_cast<uint8_t>((b / 3) % 2);
        }
        uint8_t cbOrig[49];
        std::copy(cb, cb + 49, cbOrig);
        Pair p = randomPair(2 + mask);
        const Pair before = p;
        ASSERT_EQ(0, msLong(p, cpe, cb, 49));
        for (int b = 0; b < 49; ++b) {
            const bool used = mask == 1 && cpe.ms_used[0][b];
            // Codebooks 13 and up are never transformed. Band 29, for example, has codebook 13
            // with its flag set, and under mask 1 keeps both its lines and its codebook.
            const bool transform = (mask != 1 || used) && cbOrig[b] < 13;
            // The swap needs mask 1 as well as the flag; 29 - cb then turns 14 into 15 and 15 into
            // 14. The saved copy is used because cb may already have been changed.
            const bool swap = used && (cbOrig[b] == 14 || cbOrig[b] == 15);
            EXPECT_EQ(swap ? 29 - cbOrig[b] : cbOrig[b], cb[b]) << "mask " << mask << " band " << b;
            for (int k = o[b]; k < o[b] + w[b]; ++k) {
                ASSERT_EQ(transform ? before.l[k] + before.r[k] : before.l[k], p.l[k]) << b;
                ASSERT_EQ(transform ? before.l[k] - before.r[k] : before.r[k], p.r[k]) << b;
            }
        }
    }
}

TEST(MsStereo, ShortWindowsUseEachGroupsOwnRow) {
    // 48 kHz short, groups 2 and 6, max_sfb 3: row 1 marks band 1 only.
    const int32_t groups[2] = {2, 6};
    OMXAACChanPairElt cpe{};
    cpe.ms_mask_present = 1;
    cpe.ms_used[1][1] = 1;
    uint8_t cb[6] = {1, 1, 1, 1, 1, 1};
    Pair p;
    for (int k = 0; k < 1024; ++k) {
        p.l[k] = 10;
        p.r[k] = 3;
    }
    ASSERT_EQ(0, omxACAAC_DecodeMsStereo_S32_I(p.l.data(), p.r.data(), &cpe, cb, 2, groups, 3, 3, 128, swbWidthShort,
                                               numSwbShort, swbWidthLong, numSwbLong));
    // Group 0 takes 2 * 12 values (widths 4, 4, 4); in group 1 band 1 is 6 * 4 values after 6 * 4.
    for (int k = 0; k < 1024; ++k) {
        const bool in = k >= 24 + 24 && k < 24 + 48;
        ASSERT_EQ(in ? 13 : 10, p.l[k]) << k;
        ASSERT_EQ(in ? 7 : 3, p.r[k]) << k;
    }
}

TEST(MsStereo, InvalidArgumentsReturn162AndChangeNothing) {
    OMXAACChanPairElt cpe{};
    cpe.ms_mask_present = 2;
    const int32_t sixteen[8] = {8, 8};         // 16 windows of 128 lines: past the end
    const int32_t negative[8] = {9, -1};
    const int32_t eight[8] = {8};
    // Each row breaks a limit: 50 long or 15 short bands at index 3, an index of 12, too many
    // lines in total, or a negative length even though 9 - 1 adds up to 8. Nine groups must be
    // refused before a ninth length is read, since the array has eight.
    struct Case {
        int32_t groups;
        const int32_t *len;
        int32_t maxSfb, index, winLen;
    } cases[] = {{1, kLong, 50, 3, 1024}, {1, eight, 15, 3, 128},  {1, kLong, 1, 12, 1024},
                 {2, sixteen, 14, 3, 128}, {2, negative, 1, 3, 128}, {9, eight, 1, 3, 128}, {1, eight, 49, 3, 1024}};
    for (const Case &c : cases) {
        uint8_t cb[120] = {};
        cb[0] = 15;
        Pair p = randomPair(9);
        const Pair before = p;
        EXPECT_EQ(OMX_Sts_BandOutOfRange,
                  omxACAAC_DecodeMsStereo_S32_I(p.l.data(), p.r.data(), &cpe, cb, c.groups, c.len, c.maxSfb, c.index,
                                                c.winLen, swbWidthShort, numSwbShort, swbWidthLong, numSwbLong));
        EXPECT_EQ(before.l, p.l);
        EXPECT_EQ(before.r, p.r);
    }
}

TEST(IsTables, ScaleTableIsTheRoundedNegativeQuarterPowers) {
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(std::llround(std::ldexp(std::pow(2.0, -k / 4.0), 30)), armACAAC_IsScaleTable[k]);
}

// Worked by hand: R = L 0.5^(pos / 4), the factor in Q30 rounded to nearest
// and the product rounded down, so position 0 copies L (negated for
// INTENSITY_HCB2), position 4 halves it and position 1 multiplies by
// round(2^30 2^(-1/4)) / 2^30, recomputed here in long double.
TEST(IsStereo, HandWorkedPositions) {
    const int64_t quarterStep = std::llround(std::ldexp(std::pow(2.0L, -0.25L), 30));
    EXPECT_EQ(902905651, quarterStep);
    // Band 0..3 of the 48 kHz long table (four lines each).
    Pair p;
    // The odd negative values tell rounding down from rounding toward zero: at position 4, -7
    // gives -4 and not -3. INT32_MIN has no positive counterpart, so it covers the wrap on
    // negation.
    const int32_t lv[4] = {1000001, -7, -3, INT32_MIN};
    for (int k = 0; k < 1024; ++k)
        p.l[k] = lv[k % 4];
    std::vector<int32_t> r(1024, 77);
    const int16_t pos[4] = {0, 0, 4, 1};
    const uint8_t cb[4] = {15, 14, 15, 15};
    ASSERT_EQ(0, isLong(p, r, pos, cb, 4));
    for (int j = 0; j < 4; ++j) {
        const int64_t l = lv[j];
        EXPECT_EQ(lv[j], r[j]);                                   // position 0, INTENSITY_HCB: copy
        EXPECT_EQ(l == INT32_MIN ? INT32_MIN : -l, r[4 + j]);    // INTENSITY_HCB2: negated (wraps at -2^31)
        EXPECT_EQ(l >> 1, r[8 + j]);                              // position 4: floor(L / 2)
        EXPECT_EQ((l * quarterStep) >> 30, r[12 + j]);            // position 1
    }
    EXPECT_EQ(77, r[16]);
}

TEST(IsStereo, SignFollowsTheCodebookAfterTheMsSwap) {
    // INTENSITY_HCB with ms_used = 1 gives -L * 0.5^(pos/4), with ms_used = 0
    // +L * 0.5^(pos/4); INTENSITY_HCB2 the other way round.
    for (uint8_t cb0 : {15, 14})
        for (int used : {0, 1}) {
            OMXAACChanPairElt cpe{};
            cpe.ms_mask_present = 1;
            cpe.ms_used[0][0] = static_cast<uint8_t>(used);
            Pair p;
            for (int k = 0; k < 1024; ++k) {
                p.l[k] = 4000;
                p.r[k] = 1;
            }
            uint8_t cb[1] = {cb0};
            const int16_t pos[1] = {8};
            ASSERT_EQ(0, msLong(p, cpe, cb, 1));
            ASSERT_EQ(0, isLong(p, p.r, pos, cb, 1));
            // Codebook 15 with the flag clear stays 15 and is positive; with the flag set it
            // becomes 14 and is negated. Codebook 14 gives the reverse. Position 8 is two
            // halvings, so 4000 becomes 1000.
            const int sign = (cb0 == 15) == (used == 0) ? 1 : -1;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(sign * 1000, p.r[k]) << int(cb0) << " used " << used;
            // M/S skips the intensity band, so the left value stays 4000 instead of becoming 4001.
            EXPECT_EQ(4000, p.l[0]);
            EXPECT_EQ(1, p.r[4]);
        }
}

TEST(IsStereo, MaskTwoLeavesIntensityBandsUnswapped) {
    OMXAACChanPairElt cpe{};
    cpe.ms_mask_present = 2;
    Pair p;
    for (int k = 0; k < 1024; ++k) {
        p.l[k] = 64;
        p.r[k] = 16;
    }
    uint8_t cb[2] = {15, 1};
    const int16_t pos[2] = {4, 0};
    ASSERT_EQ(0, msLong(p, cpe, cb, 2));
    EXPECT_EQ(15, cb[0]);
    ASSERT_EQ(0, isLong(p, p.r, pos, cb, 2));
    // Had M/S transformed this band first, the left value would be 80 and the result 40. Band 1
    // has an ordinary codebook, so it gets the M/S sums and the intensity step leaves it alone.
    EXPECT_EQ(32, p.r[0]);  // from the untransformed left value
    EXPECT_EQ(80, p.l[4]);
    EXPECT_EQ(48, p.r[4]);
}

TEST(IsStereo, ExtremePositionsAreDefined) {
    Pair p;
    for (int k = 0; k < 1024; ++k)
        p.l[k] = (k & 1) ? -123456789 : 123456789;
    // The values sit around the changes of shift: -121 gives -1, -120 and -119 give 0, and 131
    // gives 62.
    const int16_t positions[] = {-32768, -200, -121, -120, -119, 131, 132, 133, 500, 32767};
    for (int16_t ps : positions) {
        std::vector<int32_t> r(1024, 1);
        const int16_t pos[1] = {ps};
        const uint8_t cb[1] = {15};
        ASSERT_EQ(0, isLong(p, r, pos, cb, 1));
        // floor(T * L / 2^sh) modulo 2^32: the floor is 0 or -1 once 2^sh
        // exceeds |T * L|, and every bit leaves the low word for sh <= -32.
        const int32_t sh = 30 + (ps >> 2);
        for (int k = 0; k < 4; ++k) {
            const int64_t prod = static_cast<int64_t>(armACAAC_IsScaleTable[ps & 3]) * p.l[k];
            // The product stays below 2^57 in magnitude, so from 62 on just its sign remains.
            // Handling this apart also keeps the divisor below within 64 bits.
            if (sh >= 62) {
                EXPECT_EQ(p.l[k] < 0 ? -1 : 0, r[k]) << ps;
            } else if (sh >= 0) {
                // Division truncates toward zero, so the negative branch rounds the magnitude up
                // before negating: -7 with a shift of 1 gives -((7 + 2 - 1) / 2) = -4.
                const int64_t fl = prod >= 0 ? prod / (INT64_C(1) << sh)
                                             : -((-prod + (INT64_C(1) << sh) - 1) / (INT64_C(1) << sh));
                EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(fl)), r[k]) << ps;
            } else if (sh <= -32) {
                EXPECT_EQ(0, r[k]) << ps;
            } else {
                // Here -sh is 1..31, a valid count for a 32-bit word, and shifting the unsigned
                // value keeps the low bits without shifting a negative number.
                EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(prod) << -sh), r[k]) << ps;
            }
        }
    }
}

TEST(IsStereo, InvalidArgumentsReturn162AndChangeNothing) {
    const int32_t eight[8] = {8};
    const int32_t two[8] = {1, 1};
    const int32_t nine[8] = {8, 8};
    // Besides band, index and group limits, the rows cover a window length of 256, two long
    // windows (2048 lines), and two groups of eight short windows, sixteen in all.
    struct Case {
        int32_t groups;
        const int32_t *len;
        int32_t maxSfb, index, winLen;
    } cases[] = {
        {1, kLong, 1, 12, 1024}, {1, kLong, 1, -1, 1024}, {1, kLong, 1, 3, 256},  {0, eight, 1, 3, 128},
        {9, eight, 1, 3, 128},   {2, two, 1, 3, 1024},    {1, kLong, -1, 3, 1024}, {1, kLong, 50, 3, 1024},
        {1, kLong, 52, 5, 1024}, {1, eight, 15, 3, 128},  {2, nine, 14, 3, 128},
    };
    Pair p = randomPair(4);
    const int16_t pos[120] = {};
    uint8_t cb[120];
    // With codebook 15 everywhere, a call that went ahead would copy left lines over the 3s in r.
    for (uint8_t &c : cb)
        c = 15;
    for (const Case &c : cases) {
        std::vector<int32_t> r(1024, 3);
        EXPECT_EQ(OMX_Sts_BandOutOfRange,
                  omxACAAC_DecodeIsStereo_S32(p.l.data(), r.data(), pos, cb, c.groups, c.len, c.maxSfb, c.index,
                                              c.winLen))
            << c.maxSfb << " " << c.index << " " << c.winLen;
        for (int32_t v : r)
            ASSERT_EQ(3, v);
    }
    // The limits themselves are accepted.
    std::vector<int32_t> r(1024, 3);
    // These are the neighbours of rejected rows above: 51 against 52 bands at index 5, and 14
    // against 15 short bands at index 3.
    EXPECT_EQ(0, omxACAAC_DecodeIsStereo_S32(p.l.data(), r.data(), pos, cb, 1, kLong, 51, 5, 1024));
    EXPECT_EQ(0, omxACAAC_DecodeIsStereo_S32(p.l.data(), r.data(), pos, cb, 1, eight, 14, 3, 128));
}
