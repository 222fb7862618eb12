// omxACAAC_MDCTInv_S32_S32 against the scalar inverse MDCT, bit for bit:
// output words and new overlap for every sequence, shape pair, output width
// and stride, on random, full-scale and extreme spectra and overlaps, frame
// after frame. The spectrum array is work space and is not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "filterbank/filterbank.h"

namespace {

struct AlignedDelete {
    void operator()(int32_t *p) const { ::operator delete[](p, std::align_val_t(32)); }
};
using Aligned = std::unique_ptr<int32_t[], AlignedDelete>;
Aligned alignedWords(size_t n) { return Aligned(new (std::align_val_t(32)) int32_t[n]); }

enum class Fill { Decoder, Loud, Full, Extremes, AllMin, AllMax, Zero };

void fill(std::vector<int32_t> &v, Fill f, std::mt19937 &rng) {
    const int32_t ext[] = {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN + 1, 16383, -16385};
    for (size_t i = 0; i < v.size(); ++i) {
        switch (f) {
        case Fill::Decoder: v[i] = static_cast<int32_t>(rng()) >> 8; break; // ordinary signal levels
        case Fill::Loud: v[i] = static_cast<int32_t>(rng()) >> 3; break;    // beyond the headroom: sums wrap
        case Fill::Full: v[i] = static_cast<int32_t>(rng()); break;
        case Fill::Extremes: v[i] = ext[rng() % 8]; break;
        case Fill::AllMin: v[i] = INT32_MIN; break;
        case Fill::AllMax: v[i] = INT32_MAX; break;
        case Fill::Zero: v[i] = 0; break;
        }
    }
}

const Fill kFills[] = {Fill::Decoder, Fill::Loud, Fill::Full, Fill::Extremes, Fill::AllMin, Fill::AllMax, Fill::Zero};

// One channel run through both versions side by side.
struct Pair {
    int stride;
    std::vector<int32_t> ovFast = std::vector<int32_t>(1024), ovRef = std::vector<int32_t>(1024);
    std::vector<int32_t> outFast, outRef;
    Aligned specFast = alignedWords(1024), specRef = alignedWords(1024);

    explicit Pair(int s) : stride(s), outFast(1023 * s + 1 + 8, 0x3c3c3c3c), outRef(1023 * s + 1 + 8, 0x3c3c3c3c) {}

    // Runs one frame through both; fails at the first differing word.
    void run(const std::vector<int32_t> &x, int seq, int shape, int prevShape, int bits) {
        std::copy(x.begin(), x.end(), specFast.get());
        std::copy(x.begin(), x.end(), specRef.get());
        ASSERT_EQ(omxACAAC_MDCTInv_S32_S32(specFast.get(), outFast.data(), ovFast.data(), seq, shape, prevShape, stride,
                                           bits, armACAAC_IMDCT_Tables),
                  0);
        aacd::armACAAC_MDCTInv_scalar(specRef.get(), outRef.data(), ovRef.data(), seq, shape, prevShape, stride, bits,
                                      armACAAC_IMDCT_Tables);
        for (size_t i = 0; i < outRef.size(); ++i) ASSERT_EQ(outFast[i], outRef[i]) << "output word " << i;
        for (int p = 0; p < 1024; ++p) ASSERT_EQ(ovFast[p], ovRef[p]) << "overlap " << p;
    }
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
