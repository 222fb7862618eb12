#!/usr/bin/env bash
# Rebuilds the MP4 test streams of the GStreamer tests and their ADTS twins.
#
# Each NAME.m4a is one encode written by ffmpeg's MP4 muxer (1024 priming
# samples and the end padding declared by the edit list); NAME.aac holds the
# very same raw_data_blocks as ADTS (checked below), so that decoding the MP4
# through a demuxer must give exactly the ADTS decode cut to the edit list.
# Conventions as in tests/vectors/make_vectors.sh (Debian ffmpeg 5.1, music of
# wesnoth-1.16-music, bit-exact flags).
#
# Usage: tests/gst/streams/make_streams.sh [output folder]   (default: this folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-$HERE}"
MUSIC=/usr/share/games/wesnoth/1.16/data/core/music
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
BITEXACT=(-fflags +bitexact -flags:a +bitexact)
for tool in ffmpeg ffprobe sox cmp; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

# Sources: 48 kHz float WAV, as in the vector script.
SR=48000
music() {  # music NAME START SECONDS OUT : stereo excerpt
    "${FF[@]}" -ss "$2" -t "$3" -i "$MUSIC/$1.ogg" -ar $SR -ac 2 -c:a pcm_f32le "$4"
}
music love_theme 12 3 "$WORK/love.wav"
music traveling_minstrels 31 3 "$WORK/minstrels.wav"
# 5.1: a different signal on every channel (music L/R, the other excerpt's
# channels as C and back left, a low tone as LFE, a quieter copy of the
# front left as back right).
sox -R -n -r $SR -c 1 -e floating-point -b 32 "$WORK/lfe.wav" synth 3 sine 55 sine 80 remix - gain -9
sox -R -M "$WORK/love.wav" "$WORK/minstrels.wav" "$WORK/lfe.wav" "$WORK/surround6.wav" remix 1 2 3 5 4 1v0.5

# encode NAME SOURCE RATE LAYOUT-FILTER BITRATE SECONDS
encode() {
    local name=$1 src=$2 rate=$3 layout=$4 br=$5 secs=$6
    local filt="atrim=0:$secs"
    [ "$layout" != "-" ] && filt="$layout,$filt"
    for fmt in mp4 adts; do
        local ext=m4a
        [ "$fmt" = adts ] && ext=aac
        "${FF[@]}" -i "$src" -af "$filt" -ar "$rate" -c:a aac -b:a "$br" -aac_pns 0 \
            "${BITEXACT[@]}" -f "$fmt" "$OUT/$name.$ext"
    done
    # Same blocks in both containers.
    "${FF[@]}" -i "$OUT/$name.m4a" -c:a copy "${BITEXACT[@]}" -f adts "$WORK/$name.remux.aac"
    cmp "$WORK/$name.remux.aac" "$OUT/$name.aac" || { echo "$name: containers differ" >&2; exit 1; }
}

encode m_music_stereo_44k "$WORK/love.wav" 44100 - 96k 2
encode m_surround_6ch_48k "$WORK/surround6.wav" 48000 "channelmap=map=0|1|2|3|4|5:channel_layout=5.1" 192k 1

for f in "$OUT"/*.m4a; do
    ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts -of csv=p=0 "$f"
done
