#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Rebuilds the committed test streams of this folder, their float reference
# decodes and manifest.txt.
#
# Needs Debian's ffmpeg (native "aac" encoder and float decoder), sox,
# espeak-ng, python3 and the package wesnoth-1.16-music. The committed files
# were made with the versions recorded in README.md; other versions of the
# encoder write different (equally valid) streams, so rerun only when the set
# has to change, and commit streams, references and manifest together.
#
# Usage: tests/vectors/make_vectors.sh [output folder]   (default: this folder)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-$HERE}"
MUSIC=/usr/share/games/wesnoth/1.16/data/core/music
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
# Flags that keep ffmpeg's output free of version strings and timestamps.
BITEXACT=(-fflags +bitexact -flags:a +bitexact)
PLAIN=(-aac_ms 0 -aac_is 0 -aac_pns 0 -aac_tns 0)   # set a: filterbank only
TOOLS=(-aac_pns 0)                                   # set b: M/S, intensity, TNS on
PNS=(-aac_pns 1)                                     # set c: noise substitution on

for tool in ffmpeg ffprobe sox espeak-ng python3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
for f in traveling_minstrels love_theme main_menu; do
    [ -f "$MUSIC/$f.ogg" ] || { echo "missing $MUSIC/$f.ogg (package wesnoth-1.16-music)" >&2; exit 1; }
done

# ---------------------------------------------------------------- sources
# Every source is 32-bit float WAV, 48 kHz, 3 seconds or longer.
SR=48000
music() {  # music NAME START SECONDS OUT : stereo excerpt
    "${FF[@]}" -ss "$2" -t "$3" -i "$MUSIC/$1.ogg" -ar $SR -ac 2 -c:a pcm_f32le "$4"
}
music traveling_minstrels 31 3 "$WORK/minstrels.wav"
music love_theme 12 3 "$WORK/love.wav"
music main_menu 20 3 "$WORK/menu.wav"

# Speech with many plosives (p, b, t, k): sharp onsets for short windows.
espeak-ng -v en -s 165 -w "$WORK/speech_raw.wav" \
    "Peter picked a peck of pickled peppers. Bob bought a big black bag. Tick tock, the clock kept ticking."
sox "$WORK/speech_raw.wav" -r $SR -e floating-point -b 32 "$WORK/speech.wav" \
    norm -3 pad 0.1 trim 0 3

# Castanet-like clicks: 4 ms bursts of high-passed noise with a fast decay,
# eight per second, over a quiet music bed so that the signal never stops.
sox -R -n -r $SR -c 1 -e floating-point -b 32 "$WORK/click.wav" \
    synth 0.025 whitenoise gain -4 highpass 1500 fade q 0.0003 0.025 0.022 pad 0 0.1
sox "$WORK/click.wav" "$WORK/clicks1.wav" repeat 23 trim 0 3
sox -R -M "$WORK/clicks1.wav" "$WORK/clicks1.wav" "$WORK/clicks_st.wav" remix 1 2v0.6
sox -R -m -v 1 "$WORK/clicks_st.wav" -v 0.15 "$WORK/love.wav" "$WORK/clicks.wav"

# A pure 1 kHz tone at half of full scale: its spectrum is one narrow peak.
sox -R -n -r $SR -c 1 -e floating-point -b 32 "$WORK/tone.wav" synth 3 sine 1000 gain -6

# Pink noise under music: low-bitrate encodes replace the noisy high bands
# by noise substitution.
sox -R -n -r $SR -c 2 -e floating-point -b 32 "$WORK/pink.wav" synth 3 pinknoise gain -14
sox -R -m -v 0.6 "$WORK/minstrels.wav" -v 1 "$WORK/pink.wav" "$WORK/noisy.wav"

# Speech on both channels at different levels, over music: joint stereo at a
# low bitrate.
sox -R -M "$WORK/speech.wav" "$WORK/speech.wav" "$WORK/speech_st.wav" remix 1v0.9 2v0.5
sox -R -m -v 1 "$WORK/speech_st.wav" -v 0.3 "$WORK/menu.wav" "$WORK/speech_mix.wav"

# Multichannel beds: every channel carries a different signal so that a
# channel-order mistake cannot go unnoticed. Inputs are merged with sox -M in
# the order given and assigned to named speakers by index with ffmpeg's
# channelmap filter (pan would read the unnamed WAV layout as 2.1).
sox -R -n -r $SR -c 1 -e floating-point -b 32 "$WORK/lfe.wav" synth 3 sine 55 sine 80 remix - gain -9
sox -R -M "$WORK/minstrels.wav" "$WORK/speech.wav" "$WORK/surround3.wav" remix 1 2 3
sox -R -M "$WORK/minstrels.wav" "$WORK/speech.wav" "$WORK/lfe.wav" "$WORK/clicks.wav" \
    "$WORK/surround6.wav" remix 1 2 3 4 5 6v0.7

# ---------------------------------------------------------------- streams
MANIFEST="$WORK/manifest.txt"
{
    echo "# file set sample_rate channels frames"
    echo "# set a: plain (no M/S, intensity, noise substitution or TNS); b: default"
    echo "# tools without noise substitution; c: noise substitution on."
    echo "# Reference NAME.f32: ffmpeg's float decode, interleaved in ffmpeg's"
    echo "# channel order (3 ch: FL FR FC; 6 ch: FL FR FC LFE BL BR)."
} >"$MANIFEST"

# encode NAME SET SOURCE RATE CHANNELS LAYOUT-FILTER BITRATE SECONDS [encoder options...]
encode() {
    local name=$1 set=$2 src=$3 rate=$4 ch=$5 layout=$6 br=$7 secs=$8
    shift 8
    # The layout filter names the speakers; without it the source's stereo is
    # kept (-ac 3 would pick ffmpeg's default 3-channel layout, 2.1).
    local filt="atrim=0:$secs"
    [ "$layout" != "-" ] && filt="$layout,$filt"
    "${FF[@]}" -i "$src" -af "$filt" -ar "$rate" \
        -c:a aac -b:a "$br" "$@" "${BITEXACT[@]}" -f adts "$OUT/$name.aac"
    "${FF[@]}" -c:a aac -i "$OUT/$name.aac" "${BITEXACT[@]}" -c:a pcm_f32le -f f32le "$OUT/$name.f32"
    local frames
    frames=$(ffprobe -v error -select_streams a:0 -count_packets \
        -show_entries stream=nb_read_packets -of csv=p=0 "$OUT/$name.aac")
    local bytes expect
    bytes=$(stat -c %s "$OUT/$name.f32")
    expect=$((frames * 1024 * ch * 4))
    if [ "$bytes" -ne "$expect" ]; then
        echo "$name: reference has $bytes bytes, expected $expect" >&2
        exit 1
    fi
    printf '%s %s %s %s %s\n' "$name" "$set" "$rate" "$ch" "$frames" >>"$MANIFEST"
}

MONO="pan=mono|c0=0.5*c0+0.5*c1"
S3="channelmap=map=0|1|2:channel_layout=3.0"
S51="channelmap=map=0|1|2|3|4|5:channel_layout=5.1"

# Set a: plain.
encode a_speech_mono_8k     a "$WORK/speech.wav"     8000  1 -       16k  2.5 "${PLAIN[@]}"
encode a_music_stereo_22k   a "$WORK/minstrels.wav" 22050 2 -       64k  2   "${PLAIN[@]}"
encode a_music_stereo_44k   a "$WORK/love.wav"      44100 2 -       128k 2   "${PLAIN[@]}"
encode a_music_mono_96k     a "$WORK/menu.wav"      96000 1 "$MONO" 128k 2   "${PLAIN[@]}"
encode a_clicks_mono_48k    a "$WORK/clicks.wav"    48000 1 "$MONO" 96k  2   "${PLAIN[@]}"
encode a_surround_3ch_32k   a "$WORK/surround3.wav" 32000 3 "$S3"   144k 2   "${PLAIN[@]}"
encode a_tone_mono_48k      a "$WORK/tone.wav"      48000 1 -       64k  1   "${PLAIN[@]}"
# Set b: default tools.
encode b_music_stereo_44k   b "$WORK/minstrels.wav" 44100 2 -       96k  2   "${TOOLS[@]}"
encode b_speech_stereo_32k  b "$WORK/speech_mix.wav" 32000 2 -      40k  2   "${TOOLS[@]}"
encode b_clicks_stereo_24k  b "$WORK/clicks.wav"    24000 2 -       48k  2   "${TOOLS[@]}"
encode b_surround_6ch_22k   b "$WORK/surround6.wav" 22050 6 "$S51"  192k 2   "${TOOLS[@]}"
encode b_pce_stereo_16k     b "$WORK/love.wav"      16000 2 -       48k  2   "${TOOLS[@]}" -aac_pce 1
# Set c: noise substitution.
encode c_noise_mono_22k     c "$WORK/noisy.wav"     22050 1 "$MONO" 20k  2   "${PNS[@]}"
encode c_noise_stereo_32k   c "$WORK/noisy.wav"     32000 2 -       40k  2   "${PNS[@]}"

# ---------------------------------------------------------------- MP4
# The same audio and options as an ADTS stream above, written to an M4A file:
# the encoder is deterministic, so its access units are that stream's frames
# (checked below), and its edit list leaves out the 1024 priming samples and
# ends at the source's length (seconds x rate).
# encode_mp4 NAME ADTS-NAME SOURCE RATE LAYOUT-FILTER BITRATE SECONDS [encoder options...]
encode_mp4() {
    local name=$1 adts=$2 src=$3 rate=$4 layout=$5 br=$6 secs=$7
    shift 7
    local filt="atrim=0:$secs"
    [ "$layout" != "-" ] && filt="$layout,$filt"
    "${FF[@]}" -i "$src" -af "$filt" -ar "$rate" \
        -c:a aac -b:a "$br" "$@" "${BITEXACT[@]}" -f ipod "$OUT/$name.m4a"
    "${FF[@]}" -i "$OUT/$name.m4a" -c:a copy "${BITEXACT[@]}" -f adts "$WORK/$name.copy.aac"
    cmp -s "$WORK/$name.copy.aac" "$OUT/$adts.aac" || { echo "$name: access units differ from $adts" >&2; exit 1; }
}
encode_mp4 m4a_speech_mono_8k    a_speech_mono_8k   "$WORK/speech.wav"     8000  -      16k  2.5 "${PLAIN[@]}"
encode_mp4 m4a_music_stereo_44k  b_music_stereo_44k "$WORK/minstrels.wav" 44100 -      96k  2   "${TOOLS[@]}"
encode_mp4 m4a_surround_6ch_22k  b_surround_6ch_22k "$WORK/surround6.wav" 22050 "$S51" 192k 2   "${TOOLS[@]}"
# Channel configuration 0: the program config is in the AudioSpecificConfig.
encode_mp4 m4a_pce_stereo_16k    b_pce_stereo_16k   "$WORK/love.wav"      16000 -      48k  2   "${TOOLS[@]}" -aac_pce 1

# ---------------------------------------------------------------- foreign
# Small files of other formats, for aacdec to name and refuse: 0.05 s of tone.
FOREIGN="$OUT/foreign"
mkdir -p "$FOREIGN"
sox -R -n -r 22050 -c 1 -b 16 "$WORK/short.wav" synth 0.05 sine 440 gain -6
foreign() {  # foreign FILE [ffmpeg output options...]
    local file=$1
    shift
    "${FF[@]}" -i "$WORK/short.wav" "$@" "${BITEXACT[@]}" "$FOREIGN/$file"
}
foreign tone.wav -c:a pcm_s16le
foreign tone.ogg -c:a libvorbis
foreign tone.flac -c:a flac
foreign tone.mp3 -c:a libmp3lame -b:a 64k
foreign tone.mp2 -c:a mp2 -b:a 64k
foreign tone.mka -c:a aac -b:a 64k
foreign tone.ts -c:a aac -b:a 64k -f mpegts
foreign tone.latm -c:a aac -b:a 64k -f latm
# The same MP3 frames without their ID3 tag.
"${FF[@]}" -i "$FOREIGN/tone.mp3" -c:a copy -write_id3v1 0 -id3v2_version 0 "${BITEXACT[@]}" "$FOREIGN/tone_noid3.mp3"

# ---------------------------------------------------------------- checks
# What ffprobe reads from each stream, the window sequences of the first
# channel element of every frame, the ADTS channel_config, and whether the
# noise-substitution streams differ from the same encode without it (if they
# did not, no band used noise substitution).
for name in c_noise_mono_22k c_noise_stereo_32k; do
    read -r _ _ rate ch _ < <(grep "^$name " "$MANIFEST")
    "${FF[@]}" -i "$WORK/noisy.wav" -af "$( [ "$ch" = 1 ] && echo "$MONO," )atrim=0:2" \
        -ar "$rate" -c:a aac -b:a "$([ "$ch" = 1 ] && echo 20k || echo 40k)" -aac_pns 0 \
        "${BITEXACT[@]}" -f adts "$WORK/$name.nopns.aac"
    if cmp -s "$WORK/$name.nopns.aac" "$OUT/$name.aac"; then
        echo "$name: noise substitution was never used" >&2
        exit 1
    fi
done

python3 - "$OUT" "$MANIFEST" <<'EOF'
import sys, subprocess
out, manifest = sys.argv[1], sys.argv[2]
rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000]

class Bits:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos * 8
    def get(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

def windows(path):
    data = open(path, 'rb').read()
    i, seqs, cfgs, srs, first = 0, [], set(), set(), set()
    while i + 7 <= len(data):
        assert data[i] == 0xFF and data[i + 1] & 0xF6 == 0xF0, "lost ADTS sync"
        prot_absent = data[i + 1] & 1
        profile = data[i + 2] >> 6
        assert profile == 1, "not AAC-LC"
        srs.add(rates[(data[i + 2] >> 2) & 15])
        cfgs.add(((data[i + 2] & 1) << 2) | (data[i + 3] >> 6))
        length = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        assert data[i + 6] & 3 == 0, "more than one raw_data_block per ADTS frame"
        b = Bits(data, i + 7 + (0 if prot_absent else 2))
        ele = b.get(3)
        first.add(ele)
        seq = None
        if ele in (0, 3):           # SCE, LFE: tag, global_gain, ics_info
            b.get(4); b.get(8); b.get(1); seq = b.get(2)
        elif ele == 1:              # CPE: tag, common_window
            b.get(4)
            if b.get(1):
                b.get(1); seq = b.get(2)
            else:
                b.get(8); b.get(1); seq = b.get(2)
        seqs.append(seq)
        i += length
    assert i == len(data), "trailing bytes"
    return seqs, cfgs, srs, first

names = {0: 'SCE', 1: 'CPE', 3: 'LFE', 4: 'DSE', 5: 'PCE', 6: 'FIL'}
for line in open(manifest):
    if line.startswith('#'):
        continue
    name, sset, rate, ch, frames = line.split()
    seqs, cfgs, srs, first = windows(f'{out}/{name}.aac')
    probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                            'stream=codec_name,profile,sample_rate,channels,channel_layout',
                            '-of', 'csv=p=0', f'{out}/{name}.aac'],
                           capture_output=True, text=True, check=True).stdout.strip()
    assert srs == {int(rate)} and len(seqs) == int(frames)
    short = sum(1 for s in seqs if s == 2)
    start = sum(1 for s in seqs if s == 1)
    print(f'{name:22s} ffprobe {probe:32s} channel_config {sorted(cfgs)} '
          f'first elements {sorted(names.get(e, e) for e in first)} '
          f'frames {frames} (first element EIGHT_SHORT {short}, LONG_START {start})')
EOF
mv "$MANIFEST" "$OUT/manifest.txt"

# ---------------------------------------------------------------- CRC
# CRC-protected copies of one stream, one and three blocks per frame (the
# muxer writes neither): crc/NAME.crc1.aac and crc/NAME.crc3.aac.
python3 "$HERE/make_crc_vectors.py" "$OUT"
