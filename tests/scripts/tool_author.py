"""anitool's authoring commands: the display times and hotspots that create, append, insert and
replace give a page, `set`, the depth and colour rules of saving, and refusals that leave the
files as they were.

usage: tool_author.py ANITOOL   (ANI_FIXTURES names the fixture program)"""

import os
import struct
import sys

from tooltest import (SKIP, Checker, file_bytes, hotspots_of, info, made_fixtures, need_tool,
                      read_png,
                      scratch_dir, steps_of, write_rgba_png)


def solid(path, width, height, rgb, transparent_every=0):
    pixels = bytearray()
    for i in range(width * height):
        hole = transparent_every and i % transparent_every == 0
        pixels += bytes((200, 10, 30, 0)) if hole else bytes(rgb + (255,))
    write_rgba_png(path, width, height, bytes(pixels))
    return path


def check_times_and_hotspots(c, tool, out, frames):
    ani = os.path.join(out, "times.ani")
    c.exited(tool.run("create", ani, frames[0], frames[1]), 0, "create, defaults")
    record = info(tool, ani)
    c.expect(steps_of(record) == [(1, 6), (2, 6)], "create: 100 ms = 6 jiffies per page", record)
    c.expect(hotspots_of(record) == [(0, 0), (0, 0)], "create: hotspot 0,0", record)

    c.exited(tool.run("create", ani, frames[0], frames[1], "--delay", 250, "--hotspot", "5,7"),
             0, "create --delay 250 --hotspot 5,7")
    record = info(tool, ani)
    c.expect(steps_of(record) == [(1, 15), (2, 15)], "create --delay 250: 15 jiffies", record)
    c.expect(hotspots_of(record) == [(5, 7), (5, 7)], "create --hotspot", record)

    # Added pages take the neighbouring page's time and hotspot unless told otherwise.
    c.exited(tool.run("set", ani, "--page", 2, "--jiffies", 9, "--hotspot", "3,4"), 0, "set page 2")
    c.exited(tool.run("append", ani, frames[2]), 0, "append, defaults")
    c.exited(tool.run("insert", ani, frames[3], "--page", 1), 0, "insert at 1, defaults")
    c.exited(tool.run("insert", ani, frames[4], "--page", 3, "--jiffies", 2, "--hotspot", "1,1"),
             0, "insert at 3 with its own time and hotspot")
    record = info(tool, ani)
    c.expect(steps_of(record) == [(1, 15), (2, 15), (3, 2), (4, 9), (5, 9)],
             "append takes the last page's time, insert at 1 page 1's, --jiffies its own", record)
    c.expect(hotspots_of(record) == [(5, 7), (5, 7), (1, 1), (3, 4), (3, 4)],
             "hotspots follow the neighbours", record)
    c.exited(tool.run("replace", ani, frames[0], "--page", 4), 0, "replace page 4")
    record = info(tool, ani)
    c.expect(hotspots_of(record)[3] == (3, 4) and steps_of(record)[3] == (4, 9),
             "replace keeps the page's hotspot and time", record)

    # A hotspot outside the frame is refused before anything is written.
    before = file_bytes(ani)
    run = tool.run("append", ani, frames[0], "--hotspot", "16,0")
    c.exited(run, 1, "append --hotspot outside the 16 x 16 frame")
    c.expect("RESULT_BAD_HOTSPOT" in run.err, "the refusal names the code", run)
    c.expect(file_bytes(ani) == before, "a refused hotspot leaves the file as it was")


def check_set(c, tool, out, frames):
    ani = os.path.join(out, "set.ani")
    c.exited(tool.run("create", ani, *frames[:3]), 0, "create 3 pages")
    c.exited(tool.run("set", ani, "--sequence", "1,2,3,2"), 0, "set --sequence ping-pong")
    record = info(tool, ani)
    c.expect(steps_of(record) == [(1, 6), (2, 6), (3, 6), (2, 6)], "the ping-pong steps", record)
    c.exited(tool.run("set", ani, "--page", 2, "--delay", 500), 0, "set --page 2 --delay 500")
    record = info(tool, ani)
    c.expect(steps_of(record) == [(1, 6), (2, 30), (3, 6), (2, 30)],
             "every step of page 2 gets 30 jiffies", record)
    c.exited(tool.run("set", ani, "--jiffies", 0), 0, "set --jiffies 0 (asked for)")
    c.expect([j for _, j in steps_of(info(tool, ani))] == [0, 0, 0, 0], "every step 0")
    c.exited(tool.run("set", ani, "--hotspot", "2,3", "--default-delay", 1000), 0,
             "set --hotspot --default-delay")
    record = info(tool, ani)
    c.expect(hotspots_of(record) == [(2, 3)] * 3, "every page's hotspot", record)
    c.exited(tool.run("set", ani, "--sequence", "1,2,3", "--delay", 100), 0,
             "set back to one step per page, 100 ms")
    c.expect(steps_of(info(tool, ani)) == [(1, 6), (2, 6), (3, 6)], "three steps of 6 jiffies")

    before = file_bytes(ani)
    for args, status, words in [
            (("--sequence", "1,4"), 1, "page 4 does not exist"),
            (("--sequence", "0,1"), 1, "page 0 does not exist"),
            (("--page", 4, "--delay", 100), 1, "page 4 does not exist"),
            (("--hotspot", "16,0"), 1, "RESULT_BAD_HOTSPOT"),
            (("--page", 0, "--delay", 100), 2, "--page N takes a page number from 1 (--page 2), not 0"),
            (("--delay", 100, "--jiffies", 3), 2, "excludes"),
            ((), 2, "nothing to change")]:
        run = tool.run("set", ani, *args)
        what = "set " + " ".join(str(a) for a in args)
        c.exited(run, status, what)
        c.expect(words in run.err, "%s: says %r" % (what, words), run)
        c.expect(file_bytes(ani) == before, what + ": the file is left as it was")


def check_depths(c, tool, out):
    # 1 bit only for black and white; transparent pixels stay black when colours are reduced.
    bw = solid(os.path.join(out, "bw.png"), 8, 8, (255, 255, 255), transparent_every=3)
    red = solid(os.path.join(out, "red.png"), 8, 8, (255, 0, 0), transparent_every=3)
    for png, bits in [(bw, 1), (red, 4)]:
        ani = png + ".ani"
        if c.exited(tool.run("create", ani, png), 0, "create " + os.path.basename(png)):
            c.expect(info(tool, ani)["BitsPerPixel"] == bits, "%s at %d bits" % (png, bits))
    many = os.path.join(out, "many.png")
    pixels = bytearray()
    for i in range(16 * 16):
        pixels += bytes((i % 256, (i * 7) % 256, 90, 0 if i % 5 == 0 else 255))
    write_rgba_png(many, 16, 16, bytes(pixels))
    for bits in (1, 4):
        ani = os.path.join(out, "many-%d.ani" % bits)
        page = os.path.join(out, "many-%d.png" % bits)
        if not c.exited(tool.run("create", ani, many, "--bits", bits), 0, "create --bits %d" % bits):
            continue
        c.exited(tool.run("extract", ani, "-o", page), 0, "extract --bits %d" % bits)
        rgba = read_png(page).rgba
        holes = [rgba[i:i + 3] for i in range(0, len(rgba), 4) if rgba[i + 3] == 0]
        c.expect(holes and all(h == b"\0\0\0" for h in holes),
                 "--bits %d: transparent pixels stay black" % bits)


def check_info_list(c, tool, out, frames):
    """The INFO list's title and author, also when they are Latin-1 or hold control bytes."""
    ani = os.path.join(out, "titled.ani")
    if not c.exited(tool.run("create", ani, frames[0]), 0, "create for a title"):
        return
    data = file_bytes(ani)

    def sub_chunk(kind, text):
        body = text + b"\0"
        return kind + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    payload = b"INFO" + sub_chunk(b"INAM", b"Caf\xe9\x01") + sub_chunk(b"IART", b"me")
    info_list = b"LIST" + struct.pack("<I", len(payload)) + payload
    data = data[:12] + info_list + data[12:]
    data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    with open(ani, "wb") as f:
        f.write(data)
    record = info(tool, ani)
    c.expect(record is not None and record["title"] == "Caf\u00e9?" and record["author"] == "me",
             "info --json: the title as UTF-8, a control byte shown as ?", record)
    run = tool.run("info", ani)
    c.expect("title: Caf\u00e9?" in run.out and "author: me" in run.out, "info: title and author",
             run)


def check_outputs(c, tool, out, frames, fx):
    png = os.path.join(out, "q.png")
    with open(png, "wb") as f:
        f.write(file_bytes(frames[0]))
    ani = os.path.join(out, "q.ani")
    c.exited(tool.run("create", ani, png), 0, "create q.ani")
    for args, target in [(("create", png, png), png),
                         (("create", os.path.join(out, ".", "q.png"), png), png),
                         (("extract", ani, "--page", 1, "-o", ani), ani),
                         (("extract", ani, "--all", "-o", ani), ani),
                         (("append", ani, ani), ani)]:
        before = file_bytes(target)
        run = tool.run(*args)
        what = " ".join(str(a) for a in args).replace(out + os.sep, "")
        c.exited(run, 1, what)
        c.expect("is also" in run.err, what + ": says the output is an input", run)
        c.expect(file_bytes(target) == before, what + ": the input is left as it was")
    # No page written: no folder left behind.
    folder = os.path.join(out, "none")
    run = tool.run("extract", fx("pngframe"), "--all", "-o", folder)
    c.exited(run, 1, "extract --all of a file whose pages do not load")
    c.expect(not os.path.exists(folder), "no empty folder is left behind")


def main(argv):
    tool = need_tool(argv)
    made = made_fixtures("anitool-author-fixtures-")
    if made is None:
        print("the fixture program is not built")
        return SKIP
    fixtures, fx = made

    out = scratch_dir("anitool-author-")
    frames = []
    for n in range(5):
        frames.append(solid(os.path.join(out, "f%d.png" % n), 16, 16,
                            (40 * n, 255 - 30 * n, 100), transparent_every=7))
    c = Checker()
    check_times_and_hotspots(c, tool, out, frames)
    check_set(c, tool, out, frames)
    check_depths(c, tool, out)
    check_info_list(c, tool, out, frames)
    check_outputs(c, tool, out, frames, fx)
    return c.report("tool_author")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
