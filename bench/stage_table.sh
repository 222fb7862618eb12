#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Prints the README's table of bench_stream figures (markdown): ns per
# channel-frame of whole frame calls and of each decoding stage, every
# kernel path the CPU runs side by side, on the committed stereo 44.1 kHz
# vector and a 5.1 48 kHz 384 kbit/s stream made here (bench/streams.sh;
# kept in the build folder). bench_stream runs pinned to one core, the
# repetitions of all benchmarks interleaved at random (a change of load on a
# shared machine then spreads over all figures); the figures are medians of
# the repetitions. Builds nothing.
#
# Usage: bench/stage_table.sh [build folder with bench_stream] [repetitions]
#   defaults: build-bench (the README's Release build), 5 repetitions.
#   AACD_BENCH_CORE: the core to pin to (default 9).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
REPS="${2:-5}"
CORE="${AACD_BENCH_CORE:-9}"
# shellcheck source=bench/streams.sh
. "$ROOT/bench/streams.sh"

BENCH="$BUILD/bench_stream"
[ -x "$BENCH" ] || { echo "no bench_stream in $BUILD (configure with -DAACD_BUILD_BENCH=ON)" >&2; exit 1; }
bench_need_tools ffmpeg python3 taskset lscpu
bench_need_music

SURROUND="$BUILD/bench-streams/surround51_48k.aac"
if [ ! -s "$SURROUND" ]; then
    mkdir -p "$(dirname "$SURROUND")"
    make_surround "$SURROUND" 10 30
fi

JSON="$(mktemp "${TMPDIR:-/tmp}/aacd-stages.XXXXXX")"
trap 'rm -f "$JSON"' EXIT
taskset -c "$CORE" "$BENCH" --stream=stereo44k="$ROOT/tests/vectors/b_music_stereo_44k.aac" \
    --stream=surround51_48k="$SURROUND" --benchmark_filter='^(Frame|Stage)/.*' \
    --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$JSON" --benchmark_out_format=json >/dev/null

CPU="$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
FAMILY="$(lscpu | sed -n 's/^CPU family: *//p' | head -1)"
MODEL="$(lscpu | sed -n 's/^Model: *//p' | head -1)"
python3 - "$JSON" "$CPU (family $FAMILY, model $MODEL), $(nproc) cores" "$CORE" "$REPS" <<'PY'
import json, sys

data = json.load(open(sys.argv[1]))
cpu, core, reps = sys.argv[2], sys.argv[3], sys.argv[4]
paths = ["plain", "sse2", "sse41", "avx2", "neon"]
fig = {}       # run name -> median ns per channel-frame
frames = {}    # stream -> channel-frames
filtered = {}  # stream -> channel-frames that TNS filters
for b in data["benchmarks"]:
    # One repetition reports no aggregates: its own figures are the median.
    kind = b.get("aggregate_name", "median" if reps == "1" else "")
    if kind != "median" or b.get("error_occurred"):
        continue
    name = b["run_name"].removesuffix("/manual_time")
    fig[name] = b["ns_per_channel_frame"]
    frames[name.split("/")[1]] = int(b["channel_frames"])
    if "filtered_channel_frames" in b:
        filtered[name.split("/")[1]] = int(b["filtered_channel_frames"])
present = [p for p in paths if f"Frame/stereo44k/{p}" in fig]

streams = [("stereo44k", "stereo 44.1 kHz (b_music_stereo_44k, 96 kbit/s)"),
           ("surround51_48k", "5.1 48 kHz 384 kbit/s (10 s of love_theme)")]
stages = [("noiseless", "Huffman + scale factors (noiseless decoding)"),
          ("inverse_quant", "inverse quantisation"),
          ("stereo", "stereo tools (M/S, intensity; intensity has one path)"),
          ("tns", "TNS"),
          ("fft", "FFT (512-point, or 8 x 64-point)")]

def cell(v):
    return "" if v is None else (f"{v:.1f}" if abs(v) < 10 else f"{v:.0f}")

def per_path(s, key):
    """The stage's figure on each path, or None where it has one path."""
    v = [fig.get(f"Stage/{s}/{key}/{p}") for p in present]
    return v if any(x is not None for x in v) else None

def row(label, single, paths):
    print(f"| {label} | {cell(single)} | " + " | ".join(cell(v) for v in paths) + " |")

print(f"CPU: {cpu}; bench_stream pinned to core {core}, medians of {reps} repetitions.")
print()
print("| ns per channel-frame | one path | " + " | ".join(present) + " |")
print("|---|---|" + "---|" * len(present))
none = [None] * len(present)
for s, title in streams:
    if f"Frame/{s}/{present[0]}" not in fig:
        continue
    whole = [fig.get(f"Frame/{s}/{p}") for p in present]
    row(f"**{title}**, {frames[s]} channel-frames: whole frame call", None, whole)
    rest = list(whole)
    def spend(paths):
        for j, v in enumerate(paths):
            rest[j] = None if rest[j] is None or v is None else rest[j] - v
    for key, label in stages:
        if key == "tns":
            label += f" ({filtered[s]} channel-frames filtered)" if s in filtered else " (none in this stream)"
        paths = per_path(s, key)
        if paths is None:
            single = fig.get(f"Stage/{s}/{key}")
            row(label, single, none)
            spend([single or 0.0] * len(present))
        else:
            row(label, None, paths)
            spend(paths)
    imdct = per_path(s, "imdct") or none
    fft = per_path(s, "fft") or none
    around = [i - f if i is not None and f is not None else None for i, f in zip(imdct, fft)]
    row("pre/post-twiddle + window + output (inverse MDCT minus FFT)", None, around)
    spend(around)
    row("rest of the call (whole frame minus the stages above)", None, rest)
PY
