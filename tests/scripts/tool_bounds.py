"""anitool against files that claim far more than they hold, and inputs that are not files:

- `info` on step counts of 2^31 without tables, and on a seq table of many steps, under a
  memory limit: the lists are bounded by what the file holds, and a refused file gets no record;
- `to-xcursor` and `theme` on a small file of many steps: one image chunk per page, size and
  delay, named by every step's entry, and the limits of the table and the file size;
- `from-xcursor` on files whose entries share chunks: read once, one page, bounded by the file;
- FIFOs given as an ANI, PNG, .cur or Xcursor input: refused at once as not a regular file.

Each run's peak memory (its own, from wait4) is printed, never asserted.

usage: tool_bounds.py ANITOOL   (ANI_XCURSOR_DUMP names libXcursor's loader)"""

import json
import os
import resource
import struct
import subprocess
import sys
import tempfile
import threading

from tooltest import (SKIP, Checker, file_bytes, need_tool, sanitized, scratch_dir,
                      xcursor_dump)
from tool_xcursor import IMAGE_TYPE, image, write, xcursor_bytes

# The address space each run may take. The old step list of a file claiming 2^31 steps ended in
# std::bad_alloc well under it; nothing bounded needs a tenth of it.
LIMIT_MB = 1024
INT_MAX = 0x7FFFFFFF
FIGURES = []


class Run:
    def __init__(self, args, code, out, err, peak_kb, timed_out):
        self.args, self.code, self.out, self.err = args, code, out, err
        self.peak_kb, self.timed_out = peak_kb, timed_out

    def __repr__(self):
        return "anitool %s -> %d%s\nstdout: %s\nstderr: %s" % (
            " ".join(self.args), self.code, " (timed out)" if self.timed_out else "",
            self.out[:300].strip(), self.err[:300].strip())


def run(tool, label, *args, limit_mb=LIMIT_MB, timeout=60):
    """anitool ARGS under an address-space limit, killed after TIMEOUT seconds; its own peak
    resident size is kept in FIGURES under LABEL."""
    args = [str(a) for a in args]

    def limit():
        if limit_mb and not tool.sanitized:
            resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([tool.path] + args, stdout=out, stderr=err, preexec_fn=limit)
        killed = []
        timer = threading.Timer(timeout, lambda: (killed.append(1), proc.kill()))
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        result = Run(args, proc.returncode, out.read().decode(errors="replace"),
                     err.read().decode(errors="replace"), usage.ru_maxrss, bool(killed))
    FIGURES.append((label, result.code, usage.ru_maxrss))
    return result


# --- files made here ---------------------------------------------------------------------------

def cursor_resource(side, hotspot=(0, 0), striped=True):
    """A cursor resource of one 1-bit image SIDE x SIDE, opaque: stripes of black and white,
    or black."""
    stride = (side + 31) // 32 * 4
    xor = b"".join(bytes([(0xF0 if (y // 8) % 2 else 0x0F) if striped else 0]) * stride
                   for y in range(side))
    mask = bytes(stride * side)
    bitmap = (struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 1, 0, len(xor) + len(mask),
                          0, 0, 2, 0) + b"\0\0\0\0\xff\xff\xff\0" + xor + mask)
    entry = struct.pack("<BBBBHHII", side % 256, side % 256, 2, 0, hotspot[0], hotspot[1],
                        len(bitmap), 22)
    return struct.pack("<HHH", 0, 2, 1) + entry + bitmap


def ani_bytes(resources, frames=None, steps=None, rate=None, seq=None, jiffies=6):
    """An ANI file of RESOURCES, its header claiming FRAMES pages and STEPS steps (by default
    what it holds), with a rate and a seq table when given (lists of numbers)."""
    def chunk(kind, data):
        return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)

    held = len(seq if seq is not None else rate if rate is not None else resources)
    frames = len(resources) if frames is None else frames
    steps = held if steps is None else steps
    flags = 1 | (2 if seq is not None else 0)
    body = b"ACON" + chunk(b"anih", struct.pack("<9I", 36, frames, steps, 0, 0, 0, 1, jiffies,
                                                flags))
    if rate is not None:
        body += chunk(b"rate", struct.pack("<%dI" % len(rate), *rate))
    if seq is not None:
        body += chunk(b"seq ", struct.pack("<%dI" % len(seq), *seq))
    if resources:
        body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", r) for r in resources))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def xcursor_table(path):
    """The image entries of an Xcursor file as (nominal size, position), and its length."""
    data = file_bytes(path)
    (count,) = struct.unpack_from("<I", data, 12)
    entries = [struct.unpack_from("<III", data, 16 + 12 * k) for k in range(count)]
    return [(size, at) for kind, size, at in entries if kind == IMAGE_TYPE], len(data)


def one_line(text):
    return text.count("\n") == 1 and text.startswith("anitool: ")


# --- info ----------------------------------------------------------------------------------------

def check_info(c, tool, out):
    # Old: the step list was built for every claimed step (2^31 of 8 bytes each): std::bad_alloc
    # and SIGABRT (exit 134) under the limit, 15 GB or more without one; with --json the record
    # was printed after the codec had refused the file.
    bare = write(os.path.join(out, "claims.ani"), ani_bytes([], INT_MAX, INT_MAX))
    c.expect(len(file_bytes(bare)) == 56, "the bare header is 56 bytes")
    for flags in ([], ["--json"]):
        r = run(tool, "info %s: 56 bytes claiming 2^31 steps" % flags, "info", bare, *flags)
        c.exited(r, 1, "info %s on 56 bytes claiming 2^31 pages and steps" % flags)
        # With --json the report holds the error alone: no record of the refused file.
        bJson = bool(flags)
        c.expect((json.loads(r.out)["error"]["text"] == r.err.strip() and
                  "TotalPages" not in json.loads(r.out)) if bJson else r.out == "",
                 "info %s on a refused file: its error alone" % flags, r)
        c.expect(one_line(r.err) and bare in r.err, "info %s: one error line" % flags, r)

    # One page claiming 2^31 pages and steps, which the codec's query reads (the commands that
    # load pages refuse it first): old, the same bad_alloc; new, one step per page present.
    one = write(os.path.join(out, "one-claims.ani"),
                ani_bytes([cursor_resource(32)], INT_MAX, INT_MAX))
    r = run(tool, "info --json: one page claiming 2^31 steps", "info", one, "--json")
    if c.exited(r, 0, "info --json on one page claiming 2^31 steps"):
        steps = [(s["page"], s["jiffies"]) for s in json.loads(r.out)["steps"]]
        c.expect(steps == [(1, 6)], "one page claiming 2^31 steps: the one step it holds", steps)
    r = run(tool, "info: one page claiming 2^31 steps", "info", one)
    c.exited(r, 0, "info on one page claiming 2^31 steps")
    c.expect("step tables do not match" in r.out, "info says the steps are not all listed", r)

    # A seq table of 400 000 steps (1.6 MB): every step listed, but as text, not as a JSON value
    # per step. Old: 140 MB and more of JSON objects in memory (4 bytes a step in the file, some
    # 300 as a JSON object), past a limit of 96 MB; new: the same bytes printed, step by step.
    count = 400000
    many = write(os.path.join(out, "many-steps.ani"),
                 ani_bytes([cursor_resource(32)], seq=[0] * count))
    r = run(tool, "info --json: a seq table of 400 000 steps", "info", many, "--json",
            limit_mb=96)
    if c.exited(r, 0, "info --json on 400 000 steps under 96 MB"):
        record = json.loads(r.out)
        c.expect(len(record["steps"]) == count and record["steps"][-1] ==
                 {"step": count, "page": 1, "jiffies": 6, "ms": 100} and
                 len(record["pages"]) == 1, "info --json: every step, in order", record["steps"][-1])


# --- Xcursor files -------------------------------------------------------------------------------

def check_to_xcursor(c, tool, out):
    # One 256 x 256 page (16 KB as 1 bit) shown by 4000 steps. Old: 4000 images of 256 KB, a
    # file of 1.05 GB and 1 GB of memory (past the limit: killed or a half-made failure); new:
    # 4000 entries naming one chunk.
    seq = write(os.path.join(out, "seq4000.ani"), ani_bytes([cursor_resource(256)],
                                                            seq=[0] * 4000))
    before = file_bytes(seq)
    xc = os.path.join(out, "seq4000.xcursor")
    r = run(tool, "to-xcursor: one 256 x 256 page, 4000 steps", "to-xcursor", seq, "-o", xc)
    if c.exited(r, 0, "to-xcursor of 4000 steps of one page"):
        entries, length = xcursor_table(xc)
        c.expect(len(entries) == 4000 and len(set(entries)) == 1,
                 "4000 entries naming one chunk", (len(entries), len(set(entries))))
        c.expect(length == 16 + 12 * 4000 + 36 + 256 * 256 * 4, "one image's bytes", length)
        # Read back: old, refused as images that overlap; new, one page shown 4000 times.
        back = os.path.join(out, "seq4000-back.ani")
        r = run(tool, "from-xcursor: 4000 entries of one chunk", "from-xcursor", xc, "-o", back)
        c.exited(r, 0, "from-xcursor reads 4000 entries of one chunk")
        c.expect("(1 page, 4000 steps)" in r.out, "one page, 4000 steps", r)
    c.expect(file_bytes(seq) == before, "to-xcursor leaves its input as it was")

    # The same through theme, which writes its cursors with the same writer.
    windows = os.path.join(out, "windows")
    os.mkdir(windows)
    write(os.path.join(windows, "busy.ani"), before)
    theme = os.path.join(out, "theme")
    r = run(tool, "theme: one 256 x 256 page, 4000 steps", "theme", windows, "-o", theme)
    if c.exited(r, 0, "theme of 4000 steps of one page"):
        c.expect(file_bytes(os.path.join(theme, "cursors", "wait")) == file_bytes(xc),
                 "theme: the cursor as to-xcursor writes it")

    # Pages, sizes and delays that share chunks, read by libXcursor: steps 1 and 3 share one,
    # step 4 (page 1 for another time) has its own.
    resources = [cursor_resource(32, (1, 2)), cursor_resource(32, (3, 4), striped=False)]
    small = write(os.path.join(out, "shared.ani"), ani_bytes(resources, rate=[3, 3, 3, 6, 3],
                                                              seq=[0, 1, 0, 0, 1]))
    xc = os.path.join(out, "shared.xcursor")
    if c.exited(run(tool, "to-xcursor: shared chunks", "to-xcursor", small, "-o", xc), 0,
                "to-xcursor of 5 steps, 3 pictures and times"):
        entries, _ = xcursor_table(xc)
        at = [position for _, position in entries]
        c.expect(len(set(at)) == 3 and at[0] == at[2] != at[3] and at[1] == at[4],
                 "entries of one page and time share a chunk", at)
        frames = os.path.join(out, "shared-frames")
        code, seen = xcursor_dump(xc, frames=frames)
        if c.expect(code == 0, "libXcursor loads shared chunks", code):
            c.expect([(im["xhot"], im["yhot"], im["delay"]) for im in seen["images"]] ==
                     [(1, 2, 50), (3, 4, 50), (1, 2, 50), (1, 2, 100), (3, 4, 50)],
                     "libXcursor: each step's hotspot and time", seen["images"])
            pixels = [file_bytes(os.path.join(frames, "%d.rgba" % i)) for i in range(5)]
            c.expect(pixels[0] == pixels[2] == pixels[3] != pixels[1] == pixels[4],
                     "libXcursor: each step's pixels")
        back = os.path.join(out, "shared-back.ani")
        if c.exited(run(tool, "from-xcursor: shared chunks", "from-xcursor", xc, "-o", back), 0,
                    "from-xcursor of shared chunks"):
            record = json.loads(tool.run("info", back, "--json").out)
            c.expect([(s["page"], s["jiffies"]) for s in record["steps"]] ==
                     [(1, 3), (2, 3), (1, 3), (1, 6), (2, 3)] and len(record["pages"]) == 2,
                     "from-xcursor: the steps come back", record["steps"])

    # Beyond the limits: refused with the limit named, no output, the old output kept.
    # Old: 70 000 entries of 4 KB, a 290 MB file whose table libXcursor does not read; 1100
    # different times of one 256 x 256 page, a file of 288 MB and as much memory.
    cases = [
        ("70 000 steps (entries) of one page", ani_bytes([cursor_resource(32)],
                                                         seq=[0] * 70000), "65536"),
        ("1100 times of one 256 x 256 page", ani_bytes([cursor_resource(256)],
                                                       rate=list(range(1, 1101)),
                                                       seq=[0] * 1100), "256 MiB"),
    ]
    over = os.path.join(out, "over")
    os.mkdir(over)
    for n, (what, data, limit) in enumerate(cases):
        ani = write(os.path.join(over, "%d.ani" % n), data)
        xc = write(os.path.join(over, "%d.xcursor" % n), b"left as it was")
        # --force: the placeholder is no Xcursor file, and the limit must hold it anyway.
        r = run(tool, "to-xcursor: " + what, "to-xcursor", ani, "-o", xc, "--force")
        c.exited(r, 1, "to-xcursor of " + what)
        c.expect(one_line(r.err) and limit in r.err, what + ": the limit named", r)
        c.expect(file_bytes(xc) == b"left as it was" and file_bytes(ani) == data,
                 what + ": input and output as they were")
    c.expect(sorted(os.listdir(over)) == ["0.ani", "0.xcursor", "1.ani", "1.xcursor"],
             "no temporary file is left", os.listdir(over))


def check_from_xcursor(c, tool, out):
    one = xcursor_bytes([image(32, 256, 256)])
    chunk = one[28:]

    def table(count, step):
        head = struct.pack("<4sIII", b"Xcur", 16, 0x10000, count)
        at = 16 + 12 * count
        return head + b"".join(struct.pack("<III", IMAGE_TYPE, 32, at + k * step)
                               for k in range(count)) + chunk + bytes(step * count)

    # Old: 1000 entries of one chunk refused as images that overlap (libXcursor would have
    # allocated the image 1000 times); new: read once, one page, 1000 steps.
    source = write(os.path.join(out, "one-chunk.xcursor"), table(1000, 0))
    ani = os.path.join(out, "one-chunk.ani")
    r = run(tool, "from-xcursor: 1000 entries of one 256 x 256 chunk", "from-xcursor", source,
            "-o", ani)
    c.exited(r, 0, "from-xcursor of 1000 entries of one chunk")
    c.expect("(1 page, 1000 steps)" in r.out, "1000 entries of one chunk: one page", r)

    # Entries naming chunks 4 bytes apart: each chunk a different one, overlapping the others,
    # so still refused: their bytes together are far more than the file.
    data = table(1000, 4)
    source = write(os.path.join(out, "overlap.xcursor"), data)
    ani = write(os.path.join(out, "overlap.ani"), b"left as it was")
    r = run(tool, "from-xcursor: 1000 overlapping chunks", "from-xcursor", source, "-o", ani)
    c.exited(r, 1, "from-xcursor of 1000 overlapping chunks")
    c.expect("overlap" in r.err and file_bytes(ani) == b"left as it was" and
             file_bytes(source) == data, "overlapping chunks: refused, files as they were", r)


# --- inputs that are not regular files -----------------------------------------------------------

def check_fifos(c, tool, out):
    folder = os.path.join(out, "fifos")
    os.mkdir(folder)
    good = write(os.path.join(folder, "good.ani"), ani_bytes([cursor_resource(32)]))
    before = file_bytes(good)
    fifo = {}
    for kind in ("ani", "png", "cur", "xcursor"):
        fifo[kind] = os.path.join(folder, "fifo." + kind)
        os.mkfifo(fifo[kind])
    target = os.path.join(folder, "new")
    # Old: every one of these waited forever for a writer on the FIFO.
    cases = [
        (fifo["ani"], ["info", fifo["ani"]]),
        (fifo["ani"], ["info", fifo["ani"], "--json"]),
        (fifo["ani"], ["check", fifo["ani"]]),
        (fifo["ani"], ["extract", fifo["ani"], "-o", target + ".png"]),
        (fifo["ani"], ["set", fifo["ani"], "--delay", "50"]),
        (fifo["ani"], ["append", fifo["ani"], good]),
        (fifo["ani"], ["to-xcursor", fifo["ani"], "-o", target + ".xcursor"]),
        (fifo["ani"], ["preview", fifo["ani"], "-o", target + ".webp"]),
        (fifo["png"], ["create", target + ".ani", fifo["png"]]),
        (fifo["png"], ["append", good, fifo["png"]]),
        (fifo["cur"], ["to-xcursor", fifo["cur"], "-o", target + ".xcursor"]),
        (fifo["xcursor"], ["from-xcursor", fifo["xcursor"], "-o", target + ".ani"]),
    ]
    for name, args in cases:
        what = " ".join(os.path.basename(a) for a in args)
        r = run(tool, "FIFO: " + what, *args, timeout=10)
        c.expect(not r.timed_out, what + ": does not wait on the FIFO", r)
        c.exited(r, 1, what)
        # check reports on stdout, the others on stderr.
        said = r.err + r.out
        c.expect(name in said and "not a regular file" in said, what + ": says why", r)
    c.expect(file_bytes(good) == before, "the other input is left as it was")
    c.expect(sorted(os.listdir(folder)) == sorted(["good.ani"] + [os.path.basename(p) for p in
                                                                  fifo.values()]),
             "no output is made", os.listdir(folder))

    # In a folder, FIFOs are no files to take: check and theme go past them.
    windows = os.path.join(out, "windows-fifos")
    os.mkdir(windows)
    write(os.path.join(windows, "arrow.ani"), before)
    for name in ("busy.ani", "scheme.inf"):
        os.mkfifo(os.path.join(windows, name))
    r = run(tool, "check FOLDER with FIFOs", "check", windows, timeout=10)
    c.expect(not r.timed_out and r.code == 0 and "arrow.ani" in r.out, "check FOLDER: the file",
             r)
    r = run(tool, "theme of a folder with FIFOs", "theme", windows, "-o",
            os.path.join(out, "theme-fifos"), timeout=10)
    # The theme is written from the cursors that could be read; the skipped files make it exit 1.
    c.expect(not r.timed_out and r.code == 1 and "wrote " in r.out, "theme: past the FIFOs", r)


def main(argv):
    tool = need_tool(argv)
    tool.sanitized = sanitized(tool)
    if not os.access(os.environ.get("ANI_XCURSOR_DUMP", ""), os.X_OK):
        print("libXcursor's loader is not built (ANI_XCURSOR_DUMP)")
        return SKIP
    out = scratch_dir("anitool-bounds-")
    c = Checker()
    for check in (check_info, check_to_xcursor, check_from_xcursor, check_fifos):
        folder = os.path.join(out, check.__name__)
        os.mkdir(folder)
        check(c, tool, folder)
    # A forked child counts the pages it shared with this script before exec: some 10 to 20 MB
    # of each figure are Python's.
    print("peak resident memory of each run, with this script's own at the fork%s:" %
          (" (no address-space limit: sanitized build)" if tool.sanitized else
           " (address space limited to %d MB unless noted)" % LIMIT_MB))
    for label, code, peak_kb in FIGURES:
        print("  %-55s exit %4d  %8.1f MB" % (label, code, peak_kb / 1024))
    return c.report("tool_bounds")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
