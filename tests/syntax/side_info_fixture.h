// SPDX-License-Identifier: BSD-2-Clause
// Test helper for the side-information stages: a reader over hand-built
// bytes, ics_info writers, and one channel's records decoded end to end by
// the noiseless decoder.
#ifndef AACD_TEST_SYNTAX_SIDE_INFO_FIXTURE_H
#define AACD_TEST_SYNTAX_SIDE_INFO_FIXTURE_H

#include <cstring>
#include <vector>

#include "codebook_data.h"
#include "syntax/syntax.h"

inline AACD_BitReader readerOf(const std::vector<uint8_t> &bytes, uint32_t startBit = 0) {
    AACD_BitReader br;
    aacd::bitsStart(br, bytes.data(), static_cast<uint32_t>(bytes.size()));
    br.pos = startBit;
    return br;
}

inline void putIcsLong(BitWriter &bw, int maxSfb, int windowSequence = kOnlyLong) {
    bw.put(0, 1).put(static_cast<uint32_t>(windowSequence), 2).put(1, 1).put(static_cast<uint32_t>(maxSfb), 6).put(0, 1);
}
inline void putIcsShort(BitWriter &bw, int maxSfb, int mask) {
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

    explicit Channel(int sfi) {
        std::memset(&ics, 0, sizeof ics);
        std::memset(&ci, 0, sizeof ci);
        std::memset(&ltp, 0, sizeof ltp);
        std::memset(coef, 0x77, sizeof coef);
        for (int32_t &x : q) x = 0x11111111;
        ci.sampling_frequency_index = sfi;
        ci.ics_info_ptr = &ics;
    }
    int decode(const std::vector<uint8_t> &bytes, int32_t aot = 2) {
        AACD_BitReader br = readerOf(bytes);
        const int st = aacd::noiselessDecode(br, sf, q, cb, coef, &ci, 0, aot, &ltp, &noise, &intensity);
        bits = br.pos;
        return st;
    }
};

// global_gain, long ics_info, one codebook-1 section over band 0 (4 lines at
// 48 kHz) with scale factor delta 0; the caller continues with pulse data.
inline void putSmallLongChannel(BitWriter &bw) {
    bw.put(100, 8);
    putIcsLong(bw, 1);
    bw.put(1, 4).put(1, 5);
    putScaleDelta(bw, 0);
}

#endif
