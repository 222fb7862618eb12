#!/usr/bin/env python3
"""Checks that common WAV readers take a file aacdec wrote:
   check_wav_readers.py FILE CHANNELS RATE FRAMES
Python's wave module (plain PCM, up to two channels here) always; ffprobe
and sox where they are installed."""
import shutil
import subprocess
import sys
import wave

name, channels, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
failures = []

if channels <= 2:
    with wave.open(name, "rb") as w:
        got = (w.getnchannels(), w.getframerate(), w.getnframes())
        if got != (channels, rate, frames):
            failures.append("wave: %s" % (got,))

if shutil.which("ffprobe"):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate,duration_ts",
                          "-of", "default=noprint_wrappers=1", name], capture_output=True, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split())
    got = (int(fields.get("channels", 0)), int(fields.get("sample_rate", 0)), int(fields.get("duration_ts", 0)))
    if got != (channels, rate, frames):
        failures.append("ffprobe: %s" % (got,))

if shutil.which("soxi"):
    got = tuple(int(subprocess.run(["soxi", flag, name], capture_output=True, text=True).stdout or 0)
                for flag in ("-c", "-r", "-s"))
    if got != (channels, rate, frames):
        failures.append("soxi: %s" % (got,))

if failures:
    sys.exit(name + " read wrongly: " + "; ".join(failures))
print(name + ": read as %d channels, %d Hz, %d frames" % (channels, rate, frames))
