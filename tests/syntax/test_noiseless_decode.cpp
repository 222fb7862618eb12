// SPDX-License-Identifier: BSD-2-Clause
// Whole channels through the noiseless decoder: its exported form (position
// as pointer and offset), and random long channels end to end.
#include <gtest/gtest.h>

#include <random>

#include "side_info_fixture.h"
#include "syntax/band_tables.h"

namespace {

// Checks the pointer and bit offset that the exported functions take and write back, on success
// and on a rejected offset.
TEST(ExportedForms, PositionWrittenBackAsPointerAndOffset) {
    BitWriter bw;
    bw.put(0, 3);  // start at bit offset 3
    const int32_t values[4] = {1, 1, 0, -1};
    putSmallLongChannel(bw);
    // Three zero flags: no pulse data, no TNS and no gain control. The spectral data follows at
    // once.
    bw.put(0, 3);
    putSpectral(bw, 1, values, 4);
    const std::vector<uint8_t> bytes = bw.bytes();
    Channel ch(3);
    const uint8_t *p = bytes.data();
    int32_t off = 3;
    ASSERT_EQ(omxACAAC_NoiselessDecode(&p, &off, ch.sf, ch.q, ch.cb, ch.coef, &ch.ci, 0, 2, &ch.ltp, &ch.noise,
                                       &ch.intensity),
              0);
    // The writer also counted the 3 leading bits, so the byte distance times 8 plus the offset
    // must equal its full length.
    EXPECT_EQ(static_cast<size_t>(p - bytes.data()) * 8 + static_cast<size_t>(off), bw.bits());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ch.q[i], values[i]);

    // Channel pair header: bad bit offset -> -2, position unchanged.
    OMXAACIcsInfo ics{};
    OMXAACChanPairElt cpe{};
    p = bytes.data();
    // A bit offset has to lie within a byte, 0 to 7, so 8 is the first invalid value.
    off = 8;
    EXPECT_EQ(omxACAAC_DecodeChanPairElt(&p, &off, &ics, &cpe, 2, nullptr), OMX_Sts_InvalidCombination);
    EXPECT_EQ(p, bytes.data());
    EXPECT_EQ(off, 8);
    // The header without a common window is 5 bits long. From bit 5 it ends at bit 10, which is
    // byte 1, offset 2.
    off = 5;
    EXPECT_EQ(omxACAAC_DecodeChanPairElt(&p, &off, &ics, &cpe, 2, nullptr), 0);  // common_window bit is 0 here
    EXPECT_EQ(p, bytes.data() + 1);
    EXPECT_EQ(off, 2);
}

// A long channel with random sections, scale factors, TNS and values, end to
// end through the noiseless decoder.
TEST(NoiselessDecode, RandomLongChannelsRoundTrip) {
    std::mt19937 rng(11);
    for (int rep = 0; rep < 200; ++rep) {
        const int sfi = static_cast<int>(rng() % 12);
        const int bands = numSwbLong[sfi];
        // Runs from 0 up to and including the band count, so channels without any bands and with
        // all bands are both possible.
        const int maxSfb = static_cast<int>(rng() % (bands + 1));
        const int gain = 80 + static_cast<int>(rng() % 100);
        BitWriter bw;
        bw.put(static_cast<uint32_t>(gain), 8);
        putIcsLong(bw, maxSfb, static_cast<int>(rng() % 2) * 3);
        std::vector<int> bandCb(maxSfb);
        for (int k = 0; k < maxSfb;) {
            const int len = std::min(maxSfb - k, 1 + static_cast<int>(rng() % 12));
            // Codebooks 12 and 15 are left out; 13 marks noise bands and 14 intensity bands, which
            // carry no spectral lines.
            static const int books[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14};
            const int cb = books[rng() % 14];
            bw.put(static_cast<uint32_t>(cb), 4);
            int left = len;
            // In this 5-bit field 31 means that more follows, so a length of exactly 31 is written
            // as 31 and then 0.
            while (left >= 31) { bw.put(31, 5); left -= 31; }
            bw.put(static_cast<uint32_t>(left), 5);
            for (int b = k; b < k + len; ++b) bandCb[b] = cb;
            k += len;
        }
        std::vector<int16_t> wantSf(maxSfb);
        // Three running values are kept apart: scale factors start from the global gain, intensity
        // positions from 0, and noise energies from the first noise band.
        int sf = gain, is = 0, ne = 0;
        bool noise = false;
        for (int b = 0; b < maxSfb; ++b) {
            const int cb = bandCb[b];
            const int d = static_cast<int>(rng() % 21) - 10;
            // A band with codebook 0 has nothing in the stream here and leaves all three running
            // values as they were.
            if (cb == 0) { wantSf[b] = 0; continue; }
            // The first noise band is sent as a 9-bit number instead of a Huffman coded delta.
            // With gain 100 and n = 300 the energy is 100 - 346 + 300 = 54, and later noise bands
            // add their deltas to it.
            if (cb == 13 && !noise) {
                noise = true;
                const int n = static_cast<int>(rng() % 512);
                bw.put(static_cast<uint32_t>(n), 9);
                wantSf[b] = static_cast<int16_t>(ne = gain - 346 + n);
                continue;
            }
            putScaleDelta(bw, d);
            // A reference, so that adding the delta updates the running value of this band's own
            // kind.
            int &v = cb == 13 ? ne : (cb == 14 ? is : sf);
            v += d;
            wantSf[b] = static_cast<int16_t>(v);
        }
        bw.put(0, 1);  // no pulses
        // TNS: present, one filter, low coefficient resolution, length 5, order 3, direction 0,
        // compressed coefficients. Low resolution with compression leaves 2 bits for each
        // coefficient, so the third, 3, is read as -1 in two's complement.
        bw.put(1, 1).put(1, 2).put(0, 1).put(5, 6).put(3, 5).put(0, 1).put(1, 1).put(1, 2).put(2, 2).put(3, 2);
        bw.put(0, 1);
        std::vector<int32_t> want(1024, 0);
        for (int b = 0; b < maxSfb; ++b) {
            const int cb = bandCb[b];
            if (cb == 0 || cb >= 12) continue;
            const int lo = swbOffsetLong[sfi][b], hi = swbOffsetLong[sfi][b + 1];
            for (int i = lo; i < hi; ++i) {
                const BookShape s = bookShape(cb);
                // Codebook 11 gets values up to 40, beyond what its table holds directly, so that
                // escape sequences are written and decoded too.
                const int lav = cb == 11 ? 40 : s.lav;
                want[i] = static_cast<int32_t>(rng() % (2 * lav + 1)) - lav;
            }
            putSpectral(bw, cb, &want[lo], hi - lo);
        }
        Channel ch(sfi);
        ASSERT_EQ(ch.decode(bw.bytes()), 0) << rep;
        // The position must match to the bit, which catches a wrong length even where the decoded
        // values happen to be right.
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
