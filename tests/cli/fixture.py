#!/usr/bin/env python3
"""Prepares the inputs of one aacdec command-line test in its own folder.

  fixture.py concat OUT IN...          OUT = the inputs one after another
  fixture.py corrupt OUT IN AT COUNT   OUT = IN with COUNT bytes from AT inverted
  fixture.py insert OUT IN AT COUNT    OUT = IN with COUNT bytes of 0x5A inserted at AT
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
