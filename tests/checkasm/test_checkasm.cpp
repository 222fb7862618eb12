// SPDX-License-Identifier: BSD-2-Clause
// Every kernel path this build has, run side by side with the scalar code in
// one binary: the FFTs and the inverse MDCT on random and extreme data, and
// whole committed streams through the decoder, bit for bit. Paths the build
// or the CPU lacks are skipped with a note saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "aacd.h"
#include "common/omx/ac/api/omxAC_aac.h"
#include "common/omx/sp/api/armSP_FFT_reference.h"
#include "decoder/cpu_paths.h"
#include "decoder/instance.h"
#include "host/decode_session.h"
#include "support/imdct_pair.h"
#include "support/kernel_path_fixture.h"
#include "support/spectrum_fills.h"

using namespace aacd;

// Both transforms; the result and the work buffer must each hold the words
// the scalar stages leave there.
TEST_P(KernelPath, FftSameBitsAsScalar) {
    std::mt19937 rng(11);
    for (int n : {512, 64}) {
        const int32_t *tw = n == 512 ? armACAAC_IMDCT_FFTLongQ31 : armACAAC_IMDCT_FFTShortQ31;
        for (Fill f : kFills) {
            for (int rep = 0; rep < (f == Fill::Full || f == Fill::Decoder ? 10 : 1); ++rep) {
                Aligned fa = alignedWords(1024), fw = alignedWords(1024), sa = alignedWords(1024),
                        sw = alignedWords(1024);
                std::vector<int32_t> x(2 * n);
                fill(x, f, rng);
                std::copy(x.begin(), x.end(), fa.get());
                std::copy(x.begin(), x.end(), sa.get());
                (n == 512 ? kernels->fft512 : kernels->fft64)(fa.get(), fw.get(), tw);
                (n == 512 ? armSP_FFT_512_scalar : armSP_FFT_64_scalar)(sa.get(), sw.get(), tw);
                ASSERT_TRUE(std::equal(fa.get(), fa.get() + 2 * n, sa.get())) << n << " fill " << int(f);
                ASSERT_TRUE(std::equal(fw.get(), fw.get() + 2 * n, sw.get())) << n << " fill " << int(f);
            }
        }
    }
}

// Every sequence, shape pair, output width and every stride a channel layout
// gives (1..6), on each kind of spectrum, from an ordinary and an extreme
// overlap.
TEST_P(KernelPath, ImdctSameBitsAsScalar) {
    std::mt19937 rng(42);
    std::vector<int32_t> x(1024);
    for (int stride = 1; stride <= 6; ++stride)
        for (int bits : {16, 24})
            for (int seq = 0; seq < 4; ++seq)
                for (int shapes = 0; shapes < 4; ++shapes)
                    for (Fill fs : kFills) {
                        ImdctPair ch(kernels->mdctInv, stride);
                        fill(ch.ovRef, (shapes + seq) % 2 ? Fill::Extremes : Fill::Decoder, rng);
                        ch.ovFast = ch.ovRef;
                        fill(x, fs, rng);
                        SCOPED_TRACE(::testing::Message() << "stride " << stride << " bits " << bits << " seq " << seq
                                                          << " shapes " << shapes << " fill " << int(fs));
                        ch.run(x, seq, shapes & 1, shapes >> 1, bits);
                        if (HasFatalFailure()) return;
                    }
}

namespace {

host::DecodeResult decodeOnPath(const std::vector<uint8_t> &stream, int32_t path, int bits) {
    host::PinnedDecoder pinned{path};
    host::DecodeOptions o;
    o.bits = bits;
    return host::decodeStream(stream, o, pinned.api());
}

std::vector<uint8_t> readVector(const std::string &name) {
    std::ifstream in(std::string(AACD_VECTORS_DIR) + "/" + name + ".aac", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// Real streams (mono to 5.1, long and short windows, noise substitution) give
// the same samples on this path as on the plain lanes.
TEST_P(KernelPath, StreamsSameSamplesAsPlainLanes) {
    for (const char *name : {"a_clicks_mono_48k", "a_music_stereo_44k", "a_surround_3ch_32k", "b_surround_6ch_22k",
                             "b_clicks_stereo_24k", "c_noise_stereo_32k"}) {
        const std::vector<uint8_t> stream = readVector(name);
        ASSERT_FALSE(stream.empty()) << name;
        for (int bits : {16, 24}) {
            const host::DecodeResult plain = decodeOnPath(stream, kPathPlain, bits);
            const host::DecodeResult mine = decodeOnPath(stream, GetParam(), bits);
            ASSERT_TRUE(plain.ok) << name << ": " << plain.error;
            ASSERT_TRUE(mine.ok) << name << ": " << mine.error;
            ASSERT_GT(plain.pcm.size(), 0u) << name;
            ASSERT_EQ(mine.pcm.size(), plain.pcm.size()) << name;
            const auto diff = std::mismatch(mine.pcm.begin(), mine.pcm.end(), plain.pcm.begin());
            ASSERT_TRUE(diff.first == mine.pcm.end())
                << name << " " << bits << " bits: first difference at sample " << (diff.first - mine.pcm.begin());
        }
    }
}

// Also runs the KernelPath tests of the other files here.
INSTANTIATE_TEST_SUITE_P(Paths, KernelPath, ::testing::Range(int32_t(kPathPlain), int32_t(kPathCount)), kernelPathName);

// The decoder starts on the fastest path the CPU runs, and pinning it to a
// path the build or the CPU lacks is refused without changing it.
TEST(KernelChoice, FastestByDefaultAndRefusesMissingPaths) {
    std::vector<std::vector<uint8_t>> chunks;
    AACD_Setup setup{};
    ASSERT_EQ(aacd_query_dec_mem(&setup), AACD_OK);
    for (int r = 0; r < 5; ++r) {
        chunks.emplace_back(size_t(setup.memTable[r].size), 0);
        setup.memTable[r].base = chunks.back().data();
    }
    setup.pcmBits = 16;
    ASSERT_EQ(aacd_decoder_init(&setup), AACD_OK);
    const auto *inst = static_cast<const AACD_Instance *>(setup.instance);
    EXPECT_EQ(inst->kernels, kernelTable(fastestCpuPath()));
    EXPECT_TRUE(cpuRunsPath(kPathPlain));
    EXPECT_TRUE(cpuRunsPath(fastestCpuPath()));
    for (int32_t p = -1; p <= kPathCount; ++p) {
        if (cpuRunsPath(p)) continue;
        EXPECT_FALSE(selectCpuPath(&setup, p)) << cpuPathName(p);
        EXPECT_EQ(inst->kernels, kernelTable(fastestCpuPath()));
    }
    EXPECT_TRUE(selectCpuPath(&setup, kPathPlain));
    EXPECT_EQ(inst->kernels, kernelTable(kPathPlain));
    EXPECT_FALSE(selectCpuPath(nullptr, kPathPlain));
    EXPECT_EQ(cpuPathName(kPathCount), nullptr);
}
