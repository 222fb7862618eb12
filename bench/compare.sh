#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times aacdec against ffmpeg's float (aac) and fixed-point (aac_fixed) AAC
# decoders and faad on two 3-minute streams made on the fly from the wesnoth
# music with ffmpeg's aac encoder: stereo 44.1 kHz 128 kbit/s and 5.1 48 kHz
# 384 kbit/s. Every tool runs single-threaded, pinned to one core, output
# discarded (aacdec writes 16-bit PCM). Each tool is also timed on a
# one-frame stream: its start-up. Decode work = whole run - start-up.
#
# (The HE-AAC stream's start-up run has 4 frames, see below.)
# Prints, per stream, each tool's median whole-run and start-up time and the
# ratios peer / aacdec (above 1: aacdec is faster), raw and of decode work.
#
# Then HE-AAC: a 3-minute v1 stereo 48 kHz stream, the committed
# tests/vectors/he-aac/he1_st48_48.aac (15 s) looped by concatenating its
# ADTS frames 12 times, decoded by aacdec and by libavcodec's float decoder
# through its API (bench/avdec.c, library against library: one ADTS frame
# per packet, single thread, converted to interleaved 16-bit and written to
# /dev/null as aacdec writes it), and by the ffmpeg command line. avdec is
# built here against Debian's libavcodec-dev and libswresample-dev.
#
# Usage: bench/compare.sh [path/to/aacdec] [runs]
#   default aacdec: build/aacdec; default runs: 7 (medians are reported).
#   AACD_BENCH_CORE: the core to pin to (default 2).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
AACDEC="${1:-$ROOT/build/aacdec}"
RUNS="${2:-7}"
CORE="${AACD_BENCH_CORE:-2}"
# shellcheck source=bench/streams.sh
. "$ROOT/bench/streams.sh"

[ -x "$AACDEC" ] || { echo "no aacdec at $AACDEC (build it, or pass its path)" >&2; exit 1; }
bench_need_tools ffmpeg hyperfine python3 taskset cc pkg-config
bench_need_music
pkg-config --exists libavcodec libavutil libswresample ||
    { echo "libavcodec-dev, libavutil-dev and libswresample-dev are needed (for bench/avdec.c)" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/aacd-compare.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

make_stereo "$WORK/stereo.aac" 180
make_surround "$WORK/surround.aac" 180
HE_LOOPS=12
for _ in $(seq "$HE_LOOPS"); do cat "$ROOT/tests/vectors/he-aac/he1_st48_48.aac"; done >"$WORK/he.aac"
cc -O2 -o "$WORK/avdec" "$ROOT/bench/avdec.c" $(pkg-config --cflags --libs libavcodec libavutil libswresample)
for s in stereo surround; do
    bench_encode -i "$WORK/$s.aac" -c copy -frames:a 1 -f adts "$WORK/$s-one.aac"
done
# The start-up stream of HE-AAC: its first 4 ADTS frames as they are (a
# remux might rewrite the implicit header; ffmpeg does not take fewer).
python3 -c '
import sys
d, p = open(sys.argv[1], "rb").read(), 0
for _ in range(4):
    p += ((d[p + 3] & 3) << 11) | (d[p + 4] << 3) | (d[p + 5] >> 5)
sys.stdout.buffer.write(d[:p])' "$WORK/he.aac" >"$WORK/he-one.aac"

names=(aacdec avdec-aac ffmpeg-aac ffmpeg-aac_fixed faad)  # avdec-aac: library against library
command_of() { # tool stream
    case $1 in
    aacdec) echo "$AACDEC -q --raw $2 /dev/null" ;;
    avdec-aac) echo "$WORK/avdec aac $2 /dev/null" ;;
    ffmpeg-aac) echo "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -c:a aac -i $2 -f null -" ;;
    ffmpeg-aac_fixed) echo "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -c:a aac_fixed -i $2 -f null -" ;;
    faad) echo "faad -q -w $2" ;;
    esac
}
# faad is compared above 24 kHz only (all streams are).
have() { [ "$1" != faad ] || command -v faad >/dev/null; }
# The tools of each stream.
names_of() {
    case $1 in
    he) echo aacdec avdec-aac ffmpeg-aac ;;
    *) echo "${names[@]}" ;;
    esac
}

# Medians in seconds of the given commands, one "name median" line each.
medians() { # json name cmd [name cmd ...]
    local json=$1
    shift
    taskset -c "$CORE" hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$json" "$@" >/dev/null 2>&1
    python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"], r["median"])' "$json"
}

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; pinned to core $CORE; medians of $RUNS runs"
for s in stereo surround he; do
    declare -A full=() start=()
    args_full=() args_start=()
    for n in $(names_of "$s"); do
        have "$n" || { echo "skipping $n: not installed"; continue; }
        args_full+=(-n "$n" "$(command_of "$n" "$WORK/$s.aac")")
        args_start+=(-n "$n" "$(command_of "$n" "$WORK/$s-one.aac")")
    done
    while read -r n v; do full[$n]=$v; done < <(medians "$WORK/full.json" "${args_full[@]}")
    while read -r n v; do start[$n]=$v; done < <(medians "$WORK/start.json" "${args_start[@]}")
    case $s in
    stereo) echo; echo "stereo 44.1 kHz 128 kbit/s, 180 s" ;;
    surround) echo; echo "5.1 48 kHz 384 kbit/s, 180 s" ;;
    he) echo; echo "HE-AAC v1 stereo 48 kHz 48 kbit/s (he1_st48_48 x $HE_LOOPS), 180 s" ;;
    esac
    printf '%-18s %9s %10s %9s %11s %13s\n' decoder "whole s" "start-up s" "work s" "raw ratio" "work ratio"
    aw=$(python3 -c "print(${full[aacdec]} - ${start[aacdec]})")
    for n in $(names_of "$s"); do
        [ -n "${full[$n]:-}" ] || continue
        python3 -c "
import sys
n, f, s, af, aw = sys.argv[1], *map(float, sys.argv[2:])
w = f - s
print(f'{n:<18} {f:9.3f} {s:10.3f} {w:9.3f} {f / af:10.2f}x {w / aw:12.2f}x')" \
            "$n" "${full[$n]}" "${start[$n]}" "${full[aacdec]}" "$aw"
    done
    unset full start
done
