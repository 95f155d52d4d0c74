"""The gdk-pixbuf loader module, through gdk-pixbuf's own public API (the pixbuf_check program)
with a loaders cache that lists the module alone: on fixtures of every kind and on the real
corpus when it is there, every step shows its page as `anitool extract` writes it, for the
step's time; the loader fed 1, 7 and 4096 bytes at a time shows the same; the still image is the
first step's page; a size asked for takes the nearest image of a multi-size page; hostile files
and every cut of a file (each 37 bytes) end in a gdk-pixbuf error, never a crash. Files that
gdk-pixbuf's own ANI loader also reads, where it is installed, show the same pixels (1-bit
pages aside: that loader shows them black and white) and the same times to the millisecond (it
truncates, the module rounds).

usage: gdk_module.py ANITOOL [CORPUS_DIR]
(ANI_PIXBUF_CHECK, ANI_PIXBUF_FIXTURES and ANI_PIXBUF_CACHE name the helpers)"""

import os
import pathlib
import resource
import shlex
import shutil
import subprocess
import sys

from tooltest import (SKIP, Checker, extracted_png, file_bytes, need_tool, read_png,
                      scratch_dir)
from gdk_outside import same_frame

# Every run of the loader is held to this much address space, hostile inputs included.
MEMORY_LIMIT = 2 << 30


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run_check(args, cache):
    """pixbuf_check ARGS with the loaders cache CACHE (None: the system's): (exit code, lines)."""
    env = dict(os.environ)
    env.pop("GDK_PIXBUF_MODULE_FILE", None)
    if cache is not None:
        env["GDK_PIXBUF_MODULE_FILE"] = cache
    proc = subprocess.run([os.environ["ANI_PIXBUF_CHECK"]] + [str(a) for a in args], env=env,
                          capture_output=True, text=True, timeout=300, preexec_fn=limited)
    return proc.returncode, proc.stdout.splitlines() + proc.stderr.splitlines()


def walked(c, args, cache, folder, what):
    """The steps an anim or feed run shows: [(delay, width, height, xhot, yhot, rgba)], or
    (code, lines) when it does not load."""
    os.makedirs(folder, exist_ok=True)
    code, lines = run_check(list(args) + [folder], cache)
    if code != 0:
        return code, lines
    steps = []
    for line in lines:
        _, number, delay, width, height, xhot, yhot = line.split()
        steps.append((int(delay), int(width), int(height), xhot, yhot,
                      file_bytes(os.path.join(folder, "step-%s.rgba" % number))))
    return steps


def ms(jiffies):
    return (jiffies * 1000 + 30) // 60


def shown_image(images):
    """The image of a page the module shows by default, the largest (the deepest of equally
    large ones, then the first): (width, height) when that is not the first image, which is
    the one anitool extracts; None for the first."""
    best = 0
    for k, image in enumerate(images):
        area, bits = image["Width"] * image["Height"], image["BitsPerPixel"]
        top = images[best]
        if area > top["Width"] * top["Height"] or (
                area == top["Width"] * top["Height"] and bits > top["BitsPerPixel"]):
            best = k
    return None if best == 0 else (images[best]["Width"], images[best]["Height"])


def first_side(pages):
    """The larger side of the first page's first image, for a walk at the extracted size."""
    _, width, height, _, _, _ = pages[min(pages)]
    return max(width, height)


def expected_of(c, tool, ani, work, what):
    """(steps shown [(page from 1, ms)], pages {page: (bits, width, height, rgba, hotspot)})
    from anitool info and extract; None when anitool does not read the file."""
    run = tool.run("info", ani, "--json")
    if run.code != 0:
        return None
    record = run.json()
    folder = os.path.join(work, os.path.basename(ani) + ".pages")
    ex = tool.run("extract", ani, "--all", "-o", folder, "--json")
    if not c.exited(ex, 0, what + ": extract --all"):
        return None
    pages = {}
    for page, loaded in zip(record["pages"],
                            [p for p in ex.json()["pages"] if p["image"] == 1]):
        png = read_png(extracted_png(folder, loaded["page"]))
        hotspot = (str(page["HotspotX"]), str(page["HotspotY"])) if page["cursor"] else ("-", "-")
        pages[loaded["page"]] = (loaded["BitsPerPixel"], png.width, png.height, png.rgba, hotspot,
                                 shown_image(page["images"]))
    steps = [(s["page"], s["jiffies"]) for s in record["steps"]]
    # As players do: steps of 0 are never on screen; a file of only such steps is still.
    shown = [(p, ms(j)) for p, j in steps if j != 0 and p in pages]
    # One step shown is a still image, as gdk-pixbuf's animations say it: delay -1.
    if len(shown) == 1:
        shown = [(shown[0][0], -1)]
    if not shown:
        first = [p for p, _ in steps if p in pages] or sorted(pages)[:1]
        shown = [(first[0], -1)] if first else []
    return shown, pages


def check_steps(c, result, shown, pages, what, at_extracted_size=False):
    if not c.expect(isinstance(result, list), what + ": loads", result):
        return
    c.expect(len(result) == (1 if shown[0][1] < 0 else 2 * len(shown)),
             what + ": as many steps as walked", len(result))
    for k, (delay, width, height, xhot, yhot, rgba) in enumerate(result):
        page, want_ms = shown[k % len(shown)]
        bits, w, h, want, hotspot, larger = pages[page]
        if larger is not None and not at_extracted_size:
            # Another image than the one extracted: its size is what can be held against it.
            w, h = larger
            want = rgba
            hotspot = (xhot, yhot)
        problem = None
        if (width, height) != (w, h):
            problem = "size %dx%d, expected %dx%d" % (width, height, w, h)
        elif rgba != want:
            problem = "pixels differ from page %d as extracted" % page
        elif delay != want_ms:
            problem = "delay %d, expected %d" % (delay, want_ms)
        elif (xhot, yhot) != hotspot:
            problem = "hotspot %s, expected %s" % ((xhot, yhot), hotspot)
        if not c.expect(problem is None, "%s: step %d" % (what, k + 1), problem):
            return


def fnv(data):
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return value


def check_times(c, cache, ani, shown, pages, what):
    """The iterator at times between step starts: the middle and the last millisecond of each
    step, a time in the next round, then a clock gone back (the round starts again)."""
    if shown[0][1] < 0 or any(pages[p][5] is not None for p, _ in shown):
        return
    wanted, start = [], 0
    for page, length in shown:
        wanted.append((start + length // 2, length - length // 2, page))
        wanted.append((start + length - 1, 1, page))
        start += length
    round_ms = start
    wanted.append((2 * round_ms + shown[0][1] // 3, shown[0][1] - shown[0][1] // 3, shown[0][0]))
    wanted.append((-5, shown[0][1], shown[0][0]))
    code, lines = run_check(["at", ani] + [t for t, _, _ in wanted], cache)
    if not c.expect(code == 0, what + ": the iterator at chosen times", lines[-3:]):
        return
    for line, (time, delay, page) in zip(lines, wanted):
        _, _, got_delay, got_hash = line.split()
        problem = None
        if int(got_hash) != fnv(pages[page][3]):
            problem = "not page %d" % page
        elif int(got_delay) != delay:
            problem = "delay %s, expected %d" % (got_delay, delay)
        if not c.expect(problem is None, "%s: at %d ms" % (what, time), problem):
            return


def check_file(c, tool, cache, ani, work, what, feeds, system):
    expected = expected_of(c, tool, ani, work, what)
    if expected is None or not expected[0]:
        return False
    shown, pages = expected
    walk = 1 if shown[0][1] < 0 else 2 * len(shown)
    base = os.path.join(work, os.path.basename(ani))
    ours = walked(c, ["anim", ani, walk], cache, base + ".anim", what)
    check_steps(c, ours, shown, pages, what + " (from a file)")
    if feeds != (4096,):
        check_times(c, cache, ani, shown, pages, what)
    for chunk in feeds:
        fed = walked(c, ["feed", ani, chunk, walk, 0], cache, base + ".feed%d" % chunk, what)
        c.expect(fed == ours, "%s: fed %d bytes at a time, the same steps" % (what, chunk),
                 fed if not isinstance(fed, list) else None)
    code, lines = run_check(["still", ani, base + ".still"], cache)
    if c.expect(code == 0 and isinstance(ours, list), what + ": still image loads", lines):
        c.expect(file_bytes(base + ".still") == ours[0][5], what + ": still is the first step")
    if any(page[5] is not None for page in pages.values()):
        # Multi-size pages: asked for the extracted image's size, the module shows that image.
        side = first_side(pages)
        sized = walked(c, ["feed", ani, 4096, walk, side], cache, base + ".sized", what)
        check_steps(c, sized, shown, pages, what + " (at size %d)" % side, True)
    elif system:
        # gdk-pixbuf's own loader takes yet another image of a multi-size page: no comparison.
        compare_system(c, ani, ours, shown, pages, base, what)
    return True


def compare_system(c, ani, ours, shown, pages, base, what):
    """Where gdk-pixbuf's own loader reads the file: the same pictures and times."""
    theirs = walked(c, ["anim", ani, 2 * len(shown) + 1], None, base + ".system", what)
    if not isinstance(theirs, list) or not isinstance(ours, list):
        return
    if shown[0][1] < 0:
        # A still image to the module; gdk-pixbuf's loader gives its one step a time.
        theirs, shown = theirs[:1], [(shown[0][0], theirs[0][0] if theirs else -1)]
    # Its iterator stands on step 1 even when that step has 0 jiffies, for 0 ms.
    theirs = [s for s in theirs if s[0] != 0][:len(ours)]
    for k, (delay, width, height, _, _, rgba) in enumerate(theirs):
        page, want_ms = shown[k % len(shown)]
        bits = pages[page][0]
        mine = ours[k]
        problem = same_frame((bits, 0, mine[1], mine[2], mine[5]), (width, height, rgba))
        if problem is None and abs(delay - want_ms) > 1:
            problem = "gdk-pixbuf's loader shows it %d ms, the module %d" % (delay, mine[0])
        if not c.expect(problem is None, "%s: step %d as gdk-pixbuf's loader" % (what, k + 1),
                        problem):
            return


THUMBNAILER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gdk-pixbuf",
                           "nimbrel-ani.thumbnailer")


def check_thumbnailer(c, cache, work, files):
    """The thumbnailer entry's Exec line run as a file manager runs it (%s the size, %u the
    file's URI, %i its path, %o the PNG to write): a PNG of the size asked for."""
    with open(THUMBNAILER) as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    c.expect(entry.get("MimeType") == "application/x-navi-animation;",
             "the thumbnailer entry names the ANI MIME type", entry.get("MimeType"))
    if shutil.which(entry.get("TryExec", "")) is None:
        print("the thumbnailer's program is not installed: its Exec line is not run")
        return
    env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache)
    for ani in files:
        for size in (48, 128, 256):
            out = os.path.join(work, "thumb-%d-%s.png" % (size, os.path.basename(ani)))
            fields = {"%s": str(size), "%u": pathlib.Path(ani).resolve().as_uri(), "%i": ani,
                      "%o": out}
            args = [fields.get(a, a) for a in shlex.split(entry["Exec"])]
            proc = subprocess.run(args, env=env, capture_output=True, text=True, timeout=60,
                                  preexec_fn=limited)
            what = "thumbnail of %s at %d" % (os.path.basename(ani), size)
            if c.expect(proc.returncode == 0 and os.path.isfile(out), what + ": written",
                        proc.stderr.strip()):
                png = read_png(out)
                c.expect(max(png.width, png.height) == size, what + ": its size",
                         (png.width, png.height))


def main(argv):
    tool = need_tool(argv)
    check = os.environ.get("ANI_PIXBUF_CHECK", "")
    fixtures = os.environ.get("ANI_PIXBUF_FIXTURES", "")
    cache = os.environ.get("ANI_PIXBUF_CACHE", "")
    if not all(os.access(p, os.X_OK) for p in (check, fixtures)) or not os.path.isfile(cache):
        print("the gdk-pixbuf loader module or its helpers are not built")
        return SKIP
    c = Checker()
    work = scratch_dir("anitool-pixbuf-")
    fx = os.path.join(work, "fixtures")
    subprocess.run([fixtures, fx], check=True)
    names = sorted(n[:-4] for n in os.listdir(fx) if n.endswith(".ani"))
    ani = lambda name: os.path.join(fx, name + ".ani")

    # The system's loader, when it has one for ANI: it reads the plain 4-bit fixture.
    code, _ = run_check(["still", ani("depth4"), os.path.join(work, "probe.rgba")], None)
    system = code == 0
    print("gdk-pixbuf's own ANI loader: %s" % ("compared" if system else "absent, not compared"))

    for name in names:
        if name.startswith(("hostile-", "error-")) or name == "multisize":
            continue
        check_file(c, tool, cache, ani(name), work, name,
                   (1, 7, 4096) if name != "manyframes" else (4096,), system)

    # The largest image of each multi-size page by default, the nearest one to a size asked.
    sizes = {side: file_bytes(os.path.join(fx, "multisize-%d.rgba" % side))
             for side in (16, 32, 48)}
    hot = {16: ("3", "4"), 32: ("7", "8"), 48: ("11", "12")}
    result = walked(c, ["anim", ani("multisize"), 1], cache, os.path.join(work, "multi"), "")
    c.expect(isinstance(result, list) and result[0][1:3] == (48, 48) and
             result[0][5] == sizes[48] and result[0][3:5] == hot[48],
             "multisize: the largest image by default", result if not isinstance(result, list)
             else result[0][:5])
    for side in (16, 32, 48):
        out = os.path.join(work, "multi-%d.rgba" % side)
        code, lines = run_check(["size", ani("multisize"), side, out], cache)
        c.expect(code == 0 and lines[0] == "image %d %d %s %s" % ((side, side) + hot[side]) and
                 file_bytes(out) == sizes[side], "multisize at size %d: that image" % side, lines)

    # Refusals as gdk-pixbuf's error codes: unknown type (3), corrupt (0), and insufficient
    # memory (1) for a file beyond the module's 64 MiB.
    huge = os.path.join(work, "huge.ani")
    with open(huge, "wb") as f:
        f.write(b"RIFF\xf8\xff\xff\x7fACON")
        f.truncate((64 << 20) + 1)
    for path, code in ((ani("error-notani"), 3), (ani("error-noframes"), 0), (huge, 1)):
        result, lines = run_check(["still", path, os.path.join(work, "refused.rgba")], cache)
        c.expect(result == 3 and lines and lines[0].startswith("error %d " % code) and
                 len(lines[0]) > len("error 0 "), "%s: refused with code %d and a message" %
                 (os.path.basename(path), code), lines)

    # Hostile files: an animation or gdk-pixbuf's error (exit 3), never a crash; every cut of
    # every fixture ends in one or the other.
    for name in names:
        folder = os.path.join(work, name + ".h")
        os.makedirs(folder, exist_ok=True)
        code, lines = run_check(["anim", ani(name), 4, folder], cache)
        c.expect(code in (0, 3), "%s: loads or is refused" % name, (code, lines[-3:]))
        code, lines = run_check(["cuts", ani(name), 37], cache)
        c.expect(code == 0, "%s: every cut at 37 bytes ends cleanly" % name, (code, lines[-3:]))

    # The real corpus: every file anitool reads.
    corpus = argv[2] if len(argv) > 2 else None
    thumbs = [ani("pngframes"), ani("multisize")]
    if corpus:
        thumbs += [os.path.join(corpus, n) for n in sorted(os.listdir(corpus))
                   if n.endswith(".ani")][:2]
    check_thumbnailer(c, cache, work, thumbs)
    if corpus:
        checked = 0
        for name in sorted(f for f in os.listdir(corpus) if f.endswith(".ani")):
            if check_file(c, tool, cache, os.path.join(corpus, name), work, "corpus " + name,
                          (4096,), system):
                checked += 1
        print("corpus: %d files checked" % checked)
    return c.report("gdk_module")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
