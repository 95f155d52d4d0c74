#!/usr/bin/env python3
"""Writes the ANI files of the tool benchmark: N pages of one size and depth, a rate table and
no seq table, the layout anitool itself writes. Usage: make_files.py DIR [PAGES:SIDE:BITS ...]"""
import os
import random
import struct
import sys

DEFAULT = ["1:255:24", "64:255:24", "200:32:4", "2000:32:4", "20000:32:4"]


def stride(width, bits):
    return ((width * bits + 31) // 32) * 4


def frame(side, bits, seed):
    rnd = random.Random(seed)
    colours = 1 << bits if bits <= 8 else 0
    palette = b"".join(struct.pack("<BBBB", rnd.randrange(256), rnd.randrange(256),
                                   rnd.randrange(256), 0) for _ in range(colours))
    # Runs of equal pixels, as drawn cursors have, so that PNG sizes mean something.
    rows = bytearray()
    row_bytes = stride(side, bits)
    for y in range(side):
        row = bytearray(row_bytes)
        used = (side * bits + 7) // 8
        value = rnd.randrange(256)
        for x in range(used):
            if rnd.random() < 0.15:
                value = rnd.randrange(256)
            row[x] = value
        rows += row
    mask = bytearray()
    mask_stride = stride(side, 1)
    for y in range(side):
        mask += bytes([0xFF if (y * 7 + x) % 5 == 0 else 0 for x in range(mask_stride)])
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0,
                         len(rows) + len(mask), 0, 0, 0, 0)
    image = header + palette + bytes(rows) + bytes(mask)
    resource = struct.pack("<HHH", 0, 2, 1) + struct.pack(
        "<BBBBHHII", side & 0xFF, side & 0xFF, colours & 0xFF, 0, 0, 0, len(image), 22) + image
    return resource


def build(pages, side, bits):
    frames = [frame(side, bits, i % 8) for i in range(min(pages, 8))]
    anih = struct.pack("<IIIIIIIII", 36, pages, pages, 0, 0, 0, 0, 6, 1)
    rate = struct.pack("<%dI" % pages, *[6] * pages)
    body = bytearray()
    for i in range(pages):
        res = frames[i % len(frames)]
        body += b"icon" + struct.pack("<I", len(res)) + res
    fram = b"LIST" + struct.pack("<I", 4 + len(body)) + b"fram" + bytes(body)
    chunks = (b"anih" + struct.pack("<I", 36) + anih + b"rate" + struct.pack("<I", len(rate)) +
              rate + fram)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"ACON" + chunks


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for shape in sys.argv[2:] or DEFAULT:
        pages, side, bits = (int(v) for v in shape.split(":"))
        path = os.path.join(out, "%dp_%dx%dx%d.ani" % (pages, side, side, bits))
        if not os.path.exists(path):
            with open(path + ".tmp", "wb") as f:
                f.write(build(pages, side, bits))
            os.replace(path + ".tmp", path)
        print(path)


if __name__ == "__main__":
    main()
