#!/usr/bin/env python3
"""Seed corpus for fuzz_decode_frame: each ADTS test stream cut into inputs of
a few frames, in the target's layout (header byte, then 2-byte lengths and
blocks)."""
import os
import sys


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


def main():
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    n = 0
    for name in sorted(os.listdir(src)):
        if not name.endswith(".aac"):
            continue
        with open(os.path.join(src, name), "rb") as f:
            sfi, cc, blocks = adts_blocks(f.read())
        for first in range(0, len(blocks), 8):
            out = bytearray([(cc << 4) | sfi])
            for b in blocks[first:first + 4]:
                out += len(b).to_bytes(2, "big") + b
            with open(os.path.join(dst, "%s_%03d" % (name[:-4], first)), "wb") as f:
                f.write(out)
            n += 1
    print("wrote %d corpus inputs to %s" % (n, dst))


if __name__ == "__main__":
    main()
