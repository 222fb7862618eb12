// SPDX-License-Identifier: BSD-2-Clause
// Timing of the hot spectral tools: inverse quantisation and M/S stereo of a
// full long frame on every kernel path the CPU runs, and a 12th-order TNS
// filter over 1024 lines.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/omx/ac/api/omxAC_aac.h"
#include "decoder/cpu_paths.h"
#include "spectral/spectral_tools.h"
#include "syntax/band_tables.h"

namespace {

// Arg 0: the kernel path. Arg 1: 0 for |q| <= 20 and scale factors 100..140,
// 1 for |q| up to 8191 (interpolated table values) and scale factors
// 200..260 (large shifts, some saturating), 2 for what music at 128 kbit/s
// gives: a quarter of the lines zero, most |q| <= 15, a few escapes, scale
// factors 120..170.
void BM_QuantInvLongFrame(benchmark::State &state) {
    const aacd::KernelTable *kernels = aacd::kernelTable(static_cast<int32_t>(state.range(0)));
    if (!kernels || !aacd::cpuRunsPath(static_cast<int32_t>(state.range(0)))) {
        state.SkipWithError("path not available");
        return;
    }
    const int64_t kind = state.range(1);
    std::mt19937 rng(1);
    std::vector<int32_t> quant(1024);
    for (int32_t &q : quant) {
        const int32_t sign = rng() % 2 ? 1 : -1;
        if (kind == 0)
            q = static_cast<int32_t>(rng() % 41) - 20;
        else if (kind == 1)
            q = static_cast<int32_t>(rng() % 16383) - 8191;
        else
            q = rng() % 4 == 0 ? 0
                               : sign * static_cast<int32_t>(rng() % 64 == 0 ? rng() % 300 : rng() % (1 + rng() % 16));
    }
    int16_t sf[49];
    uint8_t cb[49];
    for (int b = 0; b < 49; ++b) {
        sf[b] = static_cast<int16_t>(kind == 1 ? 200 + rng() % 61 : kind == 0 ? 100 + rng() % 41 : 120 + rng() % 51);
        cb[b] = 1 + rng() % 11;
    }
    const int32_t groups[1] = {1};
    alignas(32) int32_t coefs[1024];
    for (auto _ : state) {
        std::copy(quant.begin(), quant.end(), coefs);
        benchmark::DoNotOptimize(kernels->quantInv(coefs, sf, 1, groups, 49, cb, 3, 1024, swbWidthShort, swbWidthLong,
                                                   numSwbShort, numSwbLong, Power2Table, armACAAC_InvQuantTable));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetLabel(aacd::cpuPathName(static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_QuantInvLongFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(aacd::kPathPlain, aacd::kPathCount - 1, 1), {0, 1, 2}});

// The same frame through the value-by-value reference, for comparison.
void BM_QuantInvLongFrameReference(benchmark::State &state) {
    std::mt19937 rng(1);
    std::vector<int32_t> quant(1024);
    for (int32_t &q : quant)
        q = static_cast<int32_t>(rng() % 41) - 20;
    int16_t sf[49];
    for (int b = 0; b < 49; ++b)
        sf[b] = static_cast<int16_t>(100 + rng() % 41);
    const uint16_t *o = swbOffsetLong[3];
    alignas(32) int32_t coefs[1024];
    for (auto _ : state) {
        std::copy(quant.begin(), quant.end(), coefs);
        for (int b = 0; b < 49; ++b)
            aacd::dequantBandRef(coefs + o[b], o[b + 1] - o[b], sf[b], Power2Table, armACAAC_InvQuantTable);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_QuantInvLongFrameReference);

void BM_TnsOrder12Long(benchmark::State &state) {
    std::mt19937 rng(2);
    std::vector<int32_t> input(1024);
    for (int32_t &x : input)
        x = static_cast<int32_t>(rng() % 200001) - 100000;
    int8_t coef[12];
    for (int8_t &c : coef)
        c = static_cast<int8_t>(static_cast<int>(rng() % 8) - 4);
    int32_t lpc[12];
    armACAAC_TnsDecodeCoef(coef, lpc, 4, 12);
    alignas(32) int32_t coefs[1024];
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), coefs);
        armACAAC_TnsFilterDecode(coefs, lpc, 1024, 12, static_cast<int32_t>(state.range(0)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_TnsOrder12Long)->Arg(0)->Arg(1);

// M/S over a whole long frame of a channel pair; arg: the kernel path.
void BM_MsStereoLongFrame(benchmark::State &state) {
    const aacd::KernelTable *kernels = aacd::kernelTable(static_cast<int32_t>(state.range(0)));
    if (!kernels || !aacd::cpuRunsPath(static_cast<int32_t>(state.range(0)))) {
        state.SkipWithError("path not available");
        return;
    }
    std::mt19937 rng(3);
    alignas(32) int32_t l[1024], r[1024];
    for (int k = 0; k < 1024; ++k) {
        l[k] = static_cast<int32_t>(rng());
        r[k] = static_cast<int32_t>(rng());
    }
    OMXAACChanPairElt cpe{};
    cpe.ms_mask_present = 2;
    uint8_t cb[49];
    for (uint8_t &c : cb)
        c = 1;
    const int32_t groups[1] = {1};
    for (auto _ : state) {
        kernels->msStereo(l, r, &cpe, cb, 1, groups, 49, 3, 1024, swbWidthShort, numSwbShort, swbWidthLong,
                          numSwbLong);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetLabel(aacd::cpuPathName(static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_MsStereoLongFrame)->DenseRange(aacd::kPathPlain, aacd::kPathCount - 1);

} // namespace

BENCHMARK_MAIN();
