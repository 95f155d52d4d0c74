"""Every file that anitool writes or edits loads in gdk-pixbuf's ANI loader, an outside reader,
and the frames that it shows are the pages that anitool extracts.

gdk-pixbuf skips steps whose rate is 0 (a page added to a file gets such a step, by design) and
gives up on a file whose steps all have rate 0; it shows 1-bit images black and white whatever
their palette. So each file is checked as written, on the frames shown, and as a copy whose rates
are all set to 6, on every page.

usage: gdk_outside.py ANITOOL   (ANI_GDK_CHECK names the checker built against gdk-pixbuf)"""

import os
import shutil
import struct
import subprocess
import sys

from tooltest import SKIP, Checker, file_bytes, need_tool, read_png, scratch_dir, write_rgba_png


def pages_of(c, tool, ani, what):
    """[(bits, delay, width, height, rgba)] of every page, through extract --all --json."""
    folder = scratch_dir("anitool-gdk-pages-")
    run = tool.run("extract", ani, "--all", "-o", folder, "--json")
    if not c.exited(run, 0, what + ": extract --all"):
        return None
    pages = []
    for record in run.json():
        png = read_png(os.path.join(folder, "page-%d.png" % record["page"]))
        pages.append((record["BitsPerPixel"], record["Delay"], png.width, png.height, png.rgba))
    return pages


def with_rates(ani, folder):
    """A copy of ani whose rate entries are all 6 (anitool's files carry a rate table)."""
    data = bytearray(file_bytes(ani))
    at = data.find(b"rate", 12)
    if at < 0:
        return None
    size = struct.unpack_from("<I", data, at + 4)[0]
    for k in range(size // 4):
        struct.pack_into("<I", data, at + 8 + 4 * k, 6)
    copy = os.path.join(folder, os.path.basename(ani) + ".rated.ani")
    with open(copy, "wb") as f:
        f.write(data)
    return copy


def gdk_frames(checker, ani, steps, folder):
    """gdk-pixbuf's frames shown in `steps` steps: [(width, height, rgba)], or an exit status."""
    os.makedirs(folder, exist_ok=True)
    proc = subprocess.run([checker, ani, str(steps), folder], capture_output=True, text=True,
                          timeout=60)
    if proc.returncode != 0:
        return proc.returncode, proc.stderr.strip()
    frames = []
    for line in proc.stdout.splitlines():
        _, number, delay, width, height = line.split()
        # At the start the iterator stands on step 1 even when its rate is 0; it shows it for
        # 0 ms, so it never reaches the screen and is left out like the other steps of rate 0.
        if int(delay) == 0:
            continue
        frames.append((int(width), int(height),
                       file_bytes(os.path.join(folder, "step-%s.rgba" % number))))
    return frames, ""


def same_frame(page, frame):
    """Whether gdk's frame shows the page: equal size and transparency, equal colours where the
    page is opaque; for 1-bit pages a one-to-one match of colours instead of equal ones."""
    bits, _, width, height, ours = page
    if frame[:2] != (width, height):
        return "size %s, expected %s" % (frame[:2], (width, height))
    theirs = frame[2]
    mapping, reverse = {}, {}
    for i in range(0, len(ours), 4):
        if (ours[i + 3] == 0) != (theirs[i + 3] == 0):
            return "transparency differs at pixel %d" % (i // 4)
        if ours[i + 3] == 0:
            continue
        a, b = ours[i:i + 3], theirs[i:i + 3]
        if bits == 1:
            if mapping.setdefault(a, b) != b or reverse.setdefault(b, a) != a:
                return "1-bit colours do not match one to one at pixel %d" % (i // 4)
        elif a != b:
            return "colour %s, expected %s at pixel %d" % (tuple(b), tuple(a), i // 4)
    return None


def check_file(c, tool, checker, ani, what, work):
    pages = pages_of(c, tool, ani, what)
    if not pages:
        return
    for label, path, shown in [("as written", ani, [p for p in pages if p[1] != 0]),
                               ("with every rate 6", with_rates(ani, work), pages)]:
        if path is None:
            continue
        result, error = gdk_frames(checker, path, 2 * len(pages),
                                   os.path.join(work, os.path.basename(path) + ".frames"))
        if not shown:
            # Every step has rate 0: gdk-pixbuf gives up on such a file, as documented.
            c.expect(not isinstance(result, list), "%s %s: gdk-pixbuf gives up when every rate is 0" % (what, label))
            continue
        if not c.expect(isinstance(result, list),
                        "%s %s: gdk-pixbuf loads it" % (what, label), error):
            continue
        c.expect(len(result) > 0, "%s %s: gdk-pixbuf shows frames" % (what, label))
        for step, frame in enumerate(result):
            problem = same_frame(shown[step % len(shown)], frame)
            c.expect(problem is None, "%s %s: step %d" % (what, label, step + 1), problem)


def main(argv):
    tool = need_tool(argv)
    checker = os.environ.get("ANI_GDK_CHECK", "")
    if not os.access(checker, os.X_OK):
        print("gdk-pixbuf's checker is not built (gdk-pixbuf-2.0 not found)")
        return SKIP
    work = scratch_dir("anitool-gdk-")
    frames = os.path.join(work, "frames")
    c = Checker()
    if not c.exited(tool.run("demo-frames", frames), 0, "demo-frames"):
        return c.report("gdk_outside")
    spinner = [os.path.join(frames, "spinner-%d.png" % n) for n in range(1, 9)]
    wheel = os.path.join(frames, "insert.png")
    cross = os.path.join(frames, "replace.png")

    made = []  # (file, what) of every file the tool wrote or edited, in a copy each
    def keep(ani, what):
        copy = os.path.join(work, "%02d.ani" % len(made))
        shutil.copyfile(ani, copy)
        made.append((copy, what))

    ani = os.path.join(work, "spinner.ani")
    steps = [
        (("create", ani) + tuple(spinner), "create, 8 spinner pages"),
        (("insert", ani, wheel, "--page", 1), "insert a 24-bit page 1"),
        (("replace", ani, cross, "--page", 3), "replace page 3 by a 1-bit page"),
        (("delete", ani, "--page", 2), "delete page 2"),
        (("append", ani, wheel, "--bits", 8), "append an 8-bit page"),
        (("delete", ani, "--page", 1), "delete page 1"),
    ]
    for args, what in steps:
        if c.exited(tool.run(*args), 0, what):
            keep(ani, what)
    # One file per depth, the page saved alone.
    for bits in (1, 4, 8, 24):
        single = os.path.join(work, "wheel-%d.ani" % bits)
        if c.exited(tool.run("create", single, wheel, "--bits", bits), 0, "create at %d" % bits):
            keep(single, "the wheel at %d bits" % bits)
    # An odd size, so rows carry padding.
    odd = os.path.join(work, "odd.png")
    pixels = b"".join(bytes((x * 19 % 256, y * 31 % 256, 128, 255 if x % 3 else 0))
                      for y in range(7) for x in range(13))
    write_rgba_png(odd, 13, 7, pixels)
    odd_ani = os.path.join(work, "odd.ani")
    if c.exited(tool.run("create", odd_ani, odd, "--bits", 24), 0, "create 13 x 7"):
        keep(odd_ani, "a 13 x 7 page")

    for path, what in made:
        check_file(c, tool, checker, path, what, work)
    return c.report("gdk_outside")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
