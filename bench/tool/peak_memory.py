#!/usr/bin/python3
"""Peak memory of every anitool command on hostile files and on the largest real cursor.

Each command runs as a whole process under GNU time, which gives its peak resident memory
(ru_maxrss), under a 4 GiB address-space limit. Edits run on a fresh copy each time. Writes OUT/peak-memory.json and
OUT/peak-memory.md (the table docs/robustness.md carries).
usage: peak_memory.py ANITOOL OUT [--corpus DIR]"""
import argparse
import json
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# The address space each command may take; a run that needs more fails at it.
LIMIT_BYTES = 4 << 30


def chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)


def anih(frames, steps, jiffies=6, flags=1):
    return struct.pack("<9I", 36, frames, steps, 0, 0, 0, 1, jiffies, flags)


def riff(body):
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"ACON" + body


def bitmap_resource(side, bits, xhot=0, yhot=0):
    """A cursor resource of one classic bitmap of SIDE x SIDE at BITS (1, 4 or 8), a stripe
    pattern over its palette."""
    colours = 1 << bits
    stride = ((side * bits + 31) // 32) * 4
    mask_stride = ((side + 31) // 32) * 4
    palette = b"".join(struct.pack("<4B", (37 * i) & 255, (91 * i) & 255, (17 * i) & 255, 0)
                       for i in range(colours))
    rows = bytearray()
    for y in range(side):
        row = bytearray(stride)
        for x in range(side):
            index = (x // 4 + y // 4) % colours
            bit = x * bits
            row[bit // 8] |= index << (8 - bits - bit % 8)
        rows += row
    mask = bytes(mask_stride * side)
    image = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, 0, 0)
    image += palette + bytes(rows) + mask
    entry = struct.pack("<BBBBHHII", side & 255, side & 255, 0, 0, xhot, yhot, len(image), 22)
    return struct.pack("<HHH", 0, 2, 1) + entry + image


def ani(resources, jiffies=6, seq=None):
    body = chunk(b"anih", anih(len(resources), len(seq) if seq else len(resources), jiffies))
    if seq:
        body += chunk(b"seq ", struct.pack("<%dI" % len(seq), *seq))
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", r) for r in resources))
    return riff(body)


def png_bytes(side, seed=0, flat=False):
    """An RGBA PNG of SIDE x SIDE with soft alpha: one colour, or a pattern that SEED varies."""
    if flat:
        raw = (b"\0" + bytes((200, 40, 90, 160)) * side) * side
    else:
        raw = b"".join(b"\0" + b"".join(bytes(((x * 7 + seed) & 255, (y * 5 + seed * 3) & 255,
                                               (x * y + seed) & 255, (x + y) & 255))
                                        for x in range(side)) for y in range(side))

    def pchunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + pchunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + pchunk(b"IDAT", zlib.compress(raw, 9)) + pchunk(b"IEND", b""))


def png_resource(side, **kwargs):
    """A cursor resource of one PNG-compressed image."""
    image = png_bytes(side, **kwargs)
    entry = struct.pack("<BBBBHHII", side & 255, side & 255, 0, 0, 0, 0, len(image), 22)
    return struct.pack("<HHH", 0, 2, 1) + entry + image


def peak(cmd, cwd):
    """(exit code, peak resident KiB) of one run of CMD. GNU time starts it, so that the figure
    is the command's own: a child forked from this interpreter would start at its size."""
    report = os.path.join(cwd, ".peak")

    def cap():
        # A command that would run away must not take the machine with it.
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT_BYTES, LIMIT_BYTES))

    code = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report] + cmd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, cwd=cwd, preexec_fn=cap).returncode
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.unlink(report)
    return code, kib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("anitool")
    parser.add_argument("out")
    parser.add_argument("--corpus")
    args = parser.parse_args()
    corpus = os.path.abspath(args.corpus) if args.corpus else None
    tool = os.path.abspath(args.anitool)
    work = tempfile.mkdtemp(prefix="peak-memory-")
    try:
        files = []
        # nFrames = nSteps = 0x7FFFFFFF and no tables, no frames: 56 bytes.
        counts = os.path.join(work, "counts.ani")
        with open(counts, "wb") as f:
            f.write(riff(chunk(b"anih", anih(0x7FFFFFFF, 0x7FFFFFFF))))
        files.append(("56 bytes claiming 2^31 - 1 pages and steps", counts))
        # One 256 x 256 page shown by 4000 steps.
        steps = os.path.join(work, "steps.ani")
        with open(steps, "wb") as f:
            f.write(ani([bitmap_resource(256, 4)], seq=[0] * 4000))
        files.append(("one 256² page, 4000 steps (%d KB)" % (os.path.getsize(steps) // 1000),
                      steps))
        # One small page, previewed at the largest scale.
        small = os.path.join(work, "small.ani")
        with open(small, "wb") as f:
            f.write(ani([bitmap_resource(32, 1)]))
        files.append(("one 32² page (%d bytes), previews at --scale 16" %
                      os.path.getsize(small), small))
        # One flat 256 x 256 PNG page: a few hundred bytes that unfold to 4096 x 4096 at --scale 16.
        flat = os.path.join(work, "flat.ani")
        with open(flat, "wb") as f:
            f.write(ani([png_resource(256, flat=True)]))
        files.append(("one flat 256² PNG page (%d bytes), previews at --scale 16" %
                      os.path.getsize(flat), flat))
        # Many 256 x 256 PNG pages of varied pixels.
        many = os.path.join(work, "many.ani")
        with open(many, "wb") as f:
            f.write(ani([png_resource(256, seed=k) for k in range(24)]))
        files.append(("24 256² PNG pages (%d KB)" % (os.path.getsize(many) // 1000), many))
        if corpus and os.path.isdir(corpus):
            real = [os.path.join(corpus, n) for n in os.listdir(corpus)
                    if n.lower().endswith(".ani")]
            if real:
                largest = max(real, key=os.path.getsize)
                files.append(("largest real cursor, %s (%.1f MB)" %
                              (os.path.basename(largest), os.path.getsize(largest) / 1e6),
                              largest))
        frame = os.path.join(work, "frame.png")
        with open(frame, "wb") as f:
            f.write(png_bytes(64))

        rows = []
        for label, path in files:
            scale = ["--scale", "16"] if path in (small, flat) else []
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            xcursor = os.path.join(out, "x.xcursor")
            subprocess.run([tool, "to-xcursor", path, "-o", xcursor], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            copy = os.path.join(out, "copy.ani")
            commands = [
                ("info", [tool, "info", path]),
                ("info --json", [tool, "info", path, "--json"]),
                ("check", [tool, "check", path]),
                ("extract --all", [tool, "extract", path, "--all", "-o",
                                   os.path.join(out, "pages")]),
                ("preview webp", [tool, "preview", path, "-o", os.path.join(out, "p.webp")] +
                 scale),
                ("preview gif", [tool, "preview", path, "-o", os.path.join(out, "p.gif")] +
                 scale),
                ("preview sheet", [tool, "preview", path, "-o", os.path.join(out, "p.png"),
                                   "--sheet"] + scale),
                ("preview html", [tool, "preview", path, "-o", os.path.join(out, "p.html")] +
                 scale),
                ("to-xcursor", [tool, "to-xcursor", path, "-o", os.path.join(out, "y.xcursor")]),
                ("from-xcursor", [tool, "from-xcursor", xcursor, "-o",
                                  os.path.join(out, "back.ani")]),
                ("append", [tool, "append", copy, frame]),
                ("set --delay", [tool, "set", copy, "--delay", "50"]),
                ("delete", [tool, "delete", copy, "--page", "1"]),
            ]
            for name, cmd in commands:
                shutil.copyfile(path, copy)
                code, kib = peak(cmd, out)
                rows.append({"file": label, "command": name, "exit": code,
                             "peak_mib": round(kib / 1024, 1)})
            pack = os.path.join(out, "pack")
            os.makedirs(pack)
            shutil.copyfile(path, os.path.join(pack, "busy.ani"))
            code, kib = peak([tool, "theme", pack, "-o", os.path.join(out, "theme")], out)
            rows.append({"file": label, "command": "theme", "exit": code,
                         "peak_mib": round(kib / 1024, 1)})
        code, kib = peak([tool, "create", "-o", os.path.join(work, "made.ani")] + [frame] * 1000,
                         work)
        rows.append({"file": "1000 PNGs of 64²", "command": "create", "exit": code,
                     "peak_mib": round(kib / 1024, 1)})

        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "peak-memory.json"), "w") as f:
            json.dump(rows, f, indent=2)
        # One row per file, one column per command: peak MiB, with the exit status when not 0.
        names = []
        for row in rows:
            if row["command"] not in names:
                names.append(row["command"])
        lines = ["| file | " + " | ".join(names) + " |", "|---|" + "---:|" * len(names)]
        for label in dict.fromkeys(row["file"] for row in rows):
            cells = {row["command"]: row for row in rows if row["file"] == label}
            out_cells = []
            for name in names:
                row = cells.get(name)
                if row is None:
                    out_cells.append("")
                else:
                    out_cells.append("%.1f" % row["peak_mib"] +
                                     (" (%d)" % row["exit"] if row["exit"] else ""))
            lines.append("| %s | %s |" % (label, " | ".join(out_cells)))
        table = "\n".join(lines)
        with open(os.path.join(args.out, "peak-memory.md"), "w") as f:
            f.write(table + "\n")
        print(table)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
