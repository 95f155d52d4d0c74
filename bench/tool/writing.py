"""Writing benchmark: whole anitool processes beside their peers, paired in one run.

create of 1000 and 5000 PNGs of 32 x 32 and from-xcursor of 1024 distinct images beside
xcursorgen given the same PNGs; set --hotspot on every page of a 20 000-page file, and each
edit on that file and on a 64-page 255 x 255 file, beside `cp` of the file followed by `sync`
of the copy (the least a crash-safe rewrite costs); the cost per page of create and of an edit
from 200 to 20 000 pages. With --before OLD_ANITOOL the same jobs of another build are timed in
the same run (jobs it would take minutes for are left out with --skip-slow). The peak memory
(maximum resident set) of each writing command on files of 200, 2000 and 20 000 pages, of both
builds, with --memory.

usage: writing.py ANITOOL [--before OLD_ANITOOL] [--skip-slow] [--runs N] [--json OUT]
                          [--plot PNG] [--scale-only] [--memory]"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "scripts"))
from tooltest import write_rgba_png  # noqa: E402


def timed(argv, runs, setup=None):
    """Median wall time of ARGV in seconds over RUNS runs (SETUP before each, not timed)."""
    times = []
    for _ in range(runs):
        if setup:
            setup()
        started = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def peak_kib(argv):
    """The maximum resident set of ARGV's process, in KiB, as GNU time tells it: its parent is
    time, not this interpreter, whose own pages a forked child would count until it runs."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%M"] + argv, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(out.read().split()[-1])


def rate_after_list(source, target):
    """SOURCE with its rate table moved behind the frame list: a layout `repair` rewrites."""
    with open(source, "rb") as f:
        data = f.read()
    chunks, at = [], 12
    while at + 8 <= len(data):
        (size,) = struct.unpack("<I", data[at + 4:at + 8])
        chunks.append(data[at:at + 8 + size + (size & 1)])
        at += 8 + size + (size & 1)
    body = b"ACON" + b"".join([k for k in chunks if k[:4] != b"rate"] +
                              [k for k in chunks if k[:4] == b"rate"])
    with open(target, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return target


# Every edit of a file, as the benchmark runs it (FILE: the file, PNG: a small picture).
EDITS = [("set --hotspot 1,1 (every page)", ["set", "FILE", "--hotspot", "1,1"]),
         ("set --delay 50", ["set", "FILE", "--delay", "50"]),
         ("set --ping-pong (a sequence)", ["set", "FILE", "--ping-pong"]),
         ("append", ["append", "FILE", "PNG"]),
         ("insert --page 1", ["insert", "FILE", "PNG", "--page", "1"]),
         ("replace --page 1", ["replace", "FILE", "PNG", "--page", "1"]),
         ("delete --page 1", ["delete", "FILE", "--page", "1"])]


def edit_argv(tool, argv, path, png):
    return [tool] + [path if a == "FILE" else png if a == "PNG" else a for a in argv]


def cp_sync(src, dst):
    return ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "cp", src, dst]


def pngs(folder, count, side, distinct=True):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count if distinct else 1):
        path = os.path.join(folder, "f%05d.png" % i)
        colour = bytes(((i * 37) % 256, (i * 91) % 256, (i * 13) % 256, 255))
        write_rgba_png(path, side, side, colour * (side * side))
        paths.append(path)
    return paths if distinct else paths * count


def xcursorgen_config(path, images, side):
    with open(path, "w") as f:
        for image in images:
            f.write("%d 0 0 %s 50\n" % (side, image))
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("anitool")
    parser.add_argument("--before")
    parser.add_argument("--skip-slow", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--json")
    parser.add_argument("--plot", help="draw the cost per page into this PNG")
    parser.add_argument("--scale-only", action="store_true", help="only the cost per page")
    parser.add_argument("--memory", action="store_true",
                        help="only the peak memory of each writing command")
    args = parser.parse_args()
    xcursorgen = shutil.which("xcursorgen")
    work = tempfile.mkdtemp(prefix="anitool-writing-")
    rows = []
    tools = [("after", args.anitool)] + ([("before", args.before)] if args.before else [])

    def row(job, peer_name, peer_seconds, seconds_of):
        entry = {"job": job, "peer": peer_name, "peer_s": peer_seconds}
        for label, seconds in seconds_of.items():
            entry[label + "_s"] = seconds
            entry[label + "_ratio"] = seconds / peer_seconds if peer_seconds else None
        rows.append(entry)
        print("%-52s %-10s %8.3f s  " % (job, peer_name, peer_seconds) +
              "  ".join("%s %8.3f s (%5.1f x)" % (label, s, s / peer_seconds)
                        for label, s in seconds_of.items()), flush=True)

    try:
        small = pngs(os.path.join(work, "one"), 1, 32)[0]
        if args.memory:
            memory(args, tools, work, small, rows)
        elif not args.scale_only:
            frames = pngs(os.path.join(work, "frames"), 5000, 32)
            for count in (1000, 5000):
                images = frames[:count]
                peer = timed([xcursorgen, xcursorgen_config(os.path.join(work, "x.cfg"), images, 32),
                              os.path.join(work, "x.xcursor")], args.runs) if xcursorgen else None
                seconds = {}
                for label, tool in tools:
                    if label == "before" and args.skip_slow and count > 1000:
                        continue
                    seconds[label] = timed([tool, "create", "-o", os.path.join(work, "c.ani")] +
                                           images, 1 if label == "before" else args.runs)
                row("create of %d PNGs of 32x32" % count, "xcursorgen", peer or 0, seconds)

            # from-xcursor: an Xcursor file of 1024 distinct images of one size.
            cursor = os.path.join(work, "many.xcursor")
            subprocess.run([xcursorgen, xcursorgen_config(os.path.join(work, "m.cfg"),
                                                          frames[:1024], 32), cursor], check=True)
            peer = timed([xcursorgen, os.path.join(work, "m.cfg"), os.path.join(work, "y.xcursor")],
                         args.runs)
            row("from-xcursor, 1024 distinct images", "xcursorgen", peer,
                {label: timed([tool, "from-xcursor", cursor, "-o", os.path.join(work, "x.ani")],
                              args.runs) for label, tool in tools})

            # The files the edits run on, made once by the tool under test.
            big_frames = pngs(os.path.join(work, "big"), 64, 255)
            files = {}
            files["20000 pages of 32x32"] = os.path.join(work, "p20000.ani")
            subprocess.run([args.anitool, "create", "-o", files["20000 pages of 32x32"]] +
                           [small] * 20000, check=True, stdout=subprocess.DEVNULL)
            files["64 pages of 255x255"] = os.path.join(work, "p64.ani")
            subprocess.run([args.anitool, "create", "-o", files["64 pages of 255x255"]] + big_frames,
                           check=True, stdout=subprocess.DEVNULL)
            for name, path in files.items():
                copy = os.path.join(work, "edit.ani")
                peer = timed(cp_sync(path, os.path.join(work, "cp.ani")), args.runs)
                for job, argv in EDITS:
                    seconds = {}
                    for label, tool in tools:
                        slow = label == "before" and job.startswith("set --hotspot") and \
                            "20000" in name and args.skip_slow
                        if slow:
                            continue
                        seconds[label] = timed(edit_argv(tool, argv, copy, small),
                                               1 if label == "before" else args.runs,
                                               setup=lambda: shutil.copyfile(path, copy))
                    row("%s on %s (%.1f MB)" % (job, name, os.path.getsize(path) / 1e6),
                        "cp + sync", peer, seconds)

        # Cost per page, from 200 to 20 000 pages: create, and every edit of the file.
        if not args.memory:
            scale(args, work, small, rows)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    if args.plot:
        plot([r for r in rows if r["job"] == "scale"], args.plot)
    return 0


def scale(args, work, small, rows):
    print("\npages   ms per page: create  " + "  ".join(job for job, _ in EDITS), flush=True)
    for pages in (200, 1000, 2000, 5000, 20000):
        path = os.path.join(work, "scale.ani")
        copy = os.path.join(work, "scale-edit.ani")
        entry = {"job": "scale", "pages": pages,
                 "create_s": timed([args.anitool, "create", "-o", path] + [small] * pages,
                                   args.runs)}
        for job, argv in EDITS:
            entry[job] = timed(edit_argv(args.anitool, argv, copy, small), args.runs,
                               setup=lambda: shutil.copyfile(path, copy))
        rows.append(entry)
        print("%6d   %8.4f  " % (pages, 1000 * entry["create_s"] / pages) +
              "  ".join("%8.4f" % (1000 * entry[job] / pages) for job, _ in EDITS), flush=True)


def memory(args, tools, work, small, rows):
    """Peak resident memory of each writing command, both builds, on the same files."""
    print("peak memory (MiB)  " + "  ".join(label for label, _ in tools), flush=True)
    for pages in (200, 2000, 20000):
        path = os.path.join(work, "mem.ani")
        copy = os.path.join(work, "mem-edit.ani")
        subprocess.run([args.anitool, "create", "-o", path] + [small] * pages, check=True,
                       stdout=subprocess.DEVNULL)
        moved = rate_after_list(path, os.path.join(work, "mem-moved.ani"))
        jobs = [("create", None, ["create", "-o", "FILE"] + ["PNG"] * pages)] + \
            [(job, path, argv) for job, argv in EDITS] + [("repair", moved, ["repair", "FILE"])]
        for job, source, argv in jobs:
            entry = {"job": "memory", "pages": pages, "command": job}
            for label, tool in tools:
                if source:
                    shutil.copyfile(source, copy)
                entry[label + "_kib"] = peak_kib(edit_argv(tool, argv, copy, small))
            rows.append(entry)
            print("%6d pages  %-32s " % (pages, job) +
                  "  ".join("%s %7.1f" % (label, entry[label + "_kib"] / 1024)
                            for label, _ in tools), flush=True)


def plot(scale, path):
    """Milliseconds per page against the page count, both axes logarithmic: flat is linear."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no matplotlib: no plot")
        return
    pages = [r["pages"] for r in scale]
    fig, ax = plt.subplots(figsize=(7, 4.6))
    ax.plot(pages, [1000 * r["create_s"] / r["pages"] for r in scale], "o-", label="create")
    for job, _ in EDITS:
        ax.plot(pages, [1000 * r[job] / r["pages"] for r in scale], ".-", label=job)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("pages")
    ax.set_ylabel("ms per page")
    ax.set_title("Writing: cost per page")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize="small", ncol=2)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print("wrote", path)


if __name__ == "__main__":
    sys.exit(main())
