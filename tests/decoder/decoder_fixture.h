// SPDX-License-Identifier: BSD-2-Clause
// A decoder with its five chunks, header record and report, for tests of the
// entry points and the frame driver.
#ifndef AACD_TEST_DECODER_FIXTURE_H
#define AACD_TEST_DECODER_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "aacd.h"
#include "support/bit_writer.h"
#include "support/decoder_setup.h"

struct TestDecoder : testsupport::OpenDecoder {
    AACD_FrameReport report{};
    std::vector<int32_t> output = std::vector<int32_t>(testsupport::kOutputWords, 0x5A5A5A5A);

    // Chunks filled with 0xEE: nothing may rely on zeroed memory.
    explicit TestDecoder(int pcmBits = 16, int sfIndex = 4) : OpenDecoder(pcmBits, 0xEE) {
        EXPECT_EQ(initStatus, 0);
        header.samplingFrequencyIndex = sfIndex;
        header.channelConfig = 1;
    }

    int decode(const std::vector<uint8_t> &block) {
        return aacd_decode_frame(&setup, &report, output.data(), block.data(), nullptr);
    }
    int decode(const BitWriter &w) { return decode(w.bytes()); }
};

// A page whose successor is unmapped: a read past the bound faults.
struct GuardedPage {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t *base = nullptr;
    GuardedPage() {
        void *m = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        base = static_cast<uint8_t *>(m);
        EXPECT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    ~GuardedPage() { munmap(base, 2 * page); }
};

// Element writers for hand-built raw data blocks.
namespace blocks {

// An individual_channel_stream with one long window and max_sfb 0: silence.
inline void silentIcs(BitWriter &w, int globalGain = 100) {
    w.put(uint32_t(globalGain), 8);
    w.put(0, 1).put(0, 2).put(0, 1);  // reserved, ONLY_LONG_SEQUENCE, sine
    w.put(0, 6).put(0, 1);            // max_sfb 0, no predictor data
    w.put(0, 1).put(0, 1).put(0, 1);  // no pulse, TNS or gain control data
}

inline void silentSce(BitWriter &w, int tag = 0) {
    w.put(0, 3).put(uint32_t(tag), 4);
    silentIcs(w);
}

// Channel pair without common window.
inline void silentCpe(BitWriter &w, int tag = 0) {
    w.put(1, 3).put(uint32_t(tag), 4).put(0, 1);
    silentIcs(w);
    silentIcs(w);
}

// Fill element carrying an SBR payload of `count` bytes (2..14 for a
// one-field count): extension type, a half byte, then count - 1 bytes.
inline void sbrFill(BitWriter &w, int count, uint8_t seed, int type = 13) {
    w.put(6, 3);
    if (count < 15) {
        w.put(uint32_t(count), 4);
    } else {
        w.put(15, 4).put(uint32_t(count - 14), 8);
    }
    w.put(uint32_t(type), 4).put(seed & 0xF, 4);
    for (int k = 1; k < count; ++k) w.put(uint8_t(seed + k), 8);
}

inline void end(BitWriter &w) { w.put(7, 3); }

} // namespace blocks

#endif
