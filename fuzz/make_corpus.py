#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Seed corpora for the fuzzers, cut from the committed ADTS test streams.

    make_corpus.py VECTORS_DIR OUT_DIR

OUT_DIR/frame: inputs of fuzz_decode_frame (see its layout): a few blocks of
each stream in ADTS-style header mode, in SBR mode, in program-config mode
with a configuration that matches the stream, at both output widths, and
blocks of streams of different layouts one after the other.
OUT_DIR/host: inputs of fuzz_host: two options bytes and the first frames of
each stream, ADIF files built from the same blocks, the CRC-protected
streams with the CRC check on, the small MP4 files, and the first packets
of the transport streams and LOAS files; read from memory, a file and a pipe.
"""
import os
import sys

BLOCKS_PER_SEED = 4
SEED_STRIDE = 16
MAX_MP4_SEED_BYTES = 16384
CONTAINER_SEED_PACKETS = 40
CONTAINER_SEED_BYTES = 4096

# Mode byte of fuzz_decode_frame.
MODE_SBR = 0x01
MODE_PROGRAM = 0x02
# Bits of the block word.
WORD_LOST = 0x8000
WORD_NEW_STREAM_BYTE = 0x4000
# Options byte of fuzz_host.
HOST_24BIT = 0x01
HOST_RAW = 0x02
HOST_PIPE = 0x04
HOST_LOSS = 0x18
HOST_DOWNMIX = 0x80
# Second options byte of fuzz_host.
HOST_CRC_CHECK = 0x01
HOST_SOURCE_FILE = 0x02
HOST_SOURCE_PIPE = 0x04


def adts_blocks(data):
    """(sampling index, channel config, [raw blocks]) of single-block ADTS frames."""
    pos, blocks, sfi, cc = 0, [], 0, 0
    while pos + 7 <= len(data) and data[pos] == 0xFF and (data[pos + 1] & 0xF6) == 0xF0:
        protection_absent = data[pos + 1] & 1
        sfi = (data[pos + 2] >> 2) & 0x0F
        cc = ((data[pos + 2] & 1) << 2) | (data[pos + 3] >> 6)
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        if length < 7 or pos + length > len(data):
            break
        start = pos + 7 + (0 if protection_absent else 2)
        blocks.append(data[start:pos + length])
        pos += length
    return sfi, cc, blocks


def adts_frames(data, count):
    """The bytes of the first `count` ADTS frames."""
    pos = 0
    for _ in range(count):
        if pos + 7 > len(data):
            break
        pos += ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
    return data[:pos]


# The elements ffmpeg writes for each channel configuration, as lists of
# (is_cpe, tag) for front, side, back and lfe.
LAYOUTS = {
    1: ([(0, 0)], [], [], []),
    2: ([(1, 0)], [], [], []),
    3: ([(0, 0), (1, 0)], [], [], []),
    6: ([(0, 0), (1, 0)], [], [(1, 1)], [(0, 0)]),
}


def program_record(sfi, cc, tag=0):
    """A program configuration of fuzz_decode_frame for a channel configuration."""
    front, side, back, lfe = LAYOUTS.get(cc, LAYOUTS[2])
    out = bytearray([(sfi << 4) | tag,
                     len(front) | (len(side) << 3) | (len(back) << 5),
                     len(lfe)])
    for elements in (front, side, back, lfe):
        out += bytes((is_cpe << 4) | t for is_cpe, t in elements)
    return out


def block_word(block, flags=0):
    return (len(block) | flags).to_bytes(2, "big")


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def bytes(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def adif_file(sfi, cc, blocks):
    """An ADIF header with the program configuration of `cc`, then the blocks."""
    front, side, back, lfe = LAYOUTS[cc]
    w = BitWriter()
    for c in b"ADIF":
        w.put(c, 8)
    w.put(0, 1)          # no copyright id
    w.put(0, 1)          # original_copy
    w.put(0, 1)          # home
    w.put(1, 1)          # variable rate: no buffer fullness
    w.put(128000, 23)
    w.put(0, 4)          # one program configuration
    w.put(0, 4)          # element_instance_tag
    w.put(1, 2)          # Low Complexity
    w.put(sfi, 4)
    w.put(len(front), 4)
    w.put(len(side), 4)
    w.put(len(back), 4)
    w.put(len(lfe), 2)
    w.put(0, 3)          # assoc data
    w.put(0, 4)          # valid cc
    w.put(0, 3)          # no mixdowns
    for elements, with_flag in ((front, True), (side, True), (back, True), (lfe, False)):
        for is_cpe, tag in elements:
            if with_flag:
                w.put(is_cpe, 1)
            w.put(tag, 4)
    w.align()
    w.put(0, 8)          # no comment
    return w.bytes() + b"".join(blocks)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    frame_dir, host_dir = os.path.join(dst, "frame"), os.path.join(dst, "host")
    os.makedirs(frame_dir, exist_ok=True)
    os.makedirs(host_dir, exist_ok=True)
    n = 0
    streams = []
    for name in sorted(os.listdir(src)):
        if not name.endswith(".aac"):
            continue
        with open(os.path.join(src, name), "rb") as f:
            data = f.read()
        sfi, cc, blocks = adts_blocks(data)
        base = name[:-4]
        streams.append((base, sfi, cc, blocks))
        for first in range(0, len(blocks), SEED_STRIDE):
            part = blocks[first:first + BLOCKS_PER_SEED]
            body = b"".join(block_word(b, WORD_LOST if i == 2 and first else 0) + b for i, b in enumerate(part))
            stream_byte = (cc << 4) | sfi | (0x80 if first % (2 * SEED_STRIDE) else 0)
            write(os.path.join(frame_dir, "%s_%03d" % (base, first)), bytes([stream_byte, 0]) + body)
            write(os.path.join(frame_dir, "%s_%03d_sbr" % (base, first)), bytes([stream_byte, MODE_SBR]) + body)
            n += 2
            if cc in LAYOUTS:
                record = program_record(sfi, cc)
                write(os.path.join(frame_dir, "%s_%03d_pc" % (base, first)),
                      bytes([stream_byte, MODE_PROGRAM]) + record + body)
                n += 1
        options = [(0, 0), (HOST_24BIT | HOST_PIPE, HOST_SOURCE_FILE), (HOST_RAW | HOST_LOSS, HOST_SOURCE_PIPE),
                   (HOST_DOWNMIX, HOST_CRC_CHECK)]
        for i, o in enumerate(options):
            write(os.path.join(host_dir, "%s_%d" % (base, i)), bytes(o) + adts_frames(data, 6 + 2 * i))
            n += 1
        if cc in LAYOUTS:
            write(os.path.join(host_dir, "%s_adif" % base), bytes([0, HOST_SOURCE_PIPE]) + adif_file(sfi, cc, blocks[:6]))
            n += 1

    # MP4 files are read whole; the small ones make seeds of the MP4 reader
    # (plain, and fragmented in fmp4/; the option byte 0x40 also asks --info
    # for the second audio track).
    mp4s = [(name, os.path.join(src, name)) for name in sorted(os.listdir(src)) if name.endswith(".m4a")]
    fmp4 = os.path.join(src, "fmp4")
    if os.path.isdir(fmp4):
        mp4s += [("fmp4_" + name, os.path.join(fmp4, name)) for name in sorted(os.listdir(fmp4)) if name.endswith(".mp4")]
    for name, path in mp4s:
        if os.path.getsize(path) <= MAX_MP4_SEED_BYTES:
            with open(path, "rb") as f:
                write(os.path.join(host_dir, name[:-4]),
                      bytes([0x40 if "two_tracks" in name else 0, HOST_SOURCE_FILE]) + f.read())
            n += 1

    # The CRC-protected streams (one and three blocks per frame), checked,
    # from each kind of input.
    crc = os.path.join(src, "crc")
    for name in sorted(os.listdir(crc)) if os.path.isdir(crc) else []:
        with open(os.path.join(crc, name), "rb") as f:
            data = f.read(CONTAINER_SEED_BYTES)
        for i, source in enumerate([0, HOST_SOURCE_FILE, HOST_SOURCE_PIPE]):
            write(os.path.join(host_dir, "crc_%s_%d" % (name.replace(".", "_"), i)), bytes([0, HOST_CRC_CHECK | source]) + data)
            n += 1

    # Transport streams and LOAS files: their first packets or frames (the
    # tables and a few PES packets), plain and read as from a pipe.
    containers = os.path.join(src, "containers")
    for name in sorted(os.listdir(containers)) if os.path.isdir(containers) else []:
        with open(os.path.join(containers, name), "rb") as f:
            data = f.read()
        packet = 192 if name.endswith(".m2ts") else 188
        cut = data[:CONTAINER_SEED_BYTES] if name.endswith(".latm") else data[:packet * CONTAINER_SEED_PACKETS]
        for i, o in enumerate([(0, 0), (HOST_PIPE | HOST_LOSS, HOST_SOURCE_PIPE)]):
            write(os.path.join(host_dir, "%s_%d" % (name.replace(".", "_"), i)), bytes(o) + cut)
            n += 1

    # Layout changes: two blocks of each of three streams of different
    # layouts, the stream byte changed before each part.
    by_layout = {}
    for base, sfi, cc, blocks in streams:
        by_layout.setdefault(cc, (base, sfi, cc, blocks))
    parts = [by_layout[c] for c in (2, 1, 6, 2) if c in by_layout]
    body = bytearray()
    for base, sfi, cc, blocks in parts:
        for i, b in enumerate(blocks[1:3]):
            if i == 0:
                body += block_word(b, WORD_NEW_STREAM_BYTE) + bytes([(cc << 4) | sfi]) + b
            else:
                body += block_word(b) + b
    if parts:
        write(os.path.join(frame_dir, "layout_changes"), bytes([(parts[0][2] << 4) | parts[0][1], 0]) + body)
        n += 1
    print("wrote %d corpus inputs to %s" % (n, dst))


if __name__ == "__main__":
    main()
