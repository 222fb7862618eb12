#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Prepares the inputs of one aacdec command-line test in its own folder.

  fixture.py concat OUT IN...          OUT = the inputs one after another
  fixture.py corrupt OUT IN AT COUNT   OUT = IN with COUNT bytes from AT inverted
  fixture.py insert OUT IN AT COUNT    OUT = IN with COUNT bytes of 0x5A inserted at AT
  fixture.py alternate OUT A B N      OUT = N pieces of two ADTS frames, from A and B in turn
  fixture.py adif OUT IN               OUT = ADIF of the blocks of IN (stereo ADTS, one block a frame)
  fixture.py link sym|hard LINK TARGET
  fixture.py text FILE TEXT            FILE holds TEXT
"""
import os
import sys


def read(name):
    with open(name, "rb") as f:
        return f.read()


def write(name, data):
    os.makedirs(os.path.dirname(os.path.abspath(name)), exist_ok=True)
    with open(name, "wb") as f:
        f.write(data)


def adts_frames(data):
    """The frames of an ADTS stream without junk, each with its header."""
    frames, at = [], 0
    while at + 7 <= len(data):
        assert data[at] == 0xFF and data[at + 1] & 0xF6 == 0xF0, "no ADTS frame at byte %d" % at
        length = (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
        frames.append(data[at:at + length])
        at += length
    return frames


def alternate(a, b, pieces):
    """Two frames of a, two of b, ...: a format change every two frames."""
    sources = [adts_frames(a), adts_frames(b)]
    out = []
    for k in range(pieces):
        frames = sources[k % 2]
        start = (k // 2 * 2) % (len(frames) - 1)
        out += frames[start:start + 2]
    return b"".join(out)


def adif(adts):
    """Variable rate, one program config with one front channel pair."""
    frames = adts_frames(adts)
    bits = []

    def put(value, n):
        bits.extend((value >> i) & 1 for i in range(n - 1, -1, -1))

    for c in b"ADIF":
        put(c, 8)
    put(0, 3)                                   # no copyright id, copy, not home
    put(1, 1), put(128000, 23)                  # variable rate, bitrate
    put(0, 4), put(0, 4), put(1, 2)             # one program config: tag, LC
    put((frames[0][2] >> 2) & 15, 4)            # sampling frequency index
    put(1, 4), put(0, 4 + 4 + 2 + 3 + 4)        # one front element
    put(0, 3)                                   # no mixdowns
    put(1, 1), put(0, 4)                        # front: channel pair 0
    bits.extend([0] * (-len(bits) % 8))
    put(0, 8)                                   # no comment
    header = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return header + b"".join(f[7 if f[1] & 1 else 9:] for f in frames)


def main(args):
    op = args[0]
    if op == "concat":
        write(args[1], b"".join(read(n) for n in args[2:]))
    elif op == "corrupt":
        data = bytearray(read(args[2]))
        at, count = int(args[3]), int(args[4])
        for i in range(at, at + count):
            data[i] ^= 0xFF
        write(args[1], bytes(data))
    elif op == "insert":
        data = read(args[2])
        at, count = int(args[3]), int(args[4])
        write(args[1], data[:at] + b"\x5a" * count + data[at:])
    elif op == "alternate":
        write(args[1], alternate(read(args[2]), read(args[3]), int(args[4])))
    elif op == "adif":
        write(args[1], adif(read(args[2])))
    elif op == "link":
        if os.path.lexists(args[2]):
            os.remove(args[2])
        (os.symlink if args[1] == "sym" else os.link)(args[3], args[2])
    elif op == "text":
        write(args[1], args[2].encode())
    else:
        sys.exit("unknown operation " + op)


if __name__ == "__main__":
    main(sys.argv[1:])
