// SPDX-License-Identifier: BSD-2-Clause
// Damaged channels under the bounded reader: random and mutated blocks are
// decoded from exact-size heap buffers (an overread is an ASan error), and
// every call returns one of its statuses without touching memory outside
// the records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "codebook_data.h"
#include "syntax/band_tables.h"
#include "syntax/syntax.h"

namespace {

// Fill for the entries past the end of q. The narrower arrays repeat the same 0x3C byte, so a
// stray write shows as a changed value.
constexpr int32_t kGuard = 0x3C3C3C3C;

// A valid channel (long or short windows) with random content.
std::vector<uint8_t> validChannel(std::mt19937 &rng, int sfi, bool shortW) {
    BitWriter bw;
    bw.put(rng() & 0xFF, 8);
    int groups = 1, groupLen[8] = {1};
    int maxSfb;
    if (shortW) {
        maxSfb = static_cast<int>(rng() % (numSwbShort[sfi] + 1));
        const uint32_t mask = rng() % 128;
        bw.put(0, 1).put(kEightShort, 2).put(0, 1).put(static_cast<uint32_t>(maxSfb), 4).put(mask, 7);
        groups = 0;
        // The first mask bit belongs to window 1: a set bit joins the window to the current group,
        // a clear one starts a new group of length 1. Mask 1100000 gives lengths 3, 1, 1, 1, 1, 1;
        // groups is an index inside the loop and becomes the count 6 after it.
        for (int bit = 6; bit >= 0; --bit) {
            if ((mask >> bit) & 1) ++groupLen[groups];
            else groupLen[++groups] = 1;
        }
        ++groups;
    } else {
        maxSfb = static_cast<int>(rng() % (numSwbLong[sfi] + 1));
        bw.put(0, 1).put(0, 2).put(0, 1).put(static_cast<uint32_t>(maxSfb), 6).put(0, 1);
    }
    const int lenBits = shortW ? 3 : 5, esc = shortW ? 7 : 31;
    std::vector<int> cb(groups * maxSfb);
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < maxSfb;) {
            const int len = std::min(maxSfb - k, 1 + static_cast<int>(rng() % 8));
            const int c = static_cast<int>(rng() % 16);
            bw.put(static_cast<uint32_t>(c), 4);
            int left = len;
            // A length equal to the escape value still needs a closing field: 7 short-window bands
            // go out as 7, 0 and 8 bands as 7, 1. Long-window sections, at most 8 bands here,
            // never reach 31.
            while (left >= esc) { bw.put(static_cast<uint32_t>(esc), lenBits); left -= esc; }
            bw.put(static_cast<uint32_t>(left), lenBits);
            for (int b = k; b < k + len; ++b) cb[g * maxSfb + b] = c;
            k += len;
        }
    bool noise = false;
    for (int c : cb) {
        if (c == 0) continue;
        // The first noise band of the channel is sent as 9 raw bits; later ones, in whichever
        // group, are differences like the other kinds. Codebook 12 sends a difference too, though
        // it gets no spectral lines below.
        if (c == 13 && !noise) { noise = true; bw.put(rng() & 511, 9); continue; }
        putScaleDelta(bw, static_cast<int>(rng() % 121) - 60);
    }
    // Kept clear because a pulse flag with short windows is refused.
    bw.put(0, 1);                            // pulses
    bw.put(1, 1);                            // TNS
    if (shortW) {
        // One filter of order 7 per window with 4-bit coefficients, hence 7 x 4 = 28 random bits.
        for (int w = 0; w < 8; ++w) bw.put(1, 1).put(1, 1).put(3, 4).put(7, 3).put(0, 1).put(0, 1).put(rng(), 28);
    } else {
        bw.put(3, 2).put(1, 1);
        // The number of coefficients written must match the clamped order, or the fields after
        // them shift. Three filters of order 20 give 60 values, which is what coef in Records
        // holds before its guards.
        const int order = sfi <= 4 ? 12 : 20;  // order field 31, clamped
        for (int f = 0; f < 3; ++f) {
            bw.put(9, 6).put(31, 5).put(1, 1).put(0, 1);
            for (int i = 0; i < order; ++i) bw.put(rng(), 4);
        }
    }
    bw.put(0, 1);                            // gain control
    const uint16_t *off = shortW ? swbOffsetShort[sfi] : swbOffsetLong[sfi];
    for (int g = 0; g < groups; ++g)
        for (int b = 0; b < maxSfb; ++b) {
            const int c = cb[g * maxSfb + b];
            if (c == 0 || c >= 12) continue;
            // A band carries its lines for every window of the group, so a 4-line band in a group
            // of 3 takes 12 values.
            const int lines = (off[b + 1] - off[b]) * groupLen[g];
            std::vector<int32_t> v(lines);
            // 300 is above the 15 that codebook 11 codes directly, so larger values go through
            // escapes.
            const int lav = c == 11 ? 300 : bookShape(c).lav;
            for (int32_t &x : v) x = static_cast<int32_t>(rng() % (2 * lav + 1)) - lav;
            putSpectral(bw, c, v.data(), lines);
        }
    return bw.bytes(0);
}

struct Records {
    OMXAACIcsInfo ics;
    OMXAACChanPairElt cpe;
    OMXAACChanInfo ci;
    int16_t sf[128 + 8];
    int32_t q[1024 + 8];
    uint8_t cb[128 + 8];
    int8_t coef[60 + 8];
    AACD_LtpInfo ltp[2];
    int32_t noise, intensity;
    Records(int sfi) {
        // Clearing comes first, since it would wipe the guards and pointers set below.
        // ics_info_ptr and chan_pair_ptr refer to members of this object, so a copy would still
        // point at the source.
        std::memset(this, 0, sizeof *this);
        for (int32_t &x : q) x = kGuard;
        for (int16_t &x : sf) x = 0x3C3C;
        std::memset(cb, 0x3C, sizeof cb);
        std::memset(coef, 0x3C, sizeof coef);
        ci.sampling_frequency_index = sfi;
        ci.ics_info_ptr = &ics;
        ci.chan_pair_ptr = &cpe;
        ci.pred_sfb_max = 41;
    }
    bool guardsIntact() const {
        for (int i = 1024; i < 1032; ++i)
            if (q[i] != kGuard) return false;
        for (int i = 128; i < 136; ++i)
            if (sf[i] != 0x3C3C || cb[i] != 0x3C) return false;
        for (int i = 60; i < 68; ++i)
            if (coef[i] != 0x3C) return false;
        return true;
    }
};

bool allowed(int st) {
    return st == 0 || st == 1 || st == OMX_Sts_InvalidCombination || st == OMX_Sts_GainControlPresent ||
           st == OMX_Sts_PulseOutOfRange || st == OMX_Sts_BandOutOfRange;
}

// Decodes `data` from an exact-size heap copy under a bound of its size.
void decodeDamaged(const std::vector<uint8_t> &data, int sfi, int aot, bool pair, int *statusCount) {
    std::unique_ptr<uint8_t[]> heap(new uint8_t[data.size() ? data.size() : 1]);
    if (!data.empty()) std::memcpy(heap.get(), data.data(), data.size());
    AACD_BitReader br;
    aacd::bitsStart(br, heap.get(), static_cast<uint32_t>(data.size()));
    Records r(sfi);
    int st;
    if (pair) {
        AACD_LtpInfo *ltp[2] = {&r.ltp[0], &r.ltp[1]};
        st = aacd::decodeChanPairElt(br, &r.ics, &r.cpe, aot, ltp);
        // With a common window the pair element has already read the window header, so the layout
        // fields of ci are filled in here before the channel is decoded. Without one, the test
        // ends at the pair element.
        if (st == 0 && r.cpe.common_window) {
            const bool s = r.ics.window_sequence == kEightShort;
            r.ci.window_length = s ? 128 : 1024;
            r.ci.num_windows = s ? 8 : 1;
            r.ci.num_swb = s ? numSwbShort[sfi] : numSwbLong[sfi];
            st = aacd::noiselessDecode(br, r.sf, r.q, r.cb, r.coef, &r.ci, 1, aot, &r.ltp[0], &r.noise, &r.intensity);
        }
    } else {
        st = aacd::noiselessDecode(br, r.sf, r.q, r.cb, r.coef, &r.ci, 0, aot, &r.ltp[0], &r.noise, &r.intensity);
    }
    // A failed ASSERT leaves only this function, so the caller's loop goes on and that block is
    // not counted.
    ASSERT_TRUE(allowed(st)) << st;
    ASSERT_TRUE(r.guardsIntact());
    ASSERT_LE(r.ics.num_window_groups, 8);
    ++statusCount[st == 0 ? 0 : 1];
}

TEST(Robustness, RandomBlocksUnderSmallBound) {
    std::mt19937 rng(99);
    int counts[2] = {};
    for (int it = 0; it < 20000; ++it) {
        std::vector<uint8_t> data(rng() % 48);
        for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
        decodeDamaged(data, static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 4), rng() % 2, counts);
    }
    EXPECT_GT(counts[0] + counts[1], 0);
}

TEST(Robustness, MutatedValidChannels) {
    std::mt19937 rng(5);
    int counts[2] = {};
    for (int it = 0; it < 6000; ++it) {
        const int sfi = static_cast<int>(rng() % 12);
        std::vector<uint8_t> data = validChannel(rng, sfi, rng() % 2);
        const int flips = static_cast<int>(rng() % 4);
        for (int k = 0; k < flips && !data.empty(); ++k) data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // About one block in three is cut to a strictly smaller size, possibly 0. Roughly 1/4 x
        // 2/3 = 1/6 of the blocks, near 1000, get neither flip nor cut.
        if (rng() % 3 == 0 && !data.empty()) data.resize(rng() % data.size());
        decodeDamaged(data, sfi, 2, false, counts);
    }
    // Both outcomes occur, so the mutations reach the later stages.
    EXPECT_GT(counts[0], 100);
    EXPECT_GT(counts[1], 100);
}

TEST(Robustness, UnmutatedValidChannelsDecode) {
    std::mt19937 rng(6);
    for (int it = 0; it < 500; ++it) {
        const int sfi = static_cast<int>(rng() % 12);
        const std::vector<uint8_t> data = validChannel(rng, sfi, rng() % 2);
        std::unique_ptr<uint8_t[]> heap(new uint8_t[data.size()]);
        std::memcpy(heap.get(), data.data(), data.size());
        AACD_BitReader br;
        aacd::bitsStart(br, heap.get(), static_cast<uint32_t>(data.size()));
        Records r(sfi);
        ASSERT_EQ(aacd::noiselessDecode(br, r.sf, r.q, r.cb, r.coef, &r.ci, 0, 2, &r.ltp[0], &r.noise, &r.intensity), 0);
        EXPECT_LE(br.pos, data.size() * 8);
        // The decoder must end inside the last byte: 83 written bits make 11 bytes, and 83 <= 88 <
        // 91 holds, while stopping at bit 80 would fail.
        EXPECT_GT(br.pos + 8, data.size() * 8);
    }
}

} // namespace
