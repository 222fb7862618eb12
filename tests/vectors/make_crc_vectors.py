#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Makes the CRC-protected ADTS streams of tests/vectors/crc/ from a committed
ADTS stream of tests/vectors (one raw_data_block per frame, no CRC words).

ffmpeg's ADTS muxer writes neither CRC words nor frames of several blocks,
so this script rewrites the frames. The CRC is computed here bit by bit from
its definition, independently of aacdec's table-driven code:

  generator x^16 + x^15 + x^2 + 1, register preset to all ones, bits shifted
  in most significant first, no final inversion (its check value, the CRC of
  the ASCII bytes "123456789", is 0xAEE7, asserted below).

Regions, as aacdec reads them (host/input/adts_crc.cpp says why):
  one block per frame:   header (7 bytes), CRC word, block; the word covers
                         header and block;
  several blocks:        header, raw_data_block_position[1..n-1], CRC word
                         over header and positions, then each block followed
                         by a CRC word over that block.

Usage: make_crc_vectors.py [--check] [vectors folder]   (default: this script's folder)
Writes NAME.crc1.aac (one block per frame) and NAME.crc3.aac (three blocks
per frame; a last frame with fewer blocks has as many as are left) into
crc/ beside the source, then reads them back and checks every CRC word and
that the blocks are the source's, byte for byte. With --check it writes
nothing and fails unless the committed files are what it would write (a
test runs that).
"""
import argparse
import os
import sys

SOURCES = ["b_speech_stereo_32k"]
HEADER = 7
GENERATOR = 0x8005  # x^16 + x^15 + x^2 + 1 without the x^16 term


def crc16(data, reg=0xFFFF):
    """Polynomial division of the message bits (MSB first) by the generator."""
    for byte in data:
        for i in range(7, -1, -1):
            bit = (byte >> i) & 1
            top = (reg >> 15) & 1
            reg = (reg << 1) & 0xFFFF
            if top ^ bit:
                reg ^= GENERATOR
    return reg


def word(v):
    return bytes([v >> 8, v & 0xFF])


def frames(data):
    """Header and raw_data_block of each frame of an unprotected one-block stream."""
    i = 0
    while i < len(data):
        assert data[i] == 0xFF and data[i + 1] & 0xF6 == 0xF0, "lost ADTS sync"
        assert data[i + 1] & 1, "the source already carries CRC words"
        assert data[i + 6] & 3 == 0, "the source has frames of several blocks"
        length = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        yield data[i:i + HEADER], data[i + HEADER:i + length]
        i += length
    assert i == len(data), "trailing bytes"


def header_for(template, length, blocks):
    """The template header with protection_absent 0, frame length and block count."""
    h = bytearray(template)
    h[1] &= 0xFE
    h[3] = (h[3] & 0xFC) | (length >> 11)
    h[4] = (length >> 3) & 0xFF
    h[5] = (h[5] & 0x1F) | ((length & 7) << 5)
    h[6] = (h[6] & 0xFC) | (blocks - 1)
    return bytes(h)


def protected_frame(template, blocks):
    if len(blocks) == 1:
        length = HEADER + 2 + len(blocks[0])
        h = header_for(template, length, 1)
        return h + word(crc16(blocks[0], crc16(h))) + blocks[0]
    positions, pos = b"", 0
    for b in blocks[:-1]:
        pos += len(b) + 2
        positions += word(pos)
    length = HEADER + len(positions) + 2 + sum(len(b) + 2 for b in blocks)
    h = header_for(template, length, len(blocks)) + positions
    return h + word(crc16(h)) + b"".join(b + word(crc16(b)) for b in blocks)


def protect(data, per_frame):
    parts = list(frames(data))
    out = b""
    for k in range(0, len(parts), per_frame):
        group = parts[k:k + per_frame]
        out += protected_frame(group[0][0], [b for _, b in group])
    return out


def read_back(data):
    """The blocks of a protected stream, with every CRC word checked."""
    i, blocks = 0, []
    while i < len(data):
        assert data[i + 1] & 1 == 0, "no CRC words"
        length = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        n = (data[i + 6] & 3) + 1
        f = data[i:i + length]
        if n == 1:
            assert crc16(f[HEADER + 2:], crc16(f[:HEADER])) == int.from_bytes(f[HEADER:HEADER + 2], "big")
            blocks.append(f[HEADER + 2:])
        else:
            table = HEADER + 2 * (n - 1)
            assert crc16(f[:table]) == int.from_bytes(f[table:table + 2], "big")
            first = table + 2
            starts = [first] + [first + int.from_bytes(f[HEADER + 2 * k:HEADER + 2 * k + 2], "big")
                                for k in range(n - 1)] + [length]
            for k in range(n):
                b = f[starts[k]:starts[k + 1] - 2]
                assert crc16(b) == int.from_bytes(f[starts[k + 1] - 2:starts[k + 1]], "big")
                blocks.append(b)
        i += length
    assert i == len(data)
    return blocks


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 if a committed stream differs")
    parser.add_argument("folder", nargs="?", default=os.path.dirname(os.path.abspath(__file__)),
                        help="the vectors folder (default: this script's)")
    args = parser.parse_args()
    assert crc16(b"123456789") == 0xAEE7, "CRC-16 check value"
    check, here = args.check, args.folder
    if not check:
        os.makedirs(os.path.join(here, "crc"), exist_ok=True)
    for name in SOURCES:
        with open(os.path.join(here, name + ".aac"), "rb") as f:
            data = f.read()
        source_blocks = [b for _, b in frames(data)]
        for per_frame in (1, 3):
            out = protect(data, per_frame)
            assert read_back(out) == source_blocks
            path = os.path.join(here, "crc", f"{name}.crc{per_frame}.aac")
            if check:
                with open(path, "rb") as f:
                    if f.read() != out:
                        sys.exit(f"{path} differs from what make_crc_vectors.py writes")
            else:
                with open(path, "wb") as f:
                    f.write(out)
            print(f"{path}: {len(source_blocks)} blocks, {len(out)} bytes")


if __name__ == "__main__":
    main()
