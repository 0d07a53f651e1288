#!/usr/bin/env python3
"""Writes a Windows .ico holding the given PNG images as they are (Windows Vista and later read
PNG entries). Usage: make_ico.py OUT.ico IMAGE.png..."""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("make_ico: not a PNG image")
    return struct.unpack(">II", data[16:24])


def main():
    out, paths = sys.argv[1], sys.argv[2:]
    images = [open(p, "rb").read() for p in paths]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for data in images:
        w, h = png_size(data)
        # 256 is written as 0 in the one-byte width and height fields.
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(images))


main()
