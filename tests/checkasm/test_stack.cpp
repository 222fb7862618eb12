// SPDX-License-Identifier: BSD-2-Clause
// Stack high-water mark of the frame call: committed streams decoded on a
// thread whose stack is painted with a pattern beforehand; the deepest byte
// the pattern lost tells how much stack aacd_decode_frame used, on each
// kernel path the CPU runs. The bound is the figure the README states.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aacd.h"
#include "decoder/cpu_paths.h"
#include "support/decoder_setup.h"
#include "support/painted_stack.h"
#include "support/stream_decoder.h"

namespace {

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
    const testsupport::PaddedBlocks *blocks;
    int32_t *pcm;
    int failures = 0;
};

void *decodeAll(void *arg) {
    Job &j = *static_cast<Job *>(arg);
    AACD_FrameReport report{};
    for (size_t i = 0; i < j.blocks->bytes.size(); ++i) {
        j.header->frameLength = j.blocks->lengths[i];
        j.failures += aacd_decode_frame(j.setup, &report, j.pcm, j.blocks->bytes[i].data(), nullptr) != AACD_OK;
    }
    return nullptr;
}

// Bytes of the painted stack the decoding touched (the stack grows down).
size_t stackUsed(const std::string &name, int32_t path, int bits) {
    const std::vector<testsupport::AdtsBlock> adts = testsupport::adtsBlocks(testsupport::readVector(name + ".aac"));
    EXPECT_FALSE(adts.empty()) << name;
    if (adts.empty()) return 0;
    const testsupport::PaddedBlocks blocks = testsupport::padBlocks(adts);

    testsupport::OpenDecoder decoder(bits);
    EXPECT_EQ(decoder.initStatus, AACD_OK);
    decoder.header.channelConfig = adts[0].channelConfig;
    decoder.header.samplingFrequencyIndex = adts[0].samplingFrequencyIndex;
    EXPECT_TRUE(aacd::selectCpuPath(&decoder.setup, path));
    std::vector<int32_t> pcm(testsupport::kOutputWords);
    Job job{&decoder.setup, &decoder.header, &blocks, pcm.data()};

    const size_t used = testsupport::paintedStackUsed(decodeAll, &job);
    EXPECT_EQ(job.failures, 0) << name;
    return used;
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
