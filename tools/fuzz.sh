#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each from seed corpora cut from the committed test
# streams; any crash, sanitizer report, hang or failed check fails the run.
#   tools/fuzz.sh                   about 60 seconds per fuzzer
#   FUZZ_SECONDS=1800 FUZZ_JOBS=2 tools/fuzz.sh
# Inputs that fail are kept in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
build=build/fuzz
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACD_FUZZ=ON \
  -DAACD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_decode_frame fuzz_host fuzz_ps_data fuzz_sbr_payload \
  fuzz_sbr_frame make_sbr_seeds
rm -rf "$build/seeds" "$build/run"
python3 fuzz/make_corpus.py tests/vectors "$build/seeds"
python3 fuzz/make_ps_seeds.py "$build/seeds/ps"
# SBR payloads: a single channel and a pair after the built-in header, each
# with one payload of zeros; the fuzzer grows the rest.
mkdir -p "$build/seeds/sbr"
printf '\x28\x20\x00' >"$build/seeds/sbr/single" && head -c 32 /dev/zero >>"$build/seeds/sbr/single"
printf '\x29\x20\x00' >"$build/seeds/sbr/pair" && head -c 32 /dev/zero >>"$build/seeds/sbr/pair"
mkdir -p "$build/findings"
mkdir -p "$build/seeds/sbr_frame"
"$build/fuzz/make_sbr_seeds" "$build/seeds/sbr_frame" tests/vectors/he-aac/*.aac
for target in decode_frame:frame host:host ps_data:ps sbr_payload:sbr sbr_frame:sbr_frame; do
  name=${target%%:*}
  seeds=${target##*:}
  mkdir -p "$build/run/$name/corpus"
  echo "fuzz_$name: $seconds s"
  # -timeout: one input may take at most 10 s (a hang is a finding).
  (cd "$build/run/$name" &&
    "../../fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="../../findings/fuzz_${name}-" -print_final_stats=1 corpus "../../seeds/$seeds" \
      >log.txt 2>&1) || {
    tail -n 60 "$build/run/$name/log.txt" "$build/run/$name"/fuzz-*.log 2>/dev/null
    echo "fuzz_$name: finding, see $build/findings/" >&2
    exit 1
  }
  grep -h -E "^(stat::number_of_executed_units|#[0-9]+ +DONE)" "$build/run/$name/log.txt" "$build/run/$name"/fuzz-*.log \
    2>/dev/null | sort -u || true
done
