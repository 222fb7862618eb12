#!/usr/bin/env bash
# Times aacdec against ffmpeg's float and fixed-point AAC decoders and faad on
# a 3-minute stereo 44.1 kHz stream (128 kbit/s, ffmpeg's aac encoder), single
# thread, output discarded. Builds nothing.
#
# Usage: bench/compare.sh [path/to/aacdec] [runs]
#   default aacdec: build/aacdec (what `cmake --build build` produces)
#   default runs: 5; the median of the runs is reported.
# The stream is made once and kept in ${TMPDIR:-/tmp}/aacd-bench/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
AACDEC="${1:-$ROOT/build/aacdec}"
RUNS="${2:-5}"
MUSIC=/usr/share/games/wesnoth/1.16/data/core/music/traveling_minstrels.ogg
CACHE="${TMPDIR:-/tmp}/aacd-bench"
STREAM="$CACHE/minstrels_180s_44k_128k.aac"

[ -x "$AACDEC" ] || { echo "no aacdec at $AACDEC (build it, or pass its path)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }

if [ ! -s "$STREAM" ]; then
    [ -f "$MUSIC" ] || { echo "missing $MUSIC (package wesnoth-1.16-music)" >&2; exit 1; }
    mkdir -p "$CACHE"
    # The track is 3:35 long; loop it in case a shorter one is used.
    ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop 2 -i "$MUSIC" -t 180 \
        -ar 44100 -ac 2 -c:a aac -b:a 128k -f adts "$STREAM.tmp"
    mv "$STREAM.tmp" "$STREAM"
fi
echo "stream: $STREAM ($(stat -c %s "$STREAM") bytes)"

names=(aacdec ffmpeg-aac ffmpeg-aac_fixed faad)
cmds=(
    "$AACDEC -q --raw $STREAM /dev/null"
    "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -c:a aac -i $STREAM -f null -"
    "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -c:a aac_fixed -i $STREAM -f null -"
    "faad -q -w $STREAM"
)
have() { command -v "${1%% *}" >/dev/null 2>&1; }

declare -A median
if command -v hyperfine >/dev/null; then
    json="$CACHE/hyperfine.json"
    args=()
    for i in "${!names[@]}"; do
        have "${cmds[$i]}" || { echo "skipping ${names[$i]}: not installed"; continue; }
        args+=(-n "${names[$i]}" "${cmds[$i]}")
    done
    # -N: no intermediate shell; hyperfine discards the programs' output.
    hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$json" "${args[@]}" >&2
    while read -r name value; do
        median[$name]=$value
    done < <(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"], r["median"])' "$json")
else
    for i in "${!names[@]}"; do
        have "${cmds[$i]}" || { echo "skipping ${names[$i]}: not installed"; continue; }
        times=()
        for ((r = 0; r < RUNS; ++r)); do
            t0=$(date +%s.%N)
            bash -c "${cmds[$i]} >/dev/null"
            t1=$(date +%s.%N)
            times+=("$(echo "$t1 - $t0" | bc -l)")
        done
        median[${names[$i]}]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    done
fi

base="${median[aacdec]:-}"
printf '%-18s %10s %12s %14s\n' decoder "median s" "x realtime" "time / aacdec"
for name in "${names[@]}"; do
    [ -n "${median[$name]:-}" ] || continue
    m=${median[$name]}
    printf '%-18s %10.3f %12.1f %14s\n' "$name" "$m" "$(echo "180 / $m" | bc -l)" \
        "$([ -n "$base" ] && printf '%.2f' "$(echo "$m / $base" | bc -l)" || echo -)"
done
