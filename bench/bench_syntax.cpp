// SPDX-License-Identifier: BSD-2-Clause
// Huffman decoding speed: the spectral data of a synthetic long-window
// channel at 44.1 kHz, sections cycling through codebooks 1..11, code words
// drawn with their natural probability (2^-length) and written with the
// library's bit writer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "support/bit_writer.h"
#include "syntax/band_tables.h"
#include "syntax/huffman.h"
#include "syntax/syntax.h"

namespace {

struct Channel {
    std::vector<uint8_t> bytes;
    uint8_t sectCb[120] = {}, sectEnd[120] = {};
    int32_t numSec[8] = {};
    int32_t groupLen[8] = {1};
    long codeWords = 0;
    size_t bits = 0;
};

// One code word of table `cb` drawn by walking random bits; returns the
// leaf and writes the code word with its sign bits and escapes.
void putRandomCodeWord(BitWriter &bw, std::mt19937 &rng, int cb) {
    const uint32_t x = rng();
    unsigned used;
    const uint32_t leaf = aacd::huffWalk(armACAAC_CodeBook[cb], x, &used);
    bw.put(x >> (32 - used), static_cast<int>(used));
    const uint32_t v = aacd::huffValue(leaf);
    if (cb == 1 || cb == 2 || cb == 5 || cb == 6) return;
    uint32_t mags[4];
    int n;
    if (cb <= 4) {
        mags[0] = v >> 9 & 7; mags[1] = v >> 6 & 7; mags[2] = v >> 3 & 7; mags[3] = v & 7;
        n = 4;
    } else {
        mags[0] = v >> 6 & 63; mags[1] = v & 63;
        n = 2;
    }
    for (int k = 0; k < n; ++k)
        if (mags[k]) bw.put(rng() & 1, 1);
    if (cb == 11)
        for (int k = 0; k < 2; ++k)
            if (mags[k] == 16) {
                const int ones = static_cast<int>(rng() % 3);
                for (int i = 0; i < ones; ++i) bw.put(1, 1);
                bw.put(0, 1).put(rng(), ones + 4);
            }
}

Channel makeChannel() {
    Channel ch;
    std::mt19937 rng(2024);
    const int sfi = 4;
    const uint16_t *off = swbOffsetLong[sfi];
    BitWriter bw;
    int s = 0;
    for (int b = 0; b < numSwbLong[sfi]; ++b) {
        const int cb = 1 + b % 11;
        ch.sectCb[s] = static_cast<uint8_t>(cb);
        ch.sectEnd[s] = static_cast<uint8_t>(b + 1);
        ++s;
        const int per = cb <= 4 ? 4 : 2;
        for (int i = off[b]; i < off[b + 1]; i += per) {
            putRandomCodeWord(bw, rng, cb);
            ++ch.codeWords;
        }
    }
    ch.numSec[0] = s;
    ch.bytes = bw.bytes();
    ch.bits = bw.bits();
    return ch;
}

// Arg 0: the reader's bound is the data's length (the cache fetches eight
// bytes at a time); arg 1: no bound (five bytes at a time, as bitsPeek32).
void BM_SpectralLongChannel(benchmark::State &state) {
    const Channel ch = makeChannel();
    const uint32_t limit = state.range(0) ? aacd::kUnbounded : static_cast<uint32_t>(ch.bytes.size());
    std::vector<uint8_t> data = ch.bytes;
    data.resize(data.size() + 8, 0);  // the margin an unbounded reader relies on
    std::vector<int32_t> q(1024);
    {
        AACD_BitReader br;
        aacd::bitsStart(br, data.data(), limit);
        const int st = armACAAC_DecodeSpectralData(q.data(), kOnlyLong, 1, 4, ch.sectCb, ch.sectEnd, ch.groupLen,
                                                   ch.numSec, br);
        if (st != 0 || br.pos != ch.bits) {
            state.SkipWithError("synthetic channel does not decode to its own length");
            return;
        }
    }
    for (auto _ : state) {
        AACD_BitReader br;
        aacd::bitsStart(br, data.data(), limit);
        const int st = armACAAC_DecodeSpectralData(q.data(), kOnlyLong, 1, 4, ch.sectCb, ch.sectEnd, ch.groupLen,
                                                   ch.numSec, br);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(q.data());
        benchmark::ClobberMemory();
    }
    state.counters["codewords"] = static_cast<double>(ch.codeWords);
    state.counters["bits"] = static_cast<double>(ch.bits);
    state.counters["codewords/s"] =
        benchmark::Counter(static_cast<double>(ch.codeWords) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectralLongChannel)->Arg(0)->Arg(1);

// Scale factor code words: 49 bands of random differences.
void BM_ScaleFactors(benchmark::State &state) {
    std::mt19937 rng(7);
    BitWriter bw;
    uint8_t cb[128];
    for (int b = 0; b < 49; ++b) {
        cb[b] = 1;
        unsigned used;
        const uint32_t x = rng();
        aacd::huffWalk(armACAAC_CodeBook[0], x, &used);
        bw.put(x >> (32 - used), static_cast<int>(used));
    }
    const std::vector<uint8_t> bytes = bw.bytes();
    int16_t sf[128];
    for (auto _ : state) {
        AACD_BitReader br;
        aacd::bitsStart(br, bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(armACAAC_DecodeScaleFactorData(sf, 1, 100, cb, 49, br));
        benchmark::ClobberMemory();
    }
    state.counters["codewords/s"] =
        benchmark::Counter(49.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleFactors);

} // namespace

BENCHMARK_MAIN();
