#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Rebuilds containers/: the committed ADTS streams of this folder put into
# MPEG-TS, M2TS, HLS segments and LOAS/LATM with `-c copy`, so that every file
# holds the same access units as its ADTS twin (named in the file name and
# in README.md). Damaged variants are made by the tests from these files.
#
# Needs Debian's ffmpeg (the versions are recorded in README.md).
# Usage: tests/vectors/make_container_vectors.sh [output folder]   (default: containers/)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-$HERE/containers}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
command -v ffmpeg >/dev/null || { echo "missing tool: ffmpeg" >&2; exit 1; }

FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
BITEXACT=(-fflags +bitexact -flags:a +bitexact)
STEREO="$HERE/b_music_stereo_44k.aac"
MONO="$HERE/a_speech_mono_8k.aac"
SIX="$HERE/b_surround_6ch_22k.aac"
M4A="$HERE/m4a_music_stereo_44k.m4a"   # the frames of b_music_stereo_44k

# Audio only, 188-byte packets; and 192-byte M2TS packets.
"${FF[@]}" -i "$STEREO" -c copy "${BITEXACT[@]}" -f mpegts "$OUT/ts_music_stereo_44k.ts"
"${FF[@]}" -i "$SIX" -c copy "${BITEXACT[@]}" -f mpegts -mpegts_m2ts_mode 1 "$OUT/m2ts_surround_6ch_22k.m2ts"

# With a small MPEG-2 video stream in front of the audio.
"${FF[@]}" -f lavfi -i "testsrc=size=64x48:rate=10:duration=2" -i "$MONO" -map 0:v -map 1:a \
    -c:v mpeg2video -b:v 20k -c:a copy "${BITEXACT[@]}" -f mpegts "$OUT/ts_video_speech_mono_8k.ts"

# Two programs: mono speech in the first, the stereo music in the second.
"${FF[@]}" -i "$MONO" -i "$STEREO" -map 0:a -map 1:a -c copy "${BITEXACT[@]}" \
    -program title=one:st=0 -program title=two:st=1 -f mpegts "$OUT/ts_two_programs.ts"

# HLS: 0.5 s segments of the stereo music, concatenated as a player fetches them.
mkdir -p "$WORK/hls"
"${FF[@]}" -i "$STEREO" -c copy "${BITEXACT[@]}" -f hls -hls_time 0.5 -hls_list_size 0 \
    -hls_segment_filename "$WORK/hls/seg%02d.ts" "$WORK/hls/list.m3u8"
cat "$WORK"/hls/seg*.ts > "$OUT/hls_music_stereo_44k.ts"

# LOAS/LATM: a file of it, and LATM in a transport stream (from the MP4,
# whose decoder configuration ffmpeg's LATM packetiser needs).
"${FF[@]}" -i "$STEREO" -c copy "${BITEXACT[@]}" -f latm "$OUT/latm_music_stereo_44k.latm"
"${FF[@]}" -i "$M4A" -c copy "${BITEXACT[@]}" -f mpegts -mpegts_flags latm "$OUT/ts_latm_music_stereo_44k.ts"
"${FF[@]}" -i "$MONO" -c copy "${BITEXACT[@]}" -f latm "$OUT/latm_speech_mono_8k.latm"
