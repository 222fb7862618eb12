#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Checks that WAV readers take a file aacdec wrote:
   check_wav_readers.py FILE CHANNELS RATE FRAMES
A generic RIFF chunk walk (any chunk it does not know is skipped, as readers
do) and Python's wave module (plain PCM) always; ffprobe and sox where they
are installed."""
import shutil
import struct
import subprocess
import sys
import wave


def riff_walk(name):
    """(channels, rate, frames) from the fmt and data chunks, skipping others."""
    with open(name, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data" and fmt:
            frames = len(body) // fmt[4]
        pos += 8 + size + (size & 1)
    return (fmt[1], fmt[2], frames) if fmt and frames is not None else None


name, channels, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
failures = []
readers = ["chunk walk"]

got = riff_walk(name)
if got != (channels, rate, frames):
    failures.append("chunk walk: %s" % (got,))

if channels <= 2:
    readers.append("wave")
    with wave.open(name, "rb") as w:
        got = (w.getnchannels(), w.getframerate(), w.getnframes())
        if got != (channels, rate, frames):
            failures.append("wave: %s" % (got,))

if shutil.which("ffprobe"):
    readers.append("ffprobe")
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate,duration_ts",
                          "-of", "default=noprint_wrappers=1", name], capture_output=True, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split())
    got = (int(fields.get("channels", 0)), int(fields.get("sample_rate", 0)), int(fields.get("duration_ts", 0)))
    if got != (channels, rate, frames):
        failures.append("ffprobe: %s" % (got,))

if shutil.which("soxi"):
    readers.append("sox")
    got = tuple(int(subprocess.run(["soxi", flag, name], capture_output=True, text=True).stdout or 0)
                for flag in ("-c", "-r", "-s"))
    if got != (channels, rate, frames):
        failures.append("soxi: %s" % (got,))

if failures:
    sys.exit(name + " read wrongly: " + "; ".join(failures))
print(name + ": read as %d channels, %d Hz, %d frames by %s" % (channels, rate, frames, ", ".join(readers)))
