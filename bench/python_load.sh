#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times aacd.load (the Python package) against the other ways Python code
# reads AAC into numpy, side by side in one run on the same 3-minute stereo
# 44.1 kHz stream: torchaudio, PyAV, an ffmpeg pipe, pydub (each from
# Debian: python3-torchaudio, python3-av, ffmpeg, python3-pydub; one that
# is missing is reported and left out), and aacdec itself; medians of RUNS,
# every reader pinned to one core.
#   bench/python_load.sh AACDEC [RUNS]
#   AACD_BENCH_CORE: the core to pin to (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/streams.sh
aacdec=$(realpath "$1")
runs=${2:-7}
core=${AACD_BENCH_CORE:-2}
bench_need_tools ffmpeg taskset
bench_need_music
work=build/bench-python
mkdir -p "$work"
stream=$work/stereo_180s.aac
[ -f "$stream" ] || make_stereo "$stream" 180
if [ ! -x "$work/venv/bin/python" ]; then
    /usr/bin/python3 -m venv --system-site-packages "$work/venv"
fi
"$work/venv/bin/pip" install -q --no-build-isolation ./python
taskset -c "$core" "$work/venv/bin/python" - "$stream" "$aacdec" "$runs" <<'PY'
import statistics
import subprocess
import sys
import time

import numpy as np

stream, aacdec, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])


def aacd_load():
    import aacd
    return aacd.load(stream)[0]


def aacd_load_float():
    import aacd
    return aacd.load(stream, dtype='float32')[0]


def torchaudio_load():
    import torchaudio
    return torchaudio.load(stream)[0].numpy()


def pyav_load():
    import av
    with av.open(stream) as f:
        frames = [fr.to_ndarray() for fr in f.decode(audio=0)]
    return np.concatenate(frames, axis=1)


def ffmpeg_pipe():
    out = subprocess.run(['ffmpeg', '-v', 'error', '-threads', '1', '-i', stream, '-f', 's16le', '-'],
                         capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype=np.int16).reshape(-1, 2)


def pydub_load():
    import pydub
    seg = pydub.AudioSegment.from_file(stream)
    return np.array(seg.get_array_of_samples()).reshape(-1, seg.channels)


def aacdec_tool():
    subprocess.run([aacdec, '-q', '--raw', '-f', stream, '/dev/null'], check=True)


candidates = [('aacd.load', aacd_load), ('aacd.load float32', aacd_load_float), ('aacdec (the tool)', aacdec_tool), ('torchaudio.load', torchaudio_load),
              ('PyAV', pyav_load), ('ffmpeg pipe', ffmpeg_pipe), ('pydub', pydub_load)]
times = {}
for name, fn in candidates:
    try:
        fn()
    except ImportError as e:
        print(f'{name}: not installed ({e.name})')
        continue
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - start)
    times[name] = statistics.median(samples)
base = times['aacd.load']
print(f'{"reader":<20} {"median s":>9} {"vs aacd.load":>13}')
for name, t in times.items():
    print(f'{name:<20} {t:9.3f} {t / base:12.2f}x')
PY
