#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds every target and runs all tests:
#   native x86-64 with AddressSanitizer + UndefinedBehaviorSanitizer,
#   native x86-64 plain Release, the library alone (its writable-data check),
#   32-bit ARM (arm-linux-gnueabihf) under qemu-arm,
#   64-bit ARM (aarch64-linux-gnu) under qemu-aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The cross compilers first, so that a missing one is named with its package
# rather than by CMake's compiler check.
for tool in arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf aarch64-linux-gnu-g++:g++-aarch64-linux-gnu \
            qemu-arm:qemu-user qemu-aarch64:qemu-user; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "tools/test.sh: ${tool%%:*} not found: install the package ${tool#*:} (tools/install_deps.sh does)" >&2
    exit 1
  fi
done
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0

cmake -S . -B build/native-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACD_SANITIZE=ON >/dev/null
cmake --build build/native-asan -j"$jobs"
(cd build/native-asan && ctest --output-on-failure -j"$jobs")
bash tools/test_python.sh build/native-asan/aacdec
bash tools/test_js.sh build/native-asan/aacdec
bash tools/test_browser.sh

# Sanitizer instrumentation adds writable data of its own, so the library's
# no-writable-data check needs a plain build: the library alone, every
# x86-64 kernel object (SSE2, SSE4.1, AVX2) in it.
cmake -S . -B build/native-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native-release -j"$jobs" --target aacd_static
(cd build/native-release && ctest --output-on-failure --no-tests=error -R '^no_writable_data$')

cmake -S . -B build/arm -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake >/dev/null
cmake --build build/arm -j"$jobs"
(cd build/arm && ctest --output-on-failure -j"$jobs")

cmake -S . -B build/aarch64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake >/dev/null
cmake --build build/aarch64 -j"$jobs"
(cd build/aarch64 && ctest --output-on-failure -j"$jobs")
