// Whole-frame decoding throughput through the public entry points: every
// raw_data_block of a committed test stream through aacd_decode_frame, output
// included. Reports frames per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aacd.h"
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

void decodeFrames(benchmark::State &state, const std::string &name, int bits)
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

BENCHMARK_MAIN();
