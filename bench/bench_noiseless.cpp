// SPDX-License-Identifier: BSD-2-Clause
// Noiseless decoding plus inverse quantisation of a real stream's frames:
// every channel element of every block through AACD_huffdecode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoder/decoder.h"
#include "host/input/adts.h"
#include "syntax/channel_element.h"

namespace {

// Measures how fast the channel elements of a real ADTS stream are parsed and dequantised, without
// the synthesis that follows. The file is split into padded blocks and a decoder instance is set
// up by hand, all before timing starts. Each iteration then walks every block element by element,
// sharing one instance whose bit reader and channel map are restarted per block.
std::vector<uint8_t> readFile(const char *path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void BM_NoiselessAndInverseQuant(benchmark::State &state) {
    const std::vector<uint8_t> stream = readFile(AACD_VECTORS_DIR "/b_music_stereo_44k.aac");
    const host::AdtsStream adts = host::parseAdtsStream(stream.data(), stream.size());
    // Also guards the frames[0] accesses below; a file that cannot be opened reads as empty.
    if (adts.frames.empty()) {
        state.SkipWithError("no test stream");
        return;
    }
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto &f : adts.frames) {
        const auto &b = f.blocks[0];
        blocks.emplace_back(stream.begin() + long(b.offset), stream.begin() + long(b.offset + b.length));
        // Zero bytes behind the payload give the bit reader room to fetch ahead; block.size()
        // below includes them.
        blocks.back().resize(blocks.back().size() + 8, 0);
    }
    AACD_Setup setup{};
    aacd_query_dec_mem(&setup);
    std::vector<std::vector<uint8_t>> chunks;
    for (int r = 0; r < 5; ++r) {
        chunks.emplace_back(size_t(setup.memTable[r].size));
        // The base pointers stay valid while chunks grows, because moving a vector keeps its heap
        // storage. chunks must outlive the instance.
        setup.memTable[r].base = chunks.back().data();
    }
    setup.pcmBits = 16;
    aacd_decoder_init(&setup);
    auto *inst = static_cast<AACD_Instance *>(setup.instance);
    AACD_StreamHeader header{};
    header.channelConfig = adts.frames[0].header.channelConfig;
    header.samplingFrequencyIndex = adts.frames[0].header.samplingFrequencyIndex;

    int64_t frames = 0;
    for (auto _ : state) {
        for (const auto &block : blocks) {
            AACD_decode_info(inst, &header);
            aacd::bitsStart(inst->bits, block.data(), uint32_t(block.size()));
            AACD_reset_mc_info(inst->channelMap, inst);
            for (;;) {
                const uint32_t id = aacd::bitsRead(inst->bits, 3);
                int32_t first, last, tag, count;
                if (id == 0 || id == 1 || id == 3) {
                    // A negative result leaves the element loop, abandoning the rest of this
                    // block, which is still counted as a frame.
                    if (AACD_huffdecode(int32_t(id), inst->channelMap, inst->positionWindowSequence,
                                        inst->positionWindowShape, inst->positionMsMode, inst->spectrum, &first,
                                        &last, inst) < 0)
                        break;
                } else if (id == 4) {
                    // Data and fill elements must be consumed too, since the next 3-bit id follows
                    // directly after them.
                    AACD_getdata(&tag, &count, nullptr, inst);
                } else if (id == 6) {
                    AACD_getfill(nullptr, inst);
                } else {
                    // Id 7 ends a block; ids 2 and 5 (coupling and program config) also stop it
                    // here.
                    break;
                }
            }
            benchmark::DoNotOptimize(inst->spectrum[1][0]);
            ++frames;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoiselessAndInverseQuant)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
