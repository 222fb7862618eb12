// SPDX-License-Identifier: BSD-2-Clause
// Kernel tables of the paths this build has, and CPU feature detection.
// cpuid is read directly (not through __builtin_cpu_supports, whose answers
// live in a writable global of the compiler's run-time library).
#include "decoder/cpu_paths.h"

#include "decoder/instance.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace aacd {

// Each path's copy of the kernels (kernels/kernels_*.cpp).
namespace plain {
extern const KernelTable kKernels;
}
#if defined(__x86_64__)
namespace sse41 {
extern const KernelTable kKernels;
}
namespace avx2 {
extern const KernelTable kKernels;
}
#endif

namespace {

constexpr const char *kPathNames[kPathCount] = {"plain", "sse2", "sse41", "avx2", "neon"};

#if defined(__x86_64__)
// Bits 1 and 2 of XCR0: the OS saves the SSE and AVX register state.
constexpr uint32_t kXcr0SseAvx = 0x6;

uint32_t readXcr0() {
    uint32_t lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}

bool x86Runs(int32_t path) {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (path == kPathSse41) return sse41;
    // AVX2 needs the OS to save the ymm registers as well.
    const bool avxOs = sse41 && (c & bit_OSXSAVE) && (c & bit_AVX) && (readXcr0() & kXcr0SseAvx) == kXcr0SseAvx;
    if (!avxOs || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & bit_AVX2) != 0;
}
#endif

} // namespace

const char *cpuPathName(int32_t path) { return path >= 0 && path < kPathCount ? kPathNames[path] : nullptr; }

const KernelTable *kernelTable(int32_t path) {
    switch (path) {
#if !defined(AACD_NO_PLAIN_PATH)
    case kPathPlain: return &plain::kKernels;
#endif
#if defined(__x86_64__)
    case kPathSse2: return &native::kKernels;
    case kPathSse41: return &sse41::kKernels;
    case kPathAvx2: return &avx2::kKernels;
#elif defined(__ARM_NEON)
    case kPathNeon: return &native::kKernels;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
    // wasm SIMD128: the SSE2 kernels through emscripten's SSE2 headers.
    case kPathSse2: return &native::kKernels;
#endif
    default: return nullptr;
    }
}

bool cpuRunsPath(int32_t path) {
    if (!kernelTable(path)) return false;
#if defined(__x86_64__)
    if (path == kPathSse41 || path == kPathAvx2) return x86Runs(path);
#endif
    return true; // the plain lanes and the build's own vector unit
}

int32_t fastestCpuPath() {
    for (int32_t p = kPathCount - 1; p > kPathPlain; --p)
        if (cpuRunsPath(p)) return p;
    return kPathPlain;
}

bool selectCpuPath(AACD_Setup *setup, int32_t path) {
    if (!setup || !setup->instance || !cpuRunsPath(path)) return false;
    static_cast<AACD_Instance *>(setup->instance)->kernels = kernelTable(path);
    return true;
}

} // namespace aacd
