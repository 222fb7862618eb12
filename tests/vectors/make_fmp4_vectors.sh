#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Rebuilds tests/vectors/fmp4/: fragmented MP4 files made from the committed
# ADTS streams with -c copy, so that each holds exactly the access units of
# its ADTS twin (and no edit list: the ADTS stream has none to carry).
#
#   frag_keyframe_44k.mp4   -movflags +frag_keyframe -frag_duration 1000000:
#                           the first second in the moov's sample table, the
#                           rest in a moof fragment
#   empty_moov_44k.mp4      -movflags frag_keyframe+empty_moov: an empty
#                           sample table, an esds without AudioSpecificConfig
#   dash_44k.mp4            -f dash, 0.5 s segments: init segment and media
#                           segments (styp, sidx, moof, mdat) concatenated
#   hls_44k.mp4             -f hls -hls_segment_type fmp4, likewise
#   dash_6ch_22k.mp4        -f dash of the 5.1 stream
#   frag_keyframe_8k.mp4,   the 8 kHz mono speech, small enough for fuzzing
#   dash_8k.mp4             seeds (fuzz/make_corpus.py)
#   dash_edit_44k.mp4       -f dash of m4a_music_stereo_44k.m4a: an edit list
#                           that leaves out the 1024 priming samples, the
#                           padding cut by the last fragment's durations
#   two_tracks.mp4          -f mp4 with two AAC tracks: the 8 kHz mono speech
#                           first, the 44.1 kHz stereo music second (--track)
#
# Needs Debian's ffmpeg. Usage: tests/vectors/make_fmp4_vectors.sh
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="$HERE/fmp4"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
command -v ffmpeg >/dev/null || { echo "missing tool: ffmpeg" >&2; exit 1; }

FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
COPY=(-c copy -bsf:a aac_adtstoasc -map_metadata -1 -fflags +bitexact)
MUSIC="$HERE/b_music_stereo_44k.aac"
SURROUND="$HERE/b_surround_6ch_22k.aac"
SPEECH="$HERE/a_speech_mono_8k.aac"

"${FF[@]}" -i "$MUSIC" "${COPY[@]}" -movflags +frag_keyframe -frag_duration 1000000 -f mp4 "$OUT/frag_keyframe_44k.mp4"
"${FF[@]}" -i "$MUSIC" "${COPY[@]}" -movflags frag_keyframe+empty_moov -f mp4 "$OUT/empty_moov_44k.mp4"

segments() {  # segments INPUT OUTPUT FORMAT-OPTIONS... : init + media segments, concatenated
    local in="$1" out="$2"
    shift 2
    rm -rf "$WORK/seg" && mkdir "$WORK/seg"
    (cd "$WORK/seg" && "${FF[@]}" -i "$in" "${COPY[@]}" "$@")
}
segments "$MUSIC" "$OUT/dash_44k.mp4" -seg_duration 0.5 -f dash a.mpd
cat "$WORK/seg/init-stream0.m4s" "$WORK"/seg/chunk-stream0-*.m4s > "$OUT/dash_44k.mp4"
segments "$SURROUND" "$OUT/dash_6ch_22k.mp4" -seg_duration 0.5 -f dash a.mpd
cat "$WORK/seg/init-stream0.m4s" "$WORK"/seg/chunk-stream0-*.m4s > "$OUT/dash_6ch_22k.mp4"
segments "$SPEECH" "$OUT/dash_8k.mp4" -seg_duration 0.5 -f dash a.mpd
cat "$WORK/seg/init-stream0.m4s" "$WORK"/seg/chunk-stream0-*.m4s > "$OUT/dash_8k.mp4"
"${FF[@]}" -i "$SPEECH" "${COPY[@]}" -movflags +frag_keyframe -frag_duration 500000 -f mp4 "$OUT/frag_keyframe_8k.mp4"
segments "$HERE/m4a_music_stereo_44k.m4a" "$OUT/dash_edit_44k.mp4" -seg_duration 0.5 -f dash a.mpd
cat "$WORK/seg/init-stream0.m4s" "$WORK"/seg/chunk-stream0-*.m4s > "$OUT/dash_edit_44k.mp4"
segments "$MUSIC" "$OUT/hls_44k.mp4" -hls_time 0.5 -hls_segment_type fmp4 -f hls a.m3u8
cat "$WORK/seg/init.mp4" $(ls "$WORK"/seg/a*.m4s | sort -V) > "$OUT/hls_44k.mp4"

"${FF[@]}" -i "$SPEECH" -i "$MUSIC" -map 0 -map 1 "${COPY[@]}" -f mp4 "$OUT/two_tracks.mp4"

# Each must hold its twin's access units byte for byte.
check() {  # check MP4 ADTS [STREAM]
    "${FF[@]}" -i "$1" -map "0:a:${3:-0}" -c copy -f adts "$WORK/check.aac"
    cmp -s "$WORK/check.aac" "$2" || { echo "$1: not the access units of $2" >&2; exit 1; }
}
for f in frag_keyframe_44k dash_44k hls_44k; do check "$OUT/$f.mp4" "$MUSIC"; done
# Without an AudioSpecificConfig ffmpeg copies the access units out bare:
# they must be the ADTS stream's payloads (7-byte headers, no CRC).
"${FF[@]}" -i "$OUT/empty_moov_44k.mp4" -c copy -f adts "$WORK/bare.aac"
python3 - "$MUSIC" "$WORK/bare.aac" <<'PY' || { echo "empty_moov_44k.mp4: not the access units of $MUSIC" >&2; exit 1; }
import sys
adts, bare = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
units, pos = b'', 0
while pos < len(adts):
    length = (adts[pos + 3] & 3) << 11 | adts[pos + 4] << 3 | adts[pos + 5] >> 5
    units += adts[pos + 7:pos + length]
    pos += length
sys.exit(0 if units == bare else 1)
PY
check "$OUT/dash_6ch_22k.mp4" "$SURROUND"
check "$OUT/dash_8k.mp4" "$SPEECH"
check "$OUT/dash_edit_44k.mp4" "$MUSIC"
check "$OUT/frag_keyframe_8k.mp4" "$SPEECH"
check "$OUT/two_tracks.mp4" "$SPEECH" 0
check "$OUT/two_tracks.mp4" "$MUSIC" 1
ls -l "$OUT"
