#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes tests/digest/digests.txt, the output digests every target must match.

Each committed stream tests/vectors/*.aac is decoded in each run of RUNS
(16 bits, 24 bits, 16 bits with lost frames) by aacdec built for 32-bit ARM
without NEON (so every kernel takes its plain, scalar path), run under
qemu-arm. Its raw PCM (WAV channel order, 2 or 3
bytes per sample) is turned back into the words the library writes: one
32-bit two's-complement word per sample, little-endian, interleaved in the
decoder's channel order C, L, R, Ls, Rs, LFE (absent channels left out).
Hashes come from Python's hashlib, not from the test's own SHA-256.

Each line of the output: stream, run, output frames, SHA-256 of all words,
then the first 4 bytes of the SHA-256 of each frame's words (1024 sample
frames each), all in hex.

The HE-AAC streams of HE_STREAMS (tests/vectors/he-aac) are decoded the same
way, aacdec writing a WAV whose header gives the channels (mono and stereo:
the decoder's order); their frames are 2048 sample frames.

Needs g++-arm-linux-gnueabihf, qemu-user, cmake. Run it when the committed
streams change or the decoder's output is meant to change, and commit the
result with that change.

Usage: tools/make_digests.py [build folder]   (default: build/digest-scalar)
       tools/make_digests.py --he-with AACDEC
The second form rewrites only the HE-AAC lines, from the given aacdec run
with --cpu plain (the scalar kernels of any target), and keeps the other
lines as committed: for when the scalar ARM build is not at hand.
"""
import argparse
import hashlib
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
VECTORS = ROOT / "tests" / "vectors"
OUTPUT = ROOT / "tests" / "digest" / "digests.txt"
# Run name -> aacdec options. "lost" flags frames as lost, so that the
# concealment paths (interpolation over one frame, repetition over two) are
# covered too; every committed stream has more than 12 frames.
RUNS = {"16": ["--bits", "16"], "24": ["--bits", "24"], "16-lost": ["--bits", "16", "--drop", "5,11-12"]}
FRAME_SAMPLES = 1024
HE_FRAME_SAMPLES = 2048
# The HE-AAC streams of the digest test (tests/digest/test_digest_he_aac.cpp).
HE_STREAMS = ["he1_mono44_24.aac", "he1_st32_20.aac", "he1_st48_48.aac", "he2_st44_32_hier.m4a"]
FRAME_DIGEST_BYTES = 4
SCALAR_FLAGS = "-mcpu=cortex-a8 -mfpu=vfpv3-d16 -mfloat-abi=hard"
CROSS_CXX = "arm-linux-gnueabihf-g++"
EMULATOR = ["qemu-arm", "-L", "/usr/arm-linux-gnueabihf"]

# For decoder channel k, its position in a WAV sample frame (FL FR FC LFE BL
# BR order), by channel count; mono and stereo are the same in both orders.
WAV_POSITION = {1: [0], 2: [0, 1], 3: [2, 0, 1], 6: [2, 0, 1, 4, 5, 3]}


def run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"make_digests: {' '.join(cmd)} failed:\n{done.stdout}{done.stderr}")


def build_scalar_aacdec(build):
    # The flags must leave out NEON, or the digests would not come from the
    # scalar kernels.
    defines = subprocess.run([CROSS_CXX, *SCALAR_FLAGS.split(), "-dM", "-E", "-x", "c++", "/dev/null"],
                             check=True, capture_output=True, text=True).stdout
    if "__ARM_NEON" in defines:
        sys.exit(f"make_digests: {SCALAR_FLAGS} still enables NEON")
    run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DAACD_BUILD_TESTS=OFF",
         f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/arm-linux-gnueabihf.cmake",
         f"-DCMAKE_C_FLAGS={SCALAR_FLAGS}", f"-DCMAKE_CXX_FLAGS={SCALAR_FLAGS}"])
    run(["cmake", "--build", str(build), "--target", "aacdec", "-j8"])
    return build / "aacdec"


def manifest_channels():
    channels = {}
    for line in (VECTORS / "manifest.txt").read_text().splitlines():
        fields = line.split()
        if fields and not line.startswith("#"):
            channels[fields[0]] = int(fields[3])
    return channels


def library_words(raw, channels, bits):
    """Raw aacdec PCM to the library's little-endian 32-bit words."""
    width = bits // 8
    position = WAV_POSITION[channels]
    samples = [int.from_bytes(raw[i:i + width], "little", signed=True) for i in range(0, len(raw), width)]
    words = []
    for t in range(0, len(samples), channels):
        words.extend(samples[t + position[k]] for k in range(channels))
    return struct.pack(f"<{len(words)}i", *words)


def digest_line(aacdec, stream, channels, name, scratch):
    out = scratch / f"{stream.stem}_{name}.raw"
    options = RUNS[name]
    bits = int(options[options.index("--bits") + 1])
    run([*EMULATOR, str(aacdec), *options, "--raw", str(stream), str(out)])
    raw = out.read_bytes()
    frame_bytes = FRAME_SAMPLES * channels * bits // 8
    if len(raw) % frame_bytes:
        sys.exit(f"make_digests: {stream.name}, run {name}: {len(raw)} bytes are not whole frames")
    words = library_words(raw, channels, bits)
    step = FRAME_SAMPLES * channels * 4
    frames = [hashlib.sha256(words[i:i + step]).hexdigest()[:2 * FRAME_DIGEST_BYTES]
              for i in range(0, len(words), step)]
    return " ".join([stream.stem, name, str(len(frames)), hashlib.sha256(words).hexdigest(), *frames])


def wav_pcm(data):
    """Channels, bits and the sample bytes of a PCM WAV file."""
    pos, channels, bits = 12, 0, 0
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        if tag == b"fmt ":
            channels = int.from_bytes(data[pos + 10:pos + 12], "little")
            bits = int.from_bytes(data[pos + 22:pos + 24], "little")
        elif tag == b"data":
            return channels, bits, data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    sys.exit("make_digests: a WAV without data")


def he_digest_line(command, stream, name, scratch):
    out = scratch / f"{stream.stem}_{name}.wav"
    run([*command, *RUNS[name], str(stream), str(out)])
    channels, bits, raw = wav_pcm(out.read_bytes())
    if channels not in (1, 2):
        sys.exit(f"make_digests: {stream.name}: {channels} channels (only mono and stereo are in decoder order)")
    width = bits // 8
    samples = [int.from_bytes(raw[i:i + width], "little", signed=True) for i in range(0, len(raw), width)]
    words = struct.pack(f"<{len(samples)}i", *samples)
    step = HE_FRAME_SAMPLES * channels * 4
    if len(words) % step:
        sys.exit(f"make_digests: {stream.name}, run {name}: not whole frames")
    frames = [hashlib.sha256(words[i:i + step]).hexdigest()[:2 * FRAME_DIGEST_BYTES]
              for i in range(0, len(words), step)]
    return " ".join([stream.stem, name, str(len(frames)), hashlib.sha256(words).hexdigest(), *frames])


def he_lines(command, scratch):
    return [he_digest_line(command, VECTORS / "he-aac" / file, name, scratch) for file in HE_STREAMS for name in RUNS]


def rewrite_he_lines(aacdec):
    he_stems = {pathlib.Path(f).stem for f in HE_STREAMS}
    kept = [line for line in OUTPUT.read_text().splitlines() if line.split(" ", 1)[0] not in he_stems]
    with tempfile.TemporaryDirectory() as tmp:
        lines = kept + he_lines([str(aacdec), "--cpu", "plain"], pathlib.Path(tmp))
    OUTPUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {OUTPUT.relative_to(ROOT)}: {len(lines) - len(kept)} HE-AAC digests, {len(kept) - 2} others kept")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", type=pathlib.Path,
                        help="build folder of the scalar 32-bit ARM aacdec (default: build/digest-scalar)")
    parser.add_argument("--he-with", metavar="AACDEC", type=pathlib.Path,
                        help="rewrite only the HE-AAC lines, from this aacdec run with --cpu plain")
    args = parser.parse_args()
    if args.he_with is not None:
        if args.build is not None:
            parser.error("--he-with takes no build folder")
        rewrite_he_lines(args.he_with.resolve())
        return
    aacdec = build_scalar_aacdec((args.build or ROOT / "build" / "digest-scalar").resolve())
    channels = manifest_channels()
    lines = ["# Output digests of tests/vectors/*.aac and HE-AAC streams, written by tools/make_digests.py: do not edit.",
             "# stream run frames sha256(all words) first-4-bytes-of-sha256(words of frame k)..."]
    with tempfile.TemporaryDirectory() as tmp:
        for stream in sorted(VECTORS.glob("*.aac")):
            if channels.get(stream.stem) not in WAV_POSITION:
                sys.exit(f"make_digests: {stream.name}: channel count not in manifest.txt or not mapped here")
            for name in RUNS:
                lines.append(digest_line(aacdec, stream, channels[stream.stem], name, pathlib.Path(tmp)))
        lines += he_lines([*EMULATOR, str(aacdec)], pathlib.Path(tmp))
    OUTPUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {OUTPUT.relative_to(ROOT)}: {len(lines) - 2} digests")


if __name__ == "__main__":
    main()
