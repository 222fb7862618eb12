// SPDX-License-Identifier: BSD-2-Clause
// Speed of the FFT transforms and of one inverse MDCT frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "filterbank/filterbank.h"
#include "support/scalar_references.h"

namespace {

// Times the FFT kernels, their separate stages and the inverse MDCT, with scalar counterparts run
// on the same seeded noise so the results compare directly. Each benchmark fills its own static
// buffers once, then loops. Where a transform takes its spectrum through a writable pointer, the
// loop first copies the input back, and that copy counts in the measured time.
struct alignas(32) Buffers {
    int32_t coefs[1024];
    int32_t work[1024];
    int32_t input[1024];
    int32_t overlap[1024];
    // Stride 2 spreads the 1024 samples of a frame over indices 0 to 2046, hence twice the length
    // of the other buffers.
    int32_t out[2048];
};

// Values are uniform in -amp to amp, both ends included; a fixed seed repeats the same data on
// every run.
void fill(int32_t *p, int n, int32_t amp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-amp, amp);
    for (int i = 0; i < n; ++i) p[i] = d(rng);
}

void BM_FFT512(benchmark::State &state) {
    static Buffers b;
    fill(b.input, 1024, 1 << 20, 1);
    for (auto _ : state) {
        std::copy(b.input, b.input + 1024, b.coefs);
        aacd::armSP_FFT_CToC_SC32_512(b.coefs, b.work, armACAAC_IMDCT_FFTLongQ31);
        benchmark::DoNotOptimize(b.coefs);
    }
}
BENCHMARK(BM_FFT512);

void BM_FFT64(benchmark::State &state) {
    static Buffers b;
    fill(b.input, 128, 1 << 20, 2);
    for (auto _ : state) {
        // 64 complex points stored as pairs take 128 words.
        std::copy(b.input, b.input + 128, b.coefs);
        aacd::armSP_FFT_CToC_SC32_64(b.coefs, b.work, armACAAC_IMDCT_FFTShortQ31);
        benchmark::DoNotOptimize(b.work);
    }
}
BENCHMARK(BM_FFT64);

void BM_FFT512Scalar(benchmark::State &state) {
    static Buffers b;
    fill(b.input, 1024, 1 << 20, 1);
    for (auto _ : state) {
        std::copy(b.input, b.input + 1024, b.coefs);
        aacd::armSP_FFT_512_scalar(b.coefs, b.work, armACAAC_IMDCT_FFTLongQ31);
        benchmark::DoNotOptimize(b.coefs);
    }
}
BENCHMARK(BM_FFT512Scalar);

// One stage of the 512-point transform, vector kernel and scalar stage.
using Stage = aacd::armSP_FFTState (*)(const int32_t *, int32_t *, const int32_t *, aacd::armSP_FFTState);
void fftStage(benchmark::State &state, Stage stage, aacd::armSP_FFTState st) {
    static Buffers b;
    fill(b.input, 1024, 1 << 20, 1);
    for (auto _ : state) {
        // The stage reads its input through a const pointer and takes st by value, so each
        // iteration starts alike without a copy.
        benchmark::DoNotOptimize(stage(b.input, b.work, armACAAC_IMDCT_FFTLongQ31, st));
        benchmark::ClobberMemory();
    }
}
// Each state's two numbers multiply to 512. A stage divides the first by its radix and multiplies
// the second by it: radix 8 turns {512, 1} into {64, 8}, then radix 4 gives {16, 32} and {4, 128}.
BENCHMARK_CAPTURE(fftStage, radix8, aacd::armSP_FFT_CToC_SC32_Radix8_fs_unsafe, {512, 1});
BENCHMARK_CAPTURE(fftStage, radix8_scalar, aacd::armSP_FFT_Radix8_fs_scalar, {512, 1});
BENCHMARK_CAPTURE(fftStage, radix4_M64, aacd::armSP_FFT_CToC_SC32_Radix4_unsafe, {64, 8});
BENCHMARK_CAPTURE(fftStage, radix4_M64_scalar, aacd::armSP_FFT_Radix4_scalar, {64, 8});
BENCHMARK_CAPTURE(fftStage, radix4_M16, aacd::armSP_FFT_CToC_SC32_Radix4_unsafe, {16, 32});
BENCHMARK_CAPTURE(fftStage, radix4_M16_scalar, aacd::armSP_FFT_Radix4_scalar, {16, 32});
BENCHMARK_CAPTURE(fftStage, radix4ls, aacd::armSP_FFT_CToC_SC32_Radix4_ls_unsafe, {4, 128});
BENCHMARK_CAPTURE(fftStage, radix4ls_scalar, aacd::armSP_FFT_Radix4_ls_scalar, {4, 128});

// One frame of one channel, stride given by the argument.
void imdctFrame(benchmark::State &state, int seq, int amp) {
    static Buffers b;
    const int stride = static_cast<int>(state.range(0));
    fill(b.input, 1024, amp, 3);
    // Filled once and not restored in the loop, so later iterations overlap with whatever the
    // previous call left here.
    fill(b.overlap, 1024, 1 << 28, 4);
    for (auto _ : state) {
        std::copy(b.input, b.input + 1024, b.coefs);
        omxACAAC_MDCTInv_S32_S32(b.coefs, b.out, b.overlap, seq, 1, 0, stride, 16, armACAAC_IMDCT_Tables);
        benchmark::DoNotOptimize(b.out);
    }
}
void imdctFrameScalar(benchmark::State &state, int seq, int amp) {
    static Buffers b;
    fill(b.input, 1024, amp, 3);
    fill(b.overlap, 1024, 1 << 28, 4);
    for (auto _ : state) {
        std::copy(b.input, b.input + 1024, b.coefs);
        // Stride is fixed at 1, so compare this with the Arg(1) runs of the vector version.
        aacd::armACAAC_MDCTInv_scalar(b.coefs, b.out, b.overlap, seq, 1, 0, 1, 16, armACAAC_IMDCT_Tables);
        benchmark::DoNotOptimize(b.out);
    }
}
void BM_IMDCTLong(benchmark::State &state) { imdctFrame(state, 0, 1 << 24); }
void BM_IMDCTLongScalar(benchmark::State &state) { imdctFrameScalar(state, 0, 1 << 24); }
void BM_IMDCTEightShortScalar(benchmark::State &state) { imdctFrameScalar(state, 2, 1 << 22); }
BENCHMARK(BM_IMDCTLongScalar);
BENCHMARK(BM_IMDCTEightShortScalar);
void BM_IMDCTEightShort(benchmark::State &state) { imdctFrame(state, 2, 1 << 22); }
// Arg supplies the stride that imdctFrame reads with state.range(0).
BENCHMARK(BM_IMDCTLong)->Arg(1)->Arg(2);
BENCHMARK(BM_IMDCTEightShort)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
