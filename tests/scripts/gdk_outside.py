"""Every file that anitool writes or edits loads in gdk-pixbuf's ANI loader, an outside reader,
and shows each step's page (as anitool extracts it) for the step's display time; so does every
file of the real-world corpus that gdk-pixbuf read, once anitool has deleted its page 1.

gdk-pixbuf skips steps whose rate is 0 and gives up on a file whose steps all have rate 0; it
shows 1-bit images black and white whatever their palette, and a step of J jiffies for
J * 1000 / 60 ms, truncated. So each file is checked as written, on its steps, and as a copy
whose rates are all set to 6, on every page.

usage: gdk_outside.py ANITOOL [CORPUS_DIR]   (ANI_GDK_CHECK names the checker)"""

import os
import shutil
import struct
import subprocess
import sys

from tooltest import (SKIP, Checker, extracted_png, file_bytes, need_tool, read_png, scratch_dir,
                      write_rgba_png)


def pages_of(c, tool, ani, what):
    """[(bits, delay, width, height, rgba)] of every page, through extract --all --json."""
    folder = scratch_dir("anitool-gdk-pages-")
    run = tool.run("extract", ani, "--all", "-o", folder, "--json")
    if not c.exited(run, 0, what + ": extract --all"):
        return None
    pages = []
    for record in run.json()["pages"]:
        png = read_png(extracted_png(folder, record["page"]))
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


def steps_of(tool, ani):
    """[(page, jiffies)] of every step, as anitool info --json reads the tables."""
    run = tool.run("info", ani, "--json")
    if run.code != 0:
        return None
    return [(s["page"], s["jiffies"]) for s in run.json()["steps"]]


def gdk_frames(checker, ani, steps, folder):
    """gdk-pixbuf's frames shown in `steps` steps: [(width, height, rgba, delay)], or an exit
    status."""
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
                       file_bytes(os.path.join(folder, "step-%s.rgba" % number)), int(delay)))
    return frames, ""


def same_frame(page, frame):
    """Whether gdk's frame shows the page: equal size and transparency, equal colours where the
    page is opaque; for 1-bit pages a one-to-one match of colours instead of equal ones."""
    bits, _, width, height, ours = page
    if frame[:2] != (width, height):
        return "size %s, expected %s" % (frame[:2], (width, height))
    theirs = frame[2]
    if bits == 32:
        # Alpha and the colour under it, exactly: gdk-pixbuf does not premultiply.
        for i in range(0, len(ours), 4):
            if ours[i:i + 4] != theirs[i:i + 4]:
                return "pixel %d is %s, expected %s" % (i // 4, tuple(theirs[i:i + 4]),
                                                        tuple(ours[i:i + 4]))
        return None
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


def gdk_ms(jiffies):
    return jiffies * 1000 // 60


def check_file(c, tool, checker, ani, what, work):
    pages = pages_of(c, tool, ani, what)
    steps = steps_of(tool, ani)
    if not pages or not c.expect(steps, what + ": info lists the steps"):
        return
    # Each step that is shown: its page and its time. With every rate 6, one step per page when
    # the file has no sequence.
    as_written = [(pages[p - 1], gdk_ms(j)) for p, j in steps if j != 0]
    rated = [(pages[p - 1], 100) for p, _ in steps]
    for label, path, shown in [("as written", ani, as_written),
                               ("with every rate 6", with_rates(ani, work), rated)]:
        if path is None:
            continue
        result, error = gdk_frames(checker, path, 2 * len(steps),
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
            page, ms = shown[step % len(shown)]
            problem = same_frame(page, frame)
            if problem is None and frame[3] != ms:
                problem = "shown for %d ms, expected %d" % (frame[3], ms)
            c.expect(problem is None, "%s %s: step %d" % (what, label, step + 1), problem)


def check_spinner_animates(c, tool, checker, spinner, work):
    """anitool create of 8 frames: gdk-pixbuf steps through 8 distinct pictures at 100 ms."""
    ani = os.path.join(work, "plain-spinner.ani")
    if not c.exited(tool.run("create", ani, *spinner), 0, "create the 8-frame spinner"):
        return
    result, error = gdk_frames(checker, ani, 8, os.path.join(work, "plain-spinner.frames"))
    if not c.expect(isinstance(result, list), "the spinner loads in gdk-pixbuf", error):
        return
    c.expect(len(result) == 8 and len({f[2] for f in result}) == 8,
             "gdk-pixbuf shows 8 distinct pictures", len({f[2] for f in result}))
    c.expect(all(f[3] == 100 for f in result), "each for 100 ms", [f[3] for f in result])


def same_picture(seen, frame):
    """Whether two of gdk's frames show one page. gdk-pixbuf leaves the frame before under the
    pixels a frame does not cover, so that a page shows differently after different pages: only
    the pixels opaque in both are compared."""
    if seen[:2] != frame[:2]:
        return False
    a, b = seen[2], frame[2]
    return all(a[i:i + 4] == b[i:i + 4] for i in range(0, len(a), 4)
               if a[i + 3] == 255 and b[i + 3] == 255)


def check_corpus_after_delete(c, tool, checker, corpus, work):
    """Every corpus file that gdk-pixbuf reads still loads after `delete --page 1`, and each of
    its steps shows the old page it names for the step's time."""
    loaded = edited = 0
    for name in sorted(f for f in os.listdir(corpus) if f.endswith(".ani")):
        original = os.path.join(corpus, name)
        before = steps_of(tool, original)
        if not before or len({p for p, _ in before}) < 2:
            continue
        frames, _ = gdk_frames(checker, original, 2 * len(before),
                               os.path.join(work, name + ".before"))
        if not isinstance(frames, list):
            continue
        loaded += 1
        # The picture of each old page that gdk-pixbuf showed, from the original's steps.
        shown = [(p, j) for p, j in before if j != 0]
        pictures = {}
        for k, frame in enumerate(frames):
            pictures.setdefault(shown[k % len(shown)][0], frame[:3])
        copy = os.path.join(work, "corpus-" + name)
        shutil.copyfile(original, copy)
        if tool.run("delete", copy, "--page", 1).code != 0:
            continue  # a file the tool does not edit in place stays as it was
        edited += 1
        after = steps_of(tool, copy)
        what = "corpus %s after delete --page 1" % name
        result, error = gdk_frames(checker, copy, 2 * len(after), os.path.join(work, name + ".after"))
        if not c.expect(isinstance(result, list), what + ": gdk-pixbuf loads it", error):
            continue
        c.expect(all(p >= 1 for p, _ in after), what + ": every step names a page", after)
        shown_after = [(p, j) for p, j in after if j != 0]
        for k, frame in enumerate(result):
            page, jiffies = shown_after[k % len(shown_after)]
            problem = None
            if frame[3] != gdk_ms(jiffies):
                problem = "shown for %d ms, expected %d" % (frame[3], gdk_ms(jiffies))
            elif page + 1 in pictures and not same_picture(pictures[page + 1], frame[:3]):
                problem = "not the picture of old page %d" % (page + 1)
            c.expect(problem is None, "%s: step %d" % (what, k + 1), problem)
    print("corpus: %d files loaded by gdk-pixbuf, %d edited and checked" % (loaded, edited))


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

    # Display times and a sequence, set in place.
    timed = os.path.join(work, "timed.ani")
    for args, what in [(("create", timed) + tuple(spinner[:4]) + ("--delay", 50), "create at 50 ms"),
                       (("set", timed, "--sequence", "1,2,3,4,3,2"), "set a ping-pong sequence"),
                       (("set", timed, "--page", 3, "--jiffies", 20), "set page 3's time"),
                       (("append", timed, wheel), "append to a sequence"),
                       (("delete", timed, "--page", 2), "delete a page shown by two steps")]:
        if c.exited(tool.run(*args), 0, what):
            keep(timed, what)

    # Soft alpha: 32-bit pages, one of them 256 x 256.
    soft = []
    for n, (width, height) in enumerate([(40, 30), (40, 30), (256, 256)]):
        png = os.path.join(work, "soft-%d.png" % n)
        pixels = b"".join(bytes((x * 7 % 256, y * 5 % 256, (x + y + n) % 256,
                                 (x * 3 + y * 11 + 40 * n) % 256))
                          for y in range(height) for x in range(width))
        write_rgba_png(png, width, height, pixels)
        soft.append(png)
    soft_ani = os.path.join(work, "soft.ani")
    if c.exited(tool.run("create", soft_ani, soft[0], soft[1]), 0, "create from soft alpha"):
        keep(soft_ani, "two 32-bit pages")
    large_ani = os.path.join(work, "large.ani")
    # gdk-pixbuf's own loader refuses PNG-compressed frames ("Compressed icons are not
    # supported"): the page it is to read is a bitmap.
    if c.exited(tool.run("create", large_ani, soft[2], "--png", "never"), 0, "create 256 x 256"):
        keep(large_ani, "a 256 x 256 32-bit page")

    for path, what in made:
        check_file(c, tool, checker, path, what, work)
    check_spinner_animates(c, tool, checker, spinner, work)
    if len(argv) > 2 and os.path.isdir(argv[2]):
        check_corpus_after_delete(c, tool, checker, argv[2], work)
    else:
        print("no corpus: the corpus files are not checked after a deletion")
    return c.report("gdk_outside")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
