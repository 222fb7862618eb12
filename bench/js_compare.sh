#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The npm package's decode time in Node against @ffmpeg/core and
# audio-decode, on the 3-minute stereo stream of compare.sh (44.1 kHz,
# 128 kbit/s, from wesnoth's music; needs ffmpeg and wesnoth-1.16-music).
# Installs the two peers into bench/js/node_modules with npm (network); the
# package must be built (js/build.sh). Not run in CI.
#   bench/js_compare.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$here/streams.sh"
bench_need_tools ffmpeg node npm
bench_need_music
[ -f "$root/js/dist/aacd-simd.wasm" ] || { echo "build the package first: js/build.sh" >&2; exit 1; }
work=$root/build/bench-js
mkdir -p "$work"
[ -f "$work/stereo_180.aac" ] || make_stereo "$work/stereo_180.aac" 180
[ -d "$here/js/node_modules/@ffmpeg/core" ] && [ -d "$here/js/node_modules/audio-decode" ] ||
  (cd "$here/js" && npm install --no-audit --no-fund --silent)
node "$here/js/compare.mjs" "$work/stereo_180.aac" "${1:-7}"
