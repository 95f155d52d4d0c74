#!/usr/bin/python3
"""The Pillow loop beside `anitool extract --all`: every icon chunk of FILE, walked as the codec
walks the frame list, opened with Pillow's ICO reader (idType set to 1 so that it applies the
mask), converted to RGBA and saved as OUTDIR/page-N.png with Pillow's defaults.
usage: pillow_loop.py FILE OUTDIR"""
import io
import os
import struct
import sys

from PIL import Image


def payloads(data):
    at = 12
    if data[at:at + 4] == b"LIST":
        at += 8 + struct.unpack_from("<I", data, at + 4)[0]
    at += 44
    for optional in (b"rate", b"seq "):
        if data[at:at + 4] == optional:
            at += 8 + struct.unpack_from("<I", data, at + 4)[0]
    at += 12
    while at + 8 <= len(data) and data[at:at + 4] == b"icon":
        size = struct.unpack_from("<I", data, at + 4)[0]
        yield data[at + 8:at + 8 + size]
        at += 8 + size


def main():
    data = open(sys.argv[1], "rb").read()
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for n, payload in enumerate(payloads(data), 1):
        icon = bytearray(payload)
        icon[2:4] = struct.pack("<H", 1)
        bits = struct.unpack_from("<H", icon, 22 + 14)[0]
        icon[10:14] = struct.pack("<HH", 1, bits)
        with Image.open(io.BytesIO(bytes(icon))) as im:
            im.convert("RGBA").save(os.path.join(out, "page-%d.png" % n))


if __name__ == "__main__":
    main()
