// Whole-frame decoding throughput through the public entry points: every
// raw_data_block of a committed test stream through aacd_decode_frame, output
// included. Reports frames per second, the multiple of real time and the time
// per channel-frame (one channel's 1024 samples). The streams and the
// synthesis stages also run on every kernel path the CPU has, side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aacd.h"
#include "common/omx/ac/api/omxAC_aac.h"
#include "decoder/cpu_paths.h"
#include "host/adts.h"

namespace {

struct Stream {
    std::vector<std::vector<uint8_t>> blocks;   // each followed by 8 zero bytes
    std::vector<int32_t> frameLength;           // bytes of each raw_data_block
    int channelConfig = 0;
    int sfIndex = 0;
    int sampleRate = 0;
};

Stream loadStream(const std::string &name)
{
    Stream s;
    std::ifstream in(std::string(AACD_VECTORS_DIR) + "/" + name + ".aac", std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const host::AdtsStream adts = host::parseAdtsStream(data.data(), data.size());
    for (const host::AdtsFrame &f : adts.frames) {
        for (const host::AdtsBlock &b : f.blocks) {
            s.blocks.emplace_back(data.begin() + static_cast<long>(b.offset),
                                  data.begin() + static_cast<long>(b.offset + b.length));
            s.blocks.back().resize(b.length + 8, 0);
            s.frameLength.push_back(static_cast<int32_t>(b.length));
        }
    }
    if (!adts.frames.empty()) {
        s.channelConfig = adts.frames[0].header.channelConfig;
        s.sfIndex = adts.frames[0].header.samplingFrequencyIndex;
        s.sampleRate = host::samplingRateOfIndex(s.sfIndex);
    }
    return s;
}

void decodeFrames(benchmark::State &state, const std::string &name, int bits, int32_t path = -1)
{
    const Stream s = loadStream(name);
    if (s.blocks.empty()) {
        state.SkipWithError("test stream missing");
        return;
    }
    AACD_Setup setup{};
    aacd_query_dec_mem(&setup);
    std::vector<std::vector<uint8_t>> chunks;
    for (int r = 0; r < setup.numMemRows; ++r) {
        chunks.emplace_back(static_cast<size_t>(setup.memTable[r].size), 0);
        setup.memTable[r].base = setup.memTable[r].size > 0 ? chunks.back().data() : nullptr;
    }
    setup.pcmBits = static_cast<uint8_t>(bits);
    AACD_StreamHeader header{};
    header.channelConfig = s.channelConfig;
    header.samplingFrequencyIndex = s.sfIndex;
    setup.header = &header;
    if (aacd_decoder_init(&setup) != AACD_OK) {
        state.SkipWithError("initialisation failed");
        return;
    }
    if (path >= 0 && !aacd::selectCpuPath(&setup, path)) {
        state.SkipWithError("this CPU lacks the kernel path");
        return;
    }
    const int channels = s.channelConfig == 7 ? 8 : (s.channelConfig == 6 ? 6 : s.channelConfig);
    std::vector<int32_t> pcm(6 * 1024);
    AACD_FrameReport report{};

    size_t next = 0;
    int failures = 0;
    for (auto _ : state) {
        header.frameLength = s.frameLength[next];
        const int status = aacd_decode_frame(&setup, &report, pcm.data(), s.blocks[next].data(), nullptr);
        failures += status != AACD_OK;
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
        if (++next == s.blocks.size())
            next = 0;   // the stream starts over; the decoder just keeps going
    }
    if (failures != 0)
        state.SkipWithError("frame calls failed");
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024.0 / s.sampleRate,
                                                      benchmark::Counter::kIsRate);
    state.counters["ns/channel-frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * channels * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The synthesis of one channel-frame on a path: the 512-point FFT alone, and
// the whole inverse MDCT (pre-twiddle, FFT, post-twiddle, window, overlap
// and output) at stride 1 and 6; the difference is the work around the FFT.
struct alignas(32) SynthesisBuffers {
    int32_t input[1024], coefs[1024], work[1024], overlap[1024], out[6 * 1024];
};

void fillNoise(int32_t *x, int n, int32_t amp, uint32_t seed)
{
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<int32_t>(seed % static_cast<uint32_t>(2 * amp)) - amp;
    }
}

void fft512(benchmark::State &state, int32_t path)
{
    static SynthesisBuffers b;
    fillNoise(b.input, 1024, 1 << 20, 1);
    const aacd::KernelTable *k = aacd::kernelTable(path);
    for (auto _ : state) {
        std::copy(b.input, b.input + 1024, b.coefs);
        k->fft512(b.coefs, b.work, armACAAC_IMDCT_FFTLongQ31);
        benchmark::DoNotOptimize(b.coefs);
    }
}

void imdct(benchmark::State &state, int32_t path, int seq, int stride)
{
    static SynthesisBuffers b;
    fillNoise(b.input, 1024, seq == 2 ? 1 << 22 : 1 << 24, 3);
    fillNoise(b.overlap, 1024, 1 << 28, 4);
    const aacd::KernelTable *k = aacd::kernelTable(path);
    for (auto _ : state) {
        std::copy(b.input, b.input + 1024, b.coefs);
        k->mdctInv(b.coefs, b.out, b.overlap, seq, 1, 0, stride, 16, armACAAC_IMDCT_Tables);
        benchmark::DoNotOptimize(b.out);
    }
}

void registerPaths()
{
    for (int32_t p = 0; p < aacd::kPathCount; ++p) {
        if (!aacd::cpuRunsPath(p)) continue;
        const std::string n = aacd::cpuPathName(p);
        benchmark::RegisterBenchmark(("Stereo44k/" + n).c_str(),
                                     [p](benchmark::State &st) { decodeFrames(st, "b_music_stereo_44k", 16, p); });
        benchmark::RegisterBenchmark(("Surround6ch22k/" + n).c_str(),
                                     [p](benchmark::State &st) { decodeFrames(st, "b_surround_6ch_22k", 16, p); });
        benchmark::RegisterBenchmark(("FFT512/" + n).c_str(), [p](benchmark::State &st) { fft512(st, p); });
        benchmark::RegisterBenchmark(("IMDCTLong_stride1/" + n).c_str(),
                                     [p](benchmark::State &st) { imdct(st, p, 0, 1); });
        benchmark::RegisterBenchmark(("IMDCTLong_stride6/" + n).c_str(),
                                     [p](benchmark::State &st) { imdct(st, p, 0, 6); });
        benchmark::RegisterBenchmark(("IMDCTEightShort_stride2/" + n).c_str(),
                                     [p](benchmark::State &st) { imdct(st, p, 2, 2); });
    }
}

void BM_Stereo44k(benchmark::State &state) { decodeFrames(state, "b_music_stereo_44k", 16); }
void BM_Stereo44k_24bit(benchmark::State &state) { decodeFrames(state, "b_music_stereo_44k", 24); }
void BM_StereoPlain44k(benchmark::State &state) { decodeFrames(state, "a_music_stereo_44k", 16); }
void BM_Mono96k(benchmark::State &state) { decodeFrames(state, "a_music_mono_96k", 16); }
void BM_Surround6ch22k(benchmark::State &state) { decodeFrames(state, "b_surround_6ch_22k", 16); }
void BM_Transients48k(benchmark::State &state) { decodeFrames(state, "a_clicks_mono_48k", 16); }

BENCHMARK(BM_Stereo44k);
BENCHMARK(BM_Stereo44k_24bit);
BENCHMARK(BM_StereoPlain44k);
BENCHMARK(BM_Mono96k);
BENCHMARK(BM_Surround6ch22k);
BENCHMARK(BM_Transients48k);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    registerPaths();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
