// Stack high-water mark of the frame call: committed streams decoded on a
// thread whose stack is painted with a pattern beforehand; the deepest byte
// the pattern lost tells how much stack aacd_decode_frame used, on each
// kernel path the CPU runs. The bound is the figure the README states.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aacd.h"
#include "decoder/cpu_paths.h"
#include "host/adts.h"

namespace {

constexpr size_t kStackBytes = 1 << 20;
constexpr uint8_t kPaint = 0xA5;
// The README's figure for one frame call, with room for the thread's own
// frame and for sanitizer instrumentation.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackBound = 256 * 1024;
#else
constexpr size_t kStackBound = 16 * 1024;
#endif

struct Job {
    AACD_Setup *setup;
    AACD_StreamHeader *header;
    const std::vector<std::vector<uint8_t>> *blocks;
    const std::vector<int32_t> *lengths;
    int32_t *pcm;
    int failures = 0;
};

void *decodeAll(void *arg) {
    Job &j = *static_cast<Job *>(arg);
    AACD_FrameReport report{};
    for (size_t i = 0; i < j.blocks->size(); ++i) {
        j.header->frameLength = (*j.lengths)[i];
        j.failures += aacd_decode_frame(j.setup, &report, j.pcm, (*j.blocks)[i].data(), nullptr) != AACD_OK;
    }
    return nullptr;
}

// Bytes of the painted stack the decoding touched (the stack grows down).
size_t stackUsed(const std::string &name, int32_t path, int bits) {
    std::ifstream in(std::string(AACD_VECTORS_DIR) + "/" + name + ".aac", std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const host::AdtsStream adts = host::parseAdtsStream(data.data(), data.size());
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int32_t> lengths;
    for (const host::AdtsFrame &f : adts.frames)
        for (const host::AdtsBlock &b : f.blocks) {
            blocks.emplace_back(data.begin() + static_cast<long>(b.offset),
                                data.begin() + static_cast<long>(b.offset + b.length));
            blocks.back().resize(b.length + 8, 0);
            lengths.push_back(static_cast<int32_t>(b.length));
        }
    EXPECT_FALSE(blocks.empty()) << name;
    if (blocks.empty()) return 0;

    AACD_Setup setup{};
    aacd_query_dec_mem(&setup);
    std::vector<std::vector<uint8_t>> chunks;
    for (int r = 0; r < setup.numMemRows; ++r) {
        chunks.emplace_back(static_cast<size_t>(setup.memTable[r].size), 0);
        setup.memTable[r].base = setup.memTable[r].size > 0 ? chunks.back().data() : nullptr;
    }
    setup.pcmBits = static_cast<uint8_t>(bits);
    AACD_StreamHeader header{};
    header.channelConfig = adts.frames[0].header.channelConfig;
    header.samplingFrequencyIndex = adts.frames[0].header.samplingFrequencyIndex;
    setup.header = &header;
    EXPECT_EQ(aacd_decoder_init(&setup), AACD_OK);
    EXPECT_TRUE(aacd::selectCpuPath(&setup, path));
    std::vector<int32_t> pcm(8 * 1024);
    Job job{&setup, &header, &blocks, &lengths, pcm.data()};

    std::vector<uint8_t> stack(kStackBytes, kPaint);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, decodeAll, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.failures, 0) << name;
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint) ++untouched;
    return stack.size() - untouched;
}

} // namespace

// Mono to 5.1, long and short windows, noise substitution, both widths.
TEST(StackUse, FrameCallStaysWithinTheStatedBound) {
    size_t most = 0;
    for (int32_t path = 0; path < aacd::kPathCount; ++path) {
        if (!aacd::cpuRunsPath(path)) continue;
        for (const char *name : {"a_clicks_mono_48k", "b_music_stereo_44k", "b_surround_6ch_22k", "c_noise_stereo_32k"})
            for (int bits : {16, 24}) {
                const size_t used = stackUsed(name, path, bits);
                EXPECT_GT(used, 4096u) << name << ": the inverse MDCT alone keeps 4 KiB on the stack";
                EXPECT_LE(used, kStackBound) << name << " on " << aacd::cpuPathName(path);
                most = std::max(most, used);
            }
    }
    std::printf("stack high-water mark of the frame calls: %zu bytes (thread start included)\n", most);
}
