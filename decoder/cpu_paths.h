// SPDX-License-Identifier: BSD-2-Clause
// Run-time choice of the kernel path: which copies of the vector kernels
// (kernel_path.h) this build has, which of them the CPU runs, and the
// internal call with which tests, benchmarks and aacdec pin a decoder to one.
#ifndef AACD_CPU_PATHS_H
#define AACD_CPU_PATHS_H

#include <cstdint>

#include "aacd.h"
#include "kernels/kernel_table.h"

namespace aacd {

// The SIMD128 build of the npm package carries one copy of the kernels, its
// SSE2 one: engines without SIMD128 load the package's plain build instead.
#if defined(__wasm_simd128__) && defined(__SSE2__)
#define AACD_NO_PLAIN_PATH 1
#endif

// Paths from slowest to fastest on each architecture.
enum CpuPath : int32_t { kPathPlain = 0, kPathSse2, kPathSse41, kPathAvx2, kPathNeon, kPathCount };

// "plain", "sse2", "sse41", "avx2", "neon"; null outside the range.
const char *cpuPathName(int32_t path);
// The kernels of a path, or null where this build has no such path.
const KernelTable *kernelTable(int32_t path);
// Whether this build has the path and this CPU runs it.
bool cpuRunsPath(int32_t path);
// The fastest path the CPU runs; detected on each call (from cpuid on x86).
int32_t fastestCpuPath();

// Pins a decoder that aacd_decoder_init has set up to a path. False, and the
// decoder keeps its path, without a decoder or if the build lacks the path or
// the CPU cannot run it.
bool selectCpuPath(AACD_Setup *setup, int32_t path);

} // namespace aacd

#endif
