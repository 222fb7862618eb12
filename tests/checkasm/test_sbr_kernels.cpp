// SPDX-License-Identifier: BSD-2-Clause
// The SBR kernels of every path against the plain path's, bit for bit: the
// QMF banks on random data of several levels and on the extremes (clamped
// core samples beyond 24 bits, int32 limits in every band), at both output
// widths, with strides and slot counts that leave a partial group of lanes.
// The fixture (KernelPath) skips the paths the build or the CPU lacks. Also
// the stack the banks use, per path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "sbr/qmf.h"
#include "sbr/sbr_kernels.h"
#include "support/kernel_path_fixture.h"
#include "support/painted_stack.h"

namespace {

using namespace aacd::sbr;

enum class Level { Quiet, Full, Beyond, Extremes };
constexpr Level kLevels[] = {Level::Quiet, Level::Full, Level::Beyond, Level::Extremes};

int32_t draw(Level level, std::mt19937 &rng) {
    switch (level) {
    case Level::Quiet: return std::uniform_int_distribution<int32_t>(-300, 300)(rng);
    case Level::Full: return std::uniform_int_distribution<int32_t>(-(1 << 23), (1 << 23) - 1)(rng);
    case Level::Beyond: return static_cast<int32_t>(rng());
    case Level::Extremes: return rng() % 2 ? INT32_MAX : INT32_MIN;
    }
    return 0;
}

struct Rows {
    QmfRow re[kQmfSlots], im[kQmfSlots];
};

// Three frames through one bank pair, slot counts per call as given.
void runBanks(const SbrKernelTable &kt, const std::vector<int32_t> &in, const Rows *synthIn, const int *counts,
              int bits, int stride, Rows &analysed, std::vector<int32_t> &out) {
    QmfAnalysisState a;
    QmfSynthesisState s;
    resetAnalysis(a);
    resetSynthesis(s);
    analysed = Rows{};
    int done = 0;
    for (int i = 0; counts[i]; ++i) {
        kt.qmfAnalysis(a, in.data() + kAnalysisBands * done, counts[i], analysed.re + done, analysed.im + done);
        kt.qmfSynthesis(s, synthIn->re + done, synthIn->im + done, counts[i],
                        out.data() + static_cast<size_t>(kQmfBands) * stride * done, stride, bits);
        done += counts[i];
    }
}

TEST_P(KernelPath, SbrQmfSameBitsAsPlain) {
    const SbrKernelTable *path = sbrKernelTable(GetParam());
    ASSERT_NE(path, nullptr);
    const SbrKernelTable &plain = *sbrKernelTable(aacd::kPathPlain);
    std::mt19937 rng(5);
    const int whole[] = {32, 0}, partial[] = {1, 6, 3, 4, 18, 0};
    for (Level level : kLevels) {
        std::vector<int32_t> in(kQmfSlots * kAnalysisBands);
        for (auto &v : in) v = draw(level, rng);
        Rows synthIn;
        for (int l = 0; l < kQmfSlots; ++l)
            for (int k = 0; k < kQmfBands; ++k) {
                synthIn.re[l][k] = level == Level::Full ? draw(level, rng) * 16 : draw(level, rng);
                synthIn.im[l][k] = level == Level::Full ? draw(level, rng) * 16 : draw(level, rng);
            }
        for (const int *counts : {whole, partial})
            for (int bits : {16, 24})
                for (int stride : {1, 2, 3}) {
                    Rows ra, rb;
                    std::vector<int32_t> oa(kQmfSlots * kQmfBands * stride, 7), ob(oa);
                    runBanks(*path, in, &synthIn, counts, bits, stride, ra, oa);
                    runBanks(plain, in, &synthIn, counts, bits, stride, rb, ob);
                    for (int l = 0; l < kQmfSlots; ++l)
                        for (int k = 0; k < kAnalysisBands; ++k) {
                            ASSERT_EQ(ra.re[l][k], rb.re[l][k]) << "level " << int(level) << " slot " << l;
                            ASSERT_EQ(ra.im[l][k], rb.im[l][k]) << "level " << int(level) << " slot " << l;
                        }
                    ASSERT_EQ(oa, ob) << "level " << int(level) << " bits " << bits << " stride " << stride;
                }
    }
}

} // namespace

namespace {

constexpr size_t kStackBytes = 256 * 1024;
// Both banks' locals beyond what a thread that runs nothing touches (its
// descriptor and TLS sit in the painted region too): the synthesis group's
// buffers are the larger, about 8 KB on four lanes and 12 KB for avx2's
// eight; room for sanitizer instrumentation.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kQmfStackBound = 64 * 1024;
#else
constexpr size_t kQmfStackBound = 16 * 1024;
#endif

struct StackJob {
    const SbrKernelTable *kt;
    QmfAnalysisState analysis;
    QmfSynthesisState synthesis;
    int32_t in[kQmfSlots * kAnalysisBands];
    Rows rows;
    int32_t out[kQmfSlots * kQmfBands];
};

void *runNothing(void *) { return nullptr; }

void *runBanksOnce(void *arg) {
    StackJob &j = *static_cast<StackJob *>(arg);
    j.kt->qmfAnalysis(j.analysis, j.in, kQmfSlots, j.rows.re, j.rows.im);
    j.kt->qmfSynthesis(j.synthesis, j.rows.re, j.rows.im, kQmfSlots, j.out, 1, 16);
    return nullptr;
}

} // namespace

// Stack high-water mark of one frame through both banks, on a thread whose
// stack is painted beforehand (as tests/checkasm/test_stack.cpp measures the
// frame call).
TEST_P(KernelPath, SbrQmfStackUse) {
    auto job = std::make_unique<StackJob>();
    job->kt = sbrKernelTable(GetParam());
    resetAnalysis(job->analysis);
    resetSynthesis(job->synthesis);
    std::mt19937 rng(3);
    for (auto &v : job->in) v = draw(Level::Full, rng);
    const size_t idle = testsupport::paintedStackUsed(runNothing, nullptr, kStackBytes);
    const size_t used = testsupport::paintedStackUsed(runBanksOnce, job.get(), kStackBytes) - idle;
    std::printf("QMF banks, path %s: %zu bytes of stack beyond an idle thread's %zu\n", aacd::cpuPathName(GetParam()),
                used, idle);
    EXPECT_LE(used, kQmfStackBound);
}
