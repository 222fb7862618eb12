// SPDX-License-Identifier: BSD-2-Clause
// FFT stages and transforms against a double-precision DFT; twiddle tables
// against their formula.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT.h"

using namespace aacd;
using cd = std::complex<double>;

namespace {

// The two work areas a transform moves its data between. Each holds 512 complex values as real,
// imaginary pairs, the largest size tested; size 64 uses the first 128 integers. As a takes 4096
// bytes, b is 32-byte aligned too.
struct alignas(32) Buffers {
    int32_t a[1024];
    int32_t b[1024];
};

// Direct sum over all inputs for each bin, with negative exponent and no scaling by n. It works
// for any length, which the stage test needs for its short sub-transforms.
std::vector<cd> dft(const std::vector<cd> &x) {
    const size_t n = x.size();
    std::vector<cd> y(n);
    for (size_t k = 0; k < n; ++k) {
        cd s = 0;
        // Reducing i * k modulo n leaves the root of unity unchanged but keeps the angle below one
        // turn, where it loses less precision: for n = 8, 3 * 5 = 15 becomes 7.
        for (size_t i = 0; i < n; ++i) s += x[i] * std::polar(1.0, -2.0 * M_PI * static_cast<double>((i * k) % n) / n);
        y[k] = s;
    }
    return y;
}

// Any size other than 512 gets the table for 64, so callers must pass one of these two.
const int32_t *twiddles(int n) { return n == 512 ? armACAAC_IMDCT_FFTLongQ31 : armACAAC_IMDCT_FFTShortQ31; }

// Runs the transform of size n on x (n complex values) and returns the result.
std::vector<int32_t> runFft(int n, const std::vector<int32_t> &x) {
    Buffers buf;
    std::copy(x.begin(), x.end(), buf.a);
    // The result ends in a for 512 but in b for 64. This fits the stage test below, where four and
    // three passes swap the buffers after each one. Reading the other buffer would return leftover
    // data.
    if (n == 512) {
        armSP_FFT_CToC_SC32_512(buf.a, buf.b, twiddles(n));
        return {buf.a, buf.a + 2 * n};
    }
    armSP_FFT_CToC_SC32_64(buf.a, buf.b, twiddles(n));
    return {buf.b, buf.b + 2 * n};
}

std::vector<cd> toComplex(const std::vector<int32_t> &v) {
    std::vector<cd> c(v.size() / 2);
    for (size_t i = 0; i < c.size(); ++i) c[i] = cd(v[2 * i], v[2 * i + 1]);
    return c;
}

// Largest error of a single real or imaginary part, not of the complex modulus. The loop follows
// want, so got must hold at least twice as many integers.
double maxError(const std::vector<int32_t> &got, const std::vector<cd> &want) {
    double e = 0;
    for (size_t i = 0; i < want.size(); ++i)
        e = std::max({e, std::abs(got[2 * i] - want[i].real()), std::abs(got[2 * i + 1] - want[i].imag())});
    return e;
}

// Gives n complex values whose parts lie in -amp to amp, both ends included; equal seeds give
// equal input.
std::vector<int32_t> randomInput(int n, int32_t amp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-amp, amp);
    std::vector<int32_t> x(2 * n);
    for (auto &v : x) v = d(rng);
    return x;
}

class FftSize : public ::testing::TestWithParam<int> {};

} // namespace

TEST(FftTwiddles, TablesMatchFormula) {
    for (int n : {512, 64}) {
        const int32_t *t = twiddles(n);
        for (int i = 0; i < n; ++i) {
            // An entry is -cos a, sin a, which is the forward twiddle e^(-ia) negated. Entry 0 is
            // therefore -1, which fits Q31 exactly, where +1 would not.
            const double a = 2.0 * M_PI * i / n;
            auto q31 = [](double v) {
                // The clamp has to come before the cast: 1.0 scales to 2^31, and converting that
                // to int32_t is undefined.
                return static_cast<int32_t>(std::clamp(std::floor(v * 2147483648.0 + 0.5), -2147483648.0, 2147483647.0));
            };
            ASSERT_EQ(t[2 * i], q31(-std::cos(a))) << n << " entry " << i;
            ASSERT_EQ(t[2 * i + 1], q31(std::sin(a))) << n << " entry " << i;
        }
        // Fixed expectations at the quarter turns, independent of how cos and sin round there.
        EXPECT_EQ(t[0], INT32_MIN);
        EXPECT_EQ(t[1], 0);
        EXPECT_EQ(t[2 * (n / 4)], 0);
        EXPECT_EQ(t[2 * (n / 4) + 1], 2147483647); // saturated, not 2^31
        EXPECT_EQ(t[2 * (n / 2)], 2147483647);
        EXPECT_EQ(t[2 * (3 * n / 4) + 1], INT32_MIN);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
    }
}

TEST_P(FftSize, ImpulseIsExactlyFlat) {
    const int n = GetParam();
    // Only element 0 is set, and its factor is 1 in each bin, so each output must equal the input
    // bit for bit. As nothing adds up, even the limits of int32_t can be used, and any scaling
    // inside the transform would show.
    for (auto [re, im] : std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {-7, 0}, {123456789, 0}, {INT32_MAX, 0},
                                                                  {INT32_MIN, 0}, {0, -99}, {5000, -3}}) {
        std::vector<int32_t> x(2 * n, 0);
        x[0] = re;
        x[1] = im;
        auto y = runFft(n, x);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(y[2 * k], re) << "bin " << k;
            ASSERT_EQ(y[2 * k + 1], im) << "bin " << k;
        }
    }
}

TEST_P(FftSize, ConstantGoesToBinZero) {
    const int n = GetParam();
    // The largest value is 2^22 - 1: times 512 it gives 2^31 - 512, which still fits the sum in
    // bin 0 and the product n * a below.
    for (int32_t a : {1, -3, 1000, 4194303}) {
        std::vector<int32_t> x(2 * n, 0);
        for (int i = 0; i < n; ++i) x[2 * i] = a;
        auto y = runFft(n, x);
        EXPECT_EQ(y[0], n * a);
        EXPECT_EQ(y[1], 0);
        for (int k = 1; k < n; ++k) {
            // Rounded twiddle products of a constant may leave a unit or so.
            ASSERT_LE(std::abs(y[2 * k]), 2) << "bin " << k;
            ASSERT_LE(std::abs(y[2 * k + 1]), 2) << "bin " << k;
        }
    }
}

TEST_P(FftSize, SingleToneLandsInItsOwnBin) {
    const int n = GetParam();
    const double amp = 1 << 20;
    // Bins near both ends, just below a quarter and above the half. None is its own mirror, as n /
    // 2 would be, so the last check looks at a different bin.
    for (int k0 : {1, 3, n / 4 - 1, n / 2 + 5, n - 2}) {
        std::vector<int32_t> x(2 * n);
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * ((static_cast<long>(i) * k0) % n) / n;
            x[2 * i] = static_cast<int32_t>(std::lround(amp * std::cos(a)));
            x[2 * i + 1] = static_cast<int32_t>(std::lround(amp * std::sin(a)));
        }
        auto y = runFft(n, x);
        // Loose on purpose: rounding the samples shifts the sum by less than one unit per sample.
        // The check against the DFT of the same rounded samples is the tight one.
        EXPECT_NEAR(y[2 * k0], n * amp, 64.0 * n) << "k0 " << k0;
        EXPECT_NEAR(y[2 * k0 + 1], 0.0, 64.0 * n) << "k0 " << k0;
        EXPECT_LT(maxError(y, dft(toComplex(x))), 40.0) << "k0 " << k0;
        // The mirror bin stays empty: this is the forward transform.
        EXPECT_LT(std::abs(y[2 * (n - k0)]), 100) << "k0 " << k0;
    }
}

TEST_P(FftSize, RandomInputMatchesDft) {
    const int n = GetParam();
    double worst = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // With parts up to 2^20, a 512-point output part stays below 2^29.5, so nothing wraps and
        // the error is rounding alone.
        auto x = randomInput(n, 1 << 20, seed);
        worst = std::max(worst, maxError(runFft(n, x), dft(toComplex(x))));
    }
    RecordProperty("max_error_units", std::to_string(worst));
    EXPECT_LT(worst, 40.0);
    EXPECT_GT(worst, 0.0); // the products do round
}

// The layout invariant between stages: after each stage with state (M, S),
// sub-transform m, element k sits at index m + k*M and is the length-S DFT of
// x[m + i*M].
TEST_P(FftSize, EveryStageHoldsDecimatedSubTransforms) {
    const int n = GetParam();
    auto x = randomInput(n, 1 << 20, 77);
    // The reference keeps its own copy, since the stages overwrite buf.a.
    auto xc = toComplex(x);
    Buffers buf;
    std::copy(x.begin(), x.end(), buf.a);
    int32_t *src = buf.a, *dst = buf.b;
    const int32_t *tw = twiddles(n);
    // Before the first stage the input counts as n transforms of length 1.
    armSP_FFTState st = {n, 1};
    // The order is fixed: the radices multiply to n, as 8 * 4 * 4 * 4 = 512 and 8 * 4 * 2 = 64,
    // with the fs kernel first and an ls kernel last.
    std::vector<armSP_FFTState (*)(const int32_t *, int32_t *, const int32_t *, armSP_FFTState)> stages = {
        armSP_FFT_CToC_SC32_Radix8_fs_unsafe, armSP_FFT_CToC_SC32_Radix4_unsafe};
    if (n == 512) {
        stages.push_back(armSP_FFT_CToC_SC32_Radix4_unsafe);
        stages.push_back(armSP_FFT_CToC_SC32_Radix4_ls_unsafe);
    } else {
        stages.push_back(armSP_FFT_CToC_SC32_Radix2_ls_unsafe);
    }
    // M is divided by the radix at each stage: 512 / 8 = 64, then 16, 4, 1.
    const std::vector<int> expectM = n == 512 ? std::vector<int>{64, 16, 4, 1} : std::vector<int>{8, 2, 1};
    for (size_t s = 0; s < stages.size(); ++s) {
        // The returned state feeds the next stage, so a wrong M or S would carry on; the two
        // asserts stop the test first.
        st = stages[s](src, dst, tw, st);
        ASSERT_EQ(st.M, expectM[s]);
        ASSERT_EQ(st.M * st.S, n);
        double worst = 0;
        for (int m = 0; m < st.M; ++m) {
            std::vector<cd> sub(st.S);
            // For n = 64 after the first stage, M = S = 8, and m = 3 takes x[3], x[11] and so on
            // up to x[59]; its bin 2 is then expected at index 3 + 2 * 8 = 19.
            for (int i = 0; i < st.S; ++i) sub[i] = xc[m + i * st.M];
            auto ref = dft(sub);
            for (int k = 0; k < st.S; ++k) {
                const int idx = m + k * st.M;
                worst = std::max({worst, std::abs(dst[2 * idx] - ref[k].real()), std::abs(dst[2 * idx + 1] - ref[k].imag())});
            }
        }
        EXPECT_LT(worst, 40.0) << "stage " << s;
        std::swap(src, dst);
    }
}

TEST(Fft, LargeInputsWrapWithoutTrapping) {
    // Near 2^28 per component the 512-point sums leave the 32-bit range; the
    // kernels wrap (no undefined behaviour; see the sanitizer build).
    auto x = randomInput(512, (1 << 28) + (1 << 27), 9);
    auto got = runFft(512, x);
    auto want = dft(toComplex(x));
    // A wrapped part is off by a multiple of 2^32, about 4.29e9, far beyond any rounding error, so
    // this shows that the input really did overflow.
    EXPECT_GT(maxError(got, want), 1e9);
}

// Runs each FftSize test for both sizes. A new size would also need its own branch in twiddles,
// runFft and the stage list.
INSTANTIATE_TEST_SUITE_P(Sizes, FftSize, ::testing::Values(512, 64));
