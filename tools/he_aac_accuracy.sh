#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Decodes each stream with aacdec and with ffmpeg's float decoder (the
# reference, run as a black box) and compares the two with accuracy_report,
# one line per stream.
#
# Usage: tools/he_aac_accuracy.sh [--assert] AACDEC ACCURACY_REPORT WORKDIR BITS STREAM...
#   --assert: exit 1 unless every stream meets the accuracy targets (see
#   tools/accuracy_report.cpp). Without ffmpeg the script fails: the
#   comparison cannot be made (tools/install_deps.sh installs it).
set -euo pipefail
assert=()
if [ "${1:-}" = --assert ]; then
    assert=(--assert)
    shift
fi
[ $# -ge 5 ] || { echo "usage: $0 [--assert] AACDEC ACCURACY_REPORT WORKDIR BITS STREAM..." >&2; exit 2; }
aacdec=$1 report=$2 work=$3 bits=$4
shift 4
command -v ffmpeg >/dev/null || { echo "ffmpeg not found: it is the reference of this comparison" >&2; exit 1; }
mkdir -p "$work"
failed=0
for stream in "$@"; do
    name=$(basename "$stream")
    name=${name%.*}-${stream##*.}
    ours=$work/$name.$bits.wav ref=$work/$name.ref.wav
    rm -f "$ours"
    if ! $aacdec -q --bits "$bits" "$stream" "$ours" 2>"$work/$name.$bits.log"; then
        echo "$name: aacdec failed: $(head -c 300 "$work/$name.$bits.log")"
        failed=1
        continue
    fi
    ffmpeg -nostdin -v error -y -c:a aac -i "$stream" -c:a pcm_f32le -f wav "$ref"
    "$report" "${assert[@]}" "$name" "$ours" "$ref" || failed=1
done
exit $failed
