// SPDX-License-Identifier: BSD-2-Clause
// On ARM the reciprocal-square-root estimate of noise substitution must be
// the processor's own VRSQRTE.U32: compare with the instruction itself.
#include <gtest/gtest.h>

#include <random>

#include "spectral/spectral_tools.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace {

uint32_t hardwareEstimate(uint32_t e) { return vgetq_lane_u32(vrsqrteq_u32(vdupq_n_u32(e)), 0); }

TEST(RsqrteEstimate, MatchesTheNeonInstruction) {
    // Every estimate step: the 9 leading bits decide, so walk them all, with
    // both neighbours of each step boundary.
    for (uint32_t top = 0; top < 512; ++top) {
        const uint32_t base = top << 23;
        for (uint32_t e : {base, base + 1, base | 0x3FFFFFu, base | 0x7FFFFFu}) {
            ASSERT_EQ(aacd::rsqrteEstimate(e), hardwareEstimate(e)) << std::hex << e;
        }
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t e = rng();
        ASSERT_EQ(aacd::rsqrteEstimate(e), hardwareEstimate(e)) << std::hex << e;
    }
}

} // namespace
#endif
