// SPDX-License-Identifier: BSD-2-Clause
// Speed of the SBR QMF banks: one frame (32 slots) of one channel through
// the analysis and through the synthesis bank (writing one channel, or one
// of interleaved stereo as the decoder does), on every kernel path the CPU
// runs (the benchmark's name ends in the path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoder/cpu_paths.h"
#include "sbr/qmf.h"
#include "sbr/sbr_kernels.h"

namespace {

using namespace aacd::sbr;

struct Frame {
    QmfRow re[kQmfSlots], im[kQmfSlots];
};

std::vector<int32_t> noise(size_t n, int32_t amp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-amp, amp);
    std::vector<int32_t> v(n);
    for (auto &x : v) x = d(rng);
    return v;
}

void analysis(benchmark::State &state, const SbrKernelTable *kt) {
    const std::vector<int32_t> in = noise(kQmfSlots * kAnalysisBands, 1 << 22, 1);
    QmfAnalysisState s;
    resetAnalysis(s);
    static Frame f;
    for (auto _ : state) {
        qmfAnalysis(s, in.data(), kQmfSlots, f.re, f.im, *kt);
        benchmark::DoNotOptimize(f.re);
    }
}

// stride: the output's channels (2: one channel of interleaved stereo).
void synthesis(benchmark::State &state, const SbrKernelTable *kt, int stride) {
    static Frame f;
    const std::vector<int32_t> x = noise(2 * kQmfSlots * kQmfBands, 1 << 26, 2);
    for (int l = 0; l < kQmfSlots; ++l)
        for (int k = 0; k < kQmfBands; ++k) {
            f.re[l][k] = x[2 * (l * kQmfBands + k)];
            f.im[l][k] = x[2 * (l * kQmfBands + k) + 1];
        }
    QmfSynthesisState s;
    resetSynthesis(s);
    std::vector<int32_t> out(kQmfSlots * kQmfBands * stride);
    for (auto _ : state) {
        qmfSynthesis(s, f.re, f.im, kQmfSlots, out.data(), stride, 16, *kt);
        benchmark::DoNotOptimize(out.data());
    }
}

const int kRegistered = [] {
    for (int32_t p = 0; p < aacd::kPathCount; ++p) {
        if (!aacd::cpuRunsPath(p) || !sbrKernelTable(p)) continue;
        const std::string name = aacd::cpuPathName(p);
        benchmark::RegisterBenchmark(("BM_QmfAnalysis/" + name).c_str(), analysis, sbrKernelTable(p));
        benchmark::RegisterBenchmark(("BM_QmfSynthesis/" + name).c_str(), synthesis, sbrKernelTable(p), 1);
        benchmark::RegisterBenchmark(("BM_QmfSynthesisStereo/" + name).c_str(), synthesis, sbrKernelTable(p), 2);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
