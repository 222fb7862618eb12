// SPDX-License-Identifier: BSD-2-Clause
// omxACAAC_MDCTInv_S32_S32 against the scalar inverse MDCT, bit for bit:
// output words and new overlap for every sequence, shape pair, output width
// and stride, on random, full-scale and extreme spectra and overlaps, frame
// after frame. The spectrum array is work space and is not compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "filterbank/filterbank.h"
#include "support/imdct_pair.h"
#include "support/spectrum_fills.h"

namespace {

// One channel through the build's own vector kernels and the scalar code.
struct Pair : ImdctPair {
    explicit Pair(int s) : ImdctPair(omxACAAC_MDCTInv_S32_S32, s) {}
};

} // namespace

// Every sequence with every shape pair, both widths and strides 1, 2 and 6,
// on each kind of spectrum and starting overlap.
TEST(ImdctVector, SameBitsAsScalarForEveryCase) {
    std::mt19937 rng(42);
    std::vector<int32_t> x(1024);
    for (int stride : {1, 2, 6})
        for (int bits : {16, 24})
            for (int seq = 0; seq < 4; ++seq)
                for (int shapes = 0; shapes < 4; ++shapes)
                    for (Fill fs : kFills)
                        for (Fill fo : {Fill::Decoder, Fill::Full, Fill::Extremes}) {
                            Pair ch(stride);
                            fill(ch.ovRef, fo, rng);
                            ch.ovFast = ch.ovRef;
                            fill(x, fs, rng);
                            SCOPED_TRACE(::testing::Message() << "stride " << stride << " bits " << bits << " seq "
                                                              << seq << " shapes " << shapes << " spectrum "
                                                              << static_cast<int>(fs) << " overlap "
                                                              << static_cast<int>(fo));
                            ch.run(x, seq, shapes & 1, shapes >> 1, bits);
                            if (HasFatalFailure()) return;
                        }
}

// A long run of frames with random sequences, shapes and levels: the overlap
// each version carries forward stays identical.
TEST(ImdctVector, SameBitsFrameAfterFrame) {
    std::mt19937 rng(7);
    std::vector<int32_t> x(1024);
    for (int stride : {1, 2}) {
        Pair ch(stride);
        int prevShape = 0;
        for (int f = 0; f < 300; ++f) {
            const int seq = static_cast<int>(rng() % 4), shape = static_cast<int>(rng() & 1);
            const Fill fs = f % 10 == 9 ? kFills[rng() % 7] : Fill::Decoder;
            fill(x, fs, rng);
            SCOPED_TRACE(::testing::Message() << "stride " << stride << " frame " << f);
            ch.run(x, seq, shape, prevShape, f % 3 ? 16 : 24);
            if (HasFatalFailure()) return;
            prevShape = shape;
        }
    }
}

// The vector code multiplies by these tables without the saturation step,
// which is exact only because none of them holds -2^31.
TEST(ImdctVector, UnsaturatedTablesHoldNoMinusOne) {
    for (int i = 0; i < 1024; ++i) ASSERT_NE(armACAAC_preTwiddleLongQ31[i], INT32_MIN) << i;
    for (int i = 0; i < 128; ++i) ASSERT_NE(armACAAC_preTwiddleShortQ31[i], INT32_MIN) << i;
    for (const int32_t *w : {armACAAC_Q31winSine, armACAAC_Q31winKBD})
        for (int i = aacd::kWinShortOffset; i < aacd::kWinShortOffset + 128; ++i) ASSERT_NE(w[i], INT32_MIN) << i;
}
