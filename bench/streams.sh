# SPDX-License-Identifier: BSD-2-Clause
# Test streams of the speed comparisons, made with ffmpeg's aac encoder from
# the wesnoth music (package wesnoth-1.16-music); sourced by compare.sh and
# stage_table.sh.
#   make_stereo OUT SECONDS [START]     stereo 44.1 kHz 128 kbit/s
#   make_surround OUT SECONDS [START]   5.1 48 kHz 384 kbit/s
# START: seconds into the (looped) track. The 5.1 mix: fronts as recorded,
# centre and LFE from the mix, surrounds from the fronts a little lower
# (every channel carries music).
BENCH_MUSIC=/usr/share/games/wesnoth/1.16/data/core/music

bench_encode() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

bench_need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; return 1; }
    done
}

bench_need_music() {
    for track in traveling_minstrels love_theme; do
        [ -f "$BENCH_MUSIC/$track.ogg" ] || {
            echo "missing $BENCH_MUSIC/$track.ogg (package wesnoth-1.16-music)" >&2
            return 1
        }
    done
}

# Input options: the loop (the tracks are over 3 minutes; it covers a
# longer excerpt) and the start, where one is given.
bench_input() {
    BENCH_INPUT=(-stream_loop 2)
    [ -z "${1:-}" ] || BENCH_INPUT+=(-ss "$1")
}

make_stereo() {
    bench_input "${3:-}"
    bench_encode "${BENCH_INPUT[@]}" -i "$BENCH_MUSIC/traveling_minstrels.ogg" -t "$2" -ar 44100 -ac 2 \
        -c:a aac -b:a 128k -f adts "$1"
}

make_surround() {
    bench_input "${3:-}"
    bench_encode "${BENCH_INPUT[@]}" -i "$BENCH_MUSIC/love_theme.ogg" -t "$2" -ar 48000 \
        -af "pan=5.1|FL=c0|FR=c1|FC=0.5*c0+0.5*c1|LFE=0.3*c0+0.3*c1|BL=0.8*c0|BR=0.8*c1" \
        -c:a aac -b:a 384k -f adts "$1"
}
