"""anitool to-xcursor and from-xcursor, checked with libXcursor's own loader: what libXcursor
reads from our Xcursor files (images per step, delays, hotspots, nominal size, premultiplied
pixels), the round trips ANI -> Xcursor -> ANI and Xcursor -> ANI -> Xcursor, the choice of a
nominal size, hostile Xcursor files refused without output, and the corpus converted.

usage: tool_xcursor.py ANITOOL [CORPUS_DIR]   (ANI_XCURSOR_DUMP names the libXcursor reader)"""

import os
import shutil
import subprocess
import struct
import sys

from tooltest import (SKIP, Checker, ani_of_resources, file_bytes, hotspots_of, icon_resources,
                      info, join_resource, need_tool, premultiplied, read_png, resource_images,
                      scratch_dir, steps_of, write_rgba_png, xcursor_dump, extracted_png)

IMAGE_TYPE = 0xFFFD0002
COMMENT_TYPE = 0xFFFE0001


# --- Xcursor files made here, the format being small -----------------------------------------

def xcursor_bytes(images, comment=None):
    """images: dicts with size, width, height, xhot, yhot, delay and pixels (premultiplied ARGB
    words, row by row). An optional comment chunk comes first, as xcursorgen can write one."""
    chunks = []
    if comment is not None:
        text = comment.encode()
        chunks.append((COMMENT_TYPE, 1, struct.pack("<5I", 20, COMMENT_TYPE, 1, 1, len(text)) +
                       text))
    for im in images:
        head = struct.pack("<9I", 36, IMAGE_TYPE, im["size"], 1, im["width"], im["height"],
                           im["xhot"], im["yhot"], im["delay"])
        chunks.append((IMAGE_TYPE, im["size"],
                       head + struct.pack("<%dI" % len(im["pixels"]), *im["pixels"])))
    out = bytearray(struct.pack("<4sIII", b"Xcur", 16, 0x10000, len(chunks)))
    position = 16 + 12 * len(chunks)
    body = bytearray()
    for kind, subtype, data in chunks:
        out += struct.pack("<III", kind, subtype, position + len(body))
        body += data
    return bytes(out + body)


def image(size, width, height, xhot=0, yhot=0, delay=50, pixels=None, colour=0xFF204060):
    return {"size": size, "width": width, "height": height, "xhot": xhot, "yhot": yhot,
            "delay": delay, "pixels": pixels if pixels is not None else [colour] * (width * height)}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


# --- rounding, as the conversions promise it -------------------------------------------------

def straighten(rgba):
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        a = out[i + 3]
        for k in range(3):
            out[i + k] = 0 if a == 0 else min(255, (out[i + k] * 255 + a // 2) // a)
    return bytes(out)


def argb_words_to_rgba(words):
    return b"".join(bytes(((w >> 16) & 255, (w >> 8) & 255, w & 255, w >> 24)) for w in words)


def jiffies(ms):
    return max(1, (ms * 60 + 500) // 1000)


def ms(j):
    return (j * 1000 + 30) // 60


# --- reading back ------------------------------------------------------------------------------

def pages_rgba(tool, ani, folder):
    run = tool.run("extract", ani, "--all", "-o", folder)
    if run.code != 0:
        return None
    count = len(info(tool, ani)["pages"])
    return [read_png(extracted_png(folder, n)) for n in range(1, count + 1)]


def riff_chunks(path):
    """The chunk ids of an ANI file, LIST contents included."""
    data = file_bytes(path)
    ids, at = [], 12
    while at + 8 <= len(data):
        kind, length = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        ids.append(kind.decode("latin-1"))
        at += 12 if kind == b"LIST" else 8 + length + (length & 1)
    return ids


# --- fixtures -----------------------------------------------------------------------------------

# Alphas that matter: none, the least, soft ones either side of half, the most below opaque, full.
ALPHAS = (0, 1, 77, 128, 200, 254, 255)


def page_pixels(width, height, seed):
    """Every alpha above with colours that round differently, colour under alpha 0 too."""
    out = bytearray()
    for i in range(width * height):
        a = ALPHAS[(i + seed) % len(ALPHAS)]
        out += bytes(((i * 37 + seed * 11) & 255, (i * 91 + 5) & 255, (255 - i * 13) & 255, a))
    return bytes(out)


def write_rgba_png_file(path, width, height, rgba):
    write_rgba_png(path, width, height, rgba)
    return path


def make_ani(tool, folder, name, sizes, hotspots, sequence=None, delays=None):
    """An ANI file of 32-bit pages (one per size) with the given hotspots; the sequence (pages
    from 1) and per-page delays in ms applied with set."""
    pngs = []
    for n, (w, h) in enumerate(sizes):
        pngs.append(write_rgba_png_file(os.path.join(folder, "%s-%d.png" % (name, n)), w, h,
                                        page_pixels(w, h, n)))
    ani = os.path.join(folder, name + ".ani")
    assert tool.run("create", ani, *pngs, "--bits", 32, "--delay", 50).code == 0
    if sequence:
        assert tool.run("set", ani, "--sequence", ",".join(map(str, sequence))).code == 0
    for n, spot in enumerate(hotspots, 1):
        assert tool.run("set", ani, "--page", n, "--hotspot", "%d,%d" % spot).code == 0
    for n, delay in (delays or {}).items():
        assert tool.run("set", ani, "--page", n, "--delay", delay).code == 0
    return ani


# --- the checks ---------------------------------------------------------------------------------

def check_ani_to_xcursor_and_back(c, tool, out):
    # Page 1 shown twice through a seq table, each page its own hotspot, page 3 its own time.
    ani = make_ani(tool, out, "seq", [(16, 16)] * 3, [(0, 0), (7, 3), (15, 15)],
                   sequence=[1, 2, 1, 3], delays={3: 200})
    original = info(tool, ani)
    c.expect(steps_of(original) == [(1, 3), (2, 3), (1, 3), (3, 12)], "fixture steps", original)
    xc = os.path.join(out, "seq.xcursor")
    c.exited(tool.run("to-xcursor", ani, "-o", xc), 0, "to-xcursor")
    code, seen = xcursor_dump(xc, frames=os.path.join(out, "seq-frames"))
    if not c.expect(code == 0, "libXcursor loads what to-xcursor wrote", code):
        return
    images = seen["images"]
    pages = pages_rgba(tool, ani, os.path.join(out, "seq-pages"))
    c.expect(seen["sizes"] == [16], "one nominal size, the frame size", seen)
    c.expect([im["delay"] for im in images] == [s["ms"] for s in original["steps"]],
             "one image per step, each step's time in ms", seen)
    spots = hotspots_of(original)
    c.expect([(im["xhot"], im["yhot"]) for im in images] ==
             [spots[s["page"] - 1] for s in original["steps"]], "each image its page's hotspot",
             seen)
    for k, step in enumerate(original["steps"]):
        got = file_bytes(os.path.join(out, "seq-frames", "%d.rgba" % k))
        c.expect(got == premultiplied(pages[step["page"] - 1].rgba),
                 "image %d: the page's pixels premultiplied, rounded" % k)

    back = os.path.join(out, "seq-back.ani")
    c.exited(tool.run("from-xcursor", xc, "-o", back), 0, "from-xcursor of our own file")
    record = info(tool, back)
    c.expect(steps_of(record) == steps_of(original), "round trip: step order and jiffies", record)
    c.expect(hotspots_of(record) == spots, "round trip: hotspots", record)
    c.expect("seq " in riff_chunks(back), "a page shown twice comes back through a seq table",
             riff_chunks(back))
    c.expect(all(p["BitsPerPixel"] == 32 for p in record["pages"]), "32-bit frames", record)
    returned = pages_rgba(tool, back, os.path.join(out, "seq-back-pages"))
    for n, (before, after) in enumerate(zip(pages, returned), 1):
        # Opaque pixels come back exactly, transparent ones as transparent black, soft ones as
        # the rounding gives them.
        c.expect(after.rgba == straighten(premultiplied(before.rgba)),
                 "round trip page %d: pixels as premultiplying and back give them" % n)
        exact = all(before.rgba[i:i + 4] == after.rgba[i:i + 4]
                    for i in range(0, len(before.rgba), 4) if before.rgba[i + 3] == 255)
        cleared = all(after.rgba[i:i + 4] == b"\0\0\0\0"
                      for i in range(0, len(before.rgba), 4) if before.rgba[i + 3] == 0)
        c.expect(exact and cleared, "round trip page %d: alpha 255 exact, alpha 0 cleared" % n)

    # Every page once in order: no seq table comes back.
    plain = make_ani(tool, out, "plain", [(16, 16)] * 2, [(1, 2), (3, 4)], delays={2: 100})
    xc = os.path.join(out, "plain.xcursor")
    back = os.path.join(out, "plain-back.ani")
    c.exited(tool.run("to-xcursor", plain, "-o", xc), 0, "to-xcursor, no seq")
    c.exited(tool.run("from-xcursor", xc, "-o", back), 0, "from-xcursor, no seq")
    c.expect(steps_of(info(tool, back)) == [(1, 3), (2, 6)], "plain round trip keeps the times",
             info(tool, back))
    c.expect("seq " not in riff_chunks(back), "no seq table when no page repeats",
             riff_chunks(back))


def check_to_xcursor_choices(c, tool, out):
    # Pages of two sizes: one nominal size, the larger side, so that every step plays.
    mixed = make_ani(tool, out, "mixed", [(16, 16), (24, 20)], [(2, 2), (20, 19)])
    xc = os.path.join(out, "mixed.xcursor")
    c.exited(tool.run("to-xcursor", mixed, "-o", xc), 0, "to-xcursor, pages of two sizes")
    code, seen = xcursor_dump(xc, size=24)
    c.expect(code == 0 and seen["sizes"] == [24] and
             [(im["width"], im["height"], im["xhot"], im["yhot"]) for im in seen["images"]] ==
             [(16, 16, 2, 2), (24, 20, 20, 19)],
             "pages of two sizes under one nominal size, each image its own size", seen)

    # Steps of 0 jiffies, which a player skips, are left out; a still cursor keeps one image.
    zero = make_ani(tool, out, "zero", [(8, 8)] * 3, [(0, 0)] * 3)
    assert tool.run("set", zero, "--page", 2, "--jiffies", 0).code == 0
    xc = os.path.join(out, "zero.xcursor")
    c.exited(tool.run("to-xcursor", zero, "-o", xc), 0, "to-xcursor, a step of 0 jiffies")
    code, seen = xcursor_dump(xc)
    c.expect(code == 0 and [im["delay"] for im in seen["images"]] == [50, 50],
             "a step of 0 jiffies is left out", seen)
    assert tool.run("set", zero, "--jiffies", 0).code == 0
    c.exited(tool.run("to-xcursor", zero, "-o", xc), 0, "to-xcursor, every step 0 jiffies")
    code, seen = xcursor_dump(xc)
    c.expect(code == 0 and [im["delay"] for im in seen["images"]] == [0],
             "every step 0 jiffies: a still cursor, its first image with delay 0", seen)

    c.exited(tool.run("to-xcursor", zero, "-o", zero), 1, "to-xcursor onto its input")


def check_xcursor_to_ani_and_back(c, tool, out):
    # Every premultiplied pixel a file may hold (colour at most alpha) comes back exactly.
    a_values = (1, 2, 77, 128, 254, 255)
    pixels = []
    for a in a_values:
        for p in range(0, a + 1, max(1, a // 40)):
            pixels.append((a << 24) | (p << 16) | ((a - p) << 8) | (p // 2))
    side = 16
    while side * side < len(pixels):
        side += 1
    pixels += [0] * (side * side - len(pixels))
    other = [0xFF000000 | (i * 2654435761 & 0xFFFFFF) for i in range(side * side)]
    first = image(24, side, side, xhot=3, yhot=5, delay=50, pixels=pixels)
    second = image(24, side, side, xhot=side - 1, yhot=0, delay=70, pixels=other)
    # The first again: one page shown by two steps; a delay of 0 becomes the shortest step.
    third = dict(first, delay=0)
    source = write(os.path.join(out, "source.xcursor"),
                   xcursor_bytes([first, second, third], comment="made by the test"))
    ani = os.path.join(out, "from.ani")
    run = tool.run("from-xcursor", source, "-o", ani)
    c.exited(run, 0, "from-xcursor")
    record = info(tool, ani)
    if not c.expect(record is not None, "the ANI file from-xcursor wrote loads", run):
        return
    c.expect(steps_of(record) == [(1, 3), (2, 4), (1, 1)],
             "identical images share a page; ms to jiffies rounded, at least 1", record)
    c.expect(hotspots_of(record) == [(3, 5), (side - 1, 0)], "hotspots kept", record)
    c.expect("seq " in riff_chunks(ani), "a shared page comes with a seq table")
    pages = pages_rgba(tool, ani, os.path.join(out, "from-pages"))
    c.expect(pages[0].rgba == straighten(argb_words_to_rgba(pixels)),
             "pixels un-premultiplied, rounded")

    again = os.path.join(out, "again.xcursor")
    c.exited(tool.run("to-xcursor", ani, "-o", again), 0, "to-xcursor of from-xcursor's file")
    code, seen = xcursor_dump(again, frames=os.path.join(out, "again-frames"))
    if not c.expect(code == 0, "libXcursor loads the file again", code):
        return
    c.expect([im["delay"] for im in seen["images"]] == [ms(jiffies(d)) for d in (50, 70, 0)],
             "delays to the jiffy", seen)
    c.expect([(im["xhot"], im["yhot"]) for im in seen["images"]] ==
             [(3, 5), (side - 1, 0), (3, 5)], "hotspots back", seen)
    for k, words in enumerate((pixels, other, pixels)):
        c.expect(file_bytes(os.path.join(out, "again-frames", "%d.rgba" % k)) ==
                 argb_words_to_rgba(words), "image %d: the same premultiplied pixels" % k)

    # What no premultiplied file should hold is still read sanely: colour under alpha 0 is
    # dropped, colour above alpha is as bright as it gets.
    odd = write(os.path.join(out, "odd.xcursor"),
                xcursor_bytes([image(8, 2, 1, pixels=[0x00FF8040, 0x40FF2010])]))
    c.exited(tool.run("from-xcursor", odd, "-o", ani), 0, "from-xcursor of pixels not premultiplied")
    pages = pages_rgba(tool, ani, os.path.join(out, "odd-pages"))
    c.expect(pages and pages[0].rgba == bytes((0, 0, 0, 0, 255, 128, 64, 64)),
             "colour under alpha 0 dropped, colour above alpha clamped",
             pages and pages[0].rgba)


def check_sizes(c, tool, out):
    # Each nominal size's images have their own width, so the page shows which size was taken.
    def sizes_file(name, sizes):
        return write(os.path.join(out, name + ".xcursor"),
                     xcursor_bytes([image(s, w, w) for s, w in sizes]))

    cases = [
        # (what, (nominal size, image side) ..., --size, taken side or None for refused)
        ("nearest 32 by default", [(48, 40), (24, 20), (64, 50)], None, 20),
        ("a tie takes the larger", [(24, 20), (40, 36)], None, 36),
        ("--size picks", [(24, 20), (48, 40)], 48, 40),
        ("--size absent from the file", [(24, 20), (48, 40)], 32, None),
        ("256 is the largest frame", [(32, 256)], None, 256),
        ("larger frames refused", [(32, 257), (24, 20)], 32, None),
    ]
    for n, (what, sizes, size, taken) in enumerate(cases):
        source = sizes_file("sizes%d" % n, sizes)
        ani = os.path.join(out, "sizes%d.ani" % n)
        run = tool.run("from-xcursor", source, "-o", ani, *(["--size", size] if size else []))
        if taken is None:
            c.exited(run, 1, what)
            c.expect(not os.path.exists(ani), what + ": no output", run)
            c.expect("size" in run.err, what + ": says which sizes", run)
        else:
            c.exited(run, 0, what)
            record = info(tool, ani)
            c.expect(record and record["Width"] == taken, what, record)
    # Two images of the chosen size, one of another: only the chosen size's steps.
    source = write(os.path.join(out, "anim.xcursor"),
                   xcursor_bytes([image(32, 4, 4, colour=0xFF0000FF), image(48, 6, 6),
                                  image(32, 4, 4, colour=0xFFFF0000, delay=100)]))
    ani = os.path.join(out, "anim.ani")
    c.exited(tool.run("from-xcursor", source, "-o", ani), 0, "an animated size among others")
    c.expect(steps_of(info(tool, ani)) == [(1, 3), (2, 6)], "the chosen size's steps only",
             info(tool, ani))


def check_every_size(c, tool, out):
    # Two pages of 16 pixels and two of 24, each its own hotspot, joined page by page into
    # resources of two images: every page holds both sizes.
    small = make_ani(tool, out, "small", [(16, 16)] * 2, [(1, 2), (3, 4)], delays={2: 100})
    large = make_ani(tool, out, "large", [(24, 24)] * 2, [(20, 21), (5, 6)])
    want = {16: (small, [(1, 2), (3, 4)]), 24: (large, [(20, 21), (5, 6)])}
    small_res, large_res = icon_resources(small), icon_resources(large)
    both = [resource_images(a) + resource_images(b) for a, b in zip(small_res, large_res)]
    jiffies = [3, 6]
    only_small = os.path.join(out, "only-small.xcursor")
    c.exited(tool.run("to-xcursor", small, "-o", only_small), 0, "to-xcursor of one size")

    for order, pages in (("small first", both), ("large first", [p[::-1] for p in both])):
        ani = write(os.path.join(out, "two-%s.ani" % order[0]),
                    ani_of_resources([join_resource(p) for p in pages], jiffies))
        xc = os.path.join(out, "two-%s.xcursor" % order[0])
        c.exited(tool.run("to-xcursor", ani, "-o", xc), 0, order + ": to-xcursor")
        code, seen = xcursor_dump(xc)
        if not c.expect(code == 0 and seen["sizes"] == [16, 24], order + ": both sizes", seen):
            continue
        for size, (reference, spots) in want.items():
            frames = os.path.join(out, "two-%s-%d" % (order[0], size))
            code, seen = xcursor_dump(xc, size=size, frames=frames)
            images = seen["images"] if code == 0 else []
            what = "%s, size %d: " % (order, size)
            c.expect([(im["width"], im["xhot"], im["yhot"]) for im in images] ==
                     [(size,) + spot for spot in spots], what + "its images and hotspots", seen)
            c.expect([im["delay"] for im in images] == [50, 100], what + "the steps' times",
                     seen)
            rgba = pages_rgba(tool, reference, frames + "-pages")
            c.expect(all(file_bytes(os.path.join(frames, "%d.rgba" % k)) ==
                         premultiplied(rgba[k].rgba) for k in range(len(images))),
                     what + "each image's own pixels")
        first = os.path.join(out, "two-%s-first.xcursor" % order[0])
        c.exited(tool.run("to-xcursor", ani, "-o", first, "--first-image"), 0, order)
        if order == "small first":
            c.expect(file_bytes(first) == file_bytes(only_small),
                     "--first-image writes what the first images alone give, byte for byte")
        code, seen = xcursor_dump(first)
        c.expect(code == 0 and seen["sizes"] == [16 if order == "small first" else 24],
                 order + ": --first-image writes the first image's size only", seen)

    # A size that a page lacks, or whose image is damaged, is left out: the rest is as one size.
    direct = 6 + 16 * 2

    def damaged(offset_and_size):
        """Page 2's resource, its second entry's size and offset as given."""
        (entry0, data0), (entry1, data1) = both[1]
        size, offset = offset_and_size(len(data1))
        return (struct.pack("<HHH", 0, 2, 2) +
                entry0[:8] + struct.pack("<II", len(data0), direct) +
                entry1[:8] + struct.pack("<II", size, offset) + data0 + data1)

    cases = [
        ("page 2 lacks size 24", join_resource(both[1][:1])),
        ("page 2's second image lies past its resource", damaged(lambda n: (n, 10 ** 6))),
        ("page 2's second image has no bytes", damaged(lambda n: (0, direct))),
        ("page 2's second image starts in the directory", damaged(lambda n: (n, 6))),
    ]
    for n, (what, second) in enumerate(cases):
        ani = write(os.path.join(out, "lacking%d.ani" % n),
                    ani_of_resources([join_resource(both[0]), second], jiffies))
        xc = os.path.join(out, "lacking%d.xcursor" % n)
        c.exited(tool.run("to-xcursor", ani, "-o", xc), 0, what)
        c.expect(os.path.exists(xc) and file_bytes(xc) == file_bytes(only_small),
                 what + ": only the size every page holds", xcursor_dump(xc)[1])

    # Pages whose further images are large and compress well: the tool loads no more of them
    # than a budget allows (256 MB of RGBA), and the pages past it lack the size.
    big = os.path.join(out, "big.png")
    write_rgba_png(big, 1024, 1024, bytes(4 * 1024 * 1024))
    big_entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 1, 0, 0)
    hostile = join_resource(both[0][:1] + [(big_entry, file_bytes(big))] * 31)
    for pages, sizes in ((2, [16, 1024]), (5, [16])):
        ani = write(os.path.join(out, "budget%d.ani" % pages),
                    ani_of_resources([hostile] * pages, [3] * pages))
        xc = os.path.join(out, "budget%d.xcursor" % pages)
        c.exited(tool.run("to-xcursor", ani, "-o", xc), 0, "%d pages of 31 large images" % pages)
        code, seen = xcursor_dump(xc)
        c.expect(code == 0 and seen["sizes"] == sizes,
                 "%d pages of 31 large images: sizes %s" % (pages, sizes), seen and seen["sizes"])

    # A .cur of two images, and a theme of it and of the two-size animation.
    cur = write(os.path.join(out, "two.cur"), join_resource(both[0]))
    xc = os.path.join(out, "two-cur.xcursor")
    c.exited(tool.run("to-xcursor", cur, "-o", xc), 0, "to-xcursor of a .cur of two images")
    code, seen = xcursor_dump(xc)
    c.expect(code == 0 and [(im["size"], im["xhot"], im["yhot"], im["delay"])
                            for im in seen["images"]] == [(16, 1, 2, 0), (24, 20, 21, 0)],
             ".cur: each size its own hotspot, still", seen)
    folder = os.path.join(out, "windows")
    os.mkdir(folder)
    write(os.path.join(folder, "arrow.cur"), file_bytes(cur))
    write(os.path.join(folder, "busy.ani"), file_bytes(os.path.join(out, "two-s.ani")))
    for flag, sizes in (([], [16, 24]), (["--first-image"], [16])):
        theme = os.path.join(out, "theme" + "".join(flag))
        c.exited(tool.run("theme", folder, "-o", theme, *flag), 0, "theme %s" % flag)
        for name in ("left_ptr", "wait"):
            code, seen = xcursor_dump(os.path.join(theme, "cursors", name))
            c.expect(code == 0 and seen["sizes"] == sizes,
                     "theme %s: %s holds sizes %s" % (flag, name, sizes), seen)
    c.expect(file_bytes(os.path.join(out, "theme--first-image", "cursors", "wait")) ==
             file_bytes(os.path.join(out, "two-s-first.xcursor")),
             "theme --first-image: the cursor as to-xcursor --first-image writes it")


def xcursorgen_file(folder, name, lines):
    """An Xcursor file made by the real xcursorgen from LINES: (size, xhot, yhot, seed, delay),
    each image SIZE x SIZE of soft and opaque pixels."""
    config = []
    for k, (size, xhot, yhot, seed, delay) in enumerate(lines):
        png = write_rgba_png_file(os.path.join(folder, "%s-%d.png" % (name, k)), size, size,
                                  page_pixels(size, size, seed))
        config.append("%d %d %d %s %d" % (size, xhot, yhot, png, delay))
    cfg = os.path.join(folder, name + ".cfg")
    with open(cfg, "w") as f:
        f.write("\n".join(config) + "\n")
    out = os.path.join(folder, name + ".xcursor")
    subprocess.run(["xcursorgen", cfg, out], check=True, capture_output=True)
    return out


def xcursor_view(path, folder):
    """libXcursor's view of PATH: {size: [(width, height, xhot, yhot, delay, premultiplied
    RGBA)]}, or None."""
    code, seen = xcursor_dump(path)
    if code != 0:
        return None
    view = {}
    for size in seen["sizes"]:
        frames = os.path.join(folder, "%s-%d" % (os.path.basename(path), size))
        code, images = xcursor_dump(path, size=size, frames=frames)
        view[size] = [(im["width"], im["height"], im["xhot"], im["yhot"], im["delay"],
                       file_bytes(os.path.join(frames, "%d.rgba" % k)))
                      for k, im in enumerate(images["images"])] if code == 0 else None
    return view


def check_every_size_back(c, tool, out):
    # Three sizes of three frames made by xcursorgen, each size and frame its own hotspot, the
    # first frame again at the end: every size comes back, pixels within the rounding.
    if shutil.which("xcursorgen") is None:
        print("no xcursorgen: its files are not converted")
        return
    lines = [(side, f % 3 + side // 8, 2 * (f % 3) + side // 6, 10 * (f % 3) + side, delay)
             for f, delay in enumerate((50, 100, 150, 50)) for side in (24, 32, 48)]
    source = xcursorgen_file(out, "three", lines)
    ani = os.path.join(out, "three.ani")
    run = tool.run("from-xcursor", source, "-o", ani)
    c.exited(run, 0, "from-xcursor of three sizes")
    c.expect("from sizes 24, 32, 48" in run.out and "3 pages, 4 steps" in run.out,
             "every size, identical frames shared", run)
    record = info(tool, ani)
    c.expect(record and record["Width"] == 32 and steps_of(record) == [(1, 3), (2, 6), (3, 9),
                                                                       (1, 3)],
             "the main image nearest 32; the steps and times", record)
    back = os.path.join(out, "three-back.xcursor")
    c.exited(tool.run("to-xcursor", ani, "-o", back), 0, "to-xcursor of it")
    got, want = xcursor_view(back, out), xcursor_view(source, out)
    if c.expect(got and want and sorted(got) == sorted(want) == [24, 32, 48],
                "every size back", got and sorted(got)):
        for size in got:
            c.expect([im[:5] for im in got[size]] == [im[:5] for im in want[size]],
                     "size %d: sizes, hotspots and delays" % size,
                     ([im[:5] for im in got[size]], [im[:5] for im in want[size]]))
            c.expect(all(len(a[5]) == len(b[5]) and all(abs(x - y) <= 1
                                                        for x, y in zip(a[5], b[5]))
                         for a, b in zip(got[size], want[size])),
                     "size %d: pixels within premultiplying's rounding" % size)

    def sizes_file(name, images):
        return write(os.path.join(out, name + ".xcursor"), xcursor_bytes(images))

    cases = [
        # (what, images, --size, the sizes kept, steps (page, jiffies), a note on stderr); the
        # sizes come back from to-xcursor as the images' sides
        ("--size takes one", [image(24, 20, 20), image(48, 40, 40)], 48, [48], [(1, 3)], None),
        ("frames that disagree: the size of most frames leads",
         [image(32, 4, 4, colour=0xFF0000FF, delay=100), image(32, 4, 4, colour=0xFF00FF00),
          image(32, 4, 4, colour=0xFFFF0000), image(48, 6, 6, delay=300),
          image(48, 6, 6, colour=0xFF00FFFF, delay=300)], None, [32, 48],
         [(1, 6), (2, 3), (3, 3)], "size 48 has 2 images where size 32 has 3"),
        ("times that disagree: the lead's kept",
         [image(32, 4, 4, delay=100), image(48, 6, 6, delay=200)], None, [32, 48], [(1, 12)],
         "size 32's times differ from 48's"),
        ("a size too large for a frame is left out",
         [image(32, 4, 4), image(300, 300, 300)], None, [32], [(1, 3)],
         "size 300 has an image of 300 x 300 pixels"),
    ]
    for n, (what, images, size, kept, steps, note) in enumerate(cases):
        ani = os.path.join(out, "every%d.ani" % n)
        run = tool.run("from-xcursor", sizes_file("every%d" % n, images), "-o", ani,
                       *(["--size", size] if size else []))
        if not c.exited(run, 0, what):
            continue
        c.expect(("from sizes " if len(kept) > 1 else "from size ") +
                 ", ".join(map(str, kept)) in run.out, what + ": the sizes kept", run)
        c.expect(steps_of(info(tool, ani)) == steps, what + ": the steps", info(tool, ani))
        c.expect(note is None or note in run.err, what + ": noted", run)
        code, seen = xcursor_dump(os.path.join(out, "every%d-back.xcursor" % n)) \
            if tool.run("to-xcursor", ani, "-o", os.path.join(out, "every%d-back.xcursor" % n)
                        ).code == 0 else (1, None)
        sides = sorted({im["width"] for im in images if im["size"] in kept})
        c.expect(code == 0 and seen["sizes"] == sides, what + ": to-xcursor gives them back",
                 seen and seen["sizes"])
    # 48's two images spread over 32's three steps: 0, 0, 1.
    code, seen = xcursor_dump(os.path.join(out, "every1-back.xcursor"), size=48)
    c.expect(code == 0 and [im["width"] for im in seen["images"]] == [6, 6, 6] and
             [im["delay"] for im in seen["images"]] == [100, 50, 50], "spread at 32's times",
             seen)


def check_hostile(c, tool, out):
    good = xcursor_bytes([image(32, 8, 8), image(32, 8, 8, delay=70)])
    toc_end = 16 + 12 * 2

    def patched(offset, fmt, *values):
        data = bytearray(good)
        struct.pack_into(fmt, data, offset, *values)
        return bytes(data)

    first_chunk = struct.unpack_from("<I", good, 16 + 8)[0]
    cases = [
        ("empty file", b""),
        ("not an Xcursor file", b"RIFF" + good[4:]),
        ("truncated in its pixels", good[:-10]),
        ("truncated in its table", good[:toc_end - 5]),
        ("a table of 2^32 - 1 entries", patched(12, "<I", 0xFFFFFFFF)),
        ("an image placed past the end", patched(16 + 8, "<I", len(good) + 100)),
        ("an image of 32767 x 32767 in a small file", patched(first_chunk + 16, "<II", 0x7FFF,
                                                              0x7FFF)),
        ("an image of 0 x 8", patched(first_chunk + 16, "<I", 0)),
        ("a chunk whose size differs from its table entry", patched(first_chunk + 8, "<I", 48)),
        ("a table listing comments only", patched(16, "<I", COMMENT_TYPE)[:toc_end - 12]),
        ("more images of one size than an ANI file takes",
         xcursor_bytes([image(32, 1, 1, delay=n + 1) for n in range(1025)])),
    ]
    for n, (what, data) in enumerate(cases):
        source = write(os.path.join(out, "hostile%d.xcursor" % n), data)
        ani = os.path.join(out, "hostile%d.ani" % n)
        write(ani, b"left as it was")
        run = tool.run("from-xcursor", source, "-o", ani)
        c.exited(run, 1, what)
        c.expect(file_bytes(ani) == b"left as it was", what + ": the output is left as it was")
    left = [f for f in os.listdir(out) if not f.startswith("hostile")]
    c.expect(not left, "no temporary file is left beside the outputs", left)
    c.exited(tool.run("from-xcursor", out, "-o", os.path.join(out, "hostile-dir.ani")), 1,
             "a folder as the Xcursor file")
    missing = os.path.join(out, "hostile-missing", "out.ani")
    c.exited(tool.run("from-xcursor", write(os.path.join(out, "hostile-good.xcursor"), good),
                      "-o", missing), 1, "an output in a folder that does not exist")
    source = write(os.path.join(out, "hostile-self.xcursor"), good)
    c.exited(tool.run("from-xcursor", source, "-o", source), 1, "from-xcursor onto its input")
    c.expect(file_bytes(source) == good, "the input is left as it was")


def check_corpus(c, tool, out, corpus):
    if not corpus or not os.path.isdir(corpus):
        print("no corpus: its files are not converted")
        return
    converted = 0
    for name in sorted(f for f in os.listdir(corpus) if f.endswith(".ani")):
        path = os.path.join(corpus, name)
        record = info(tool, path)
        xc = os.path.join(out, "corpus-" + name + ".xcursor")
        run = tool.run("to-xcursor", path, "-o", xc)
        if run.code != 0:
            # A file the codec does not read is refused, never half-converted.
            c.expect(run.code == 1 and run.err and not os.path.exists(xc),
                     name + ": refused with a reason, nothing written", run)
            continue
        converted += 1
        code, seen = xcursor_dump(xc)
        if not c.expect(code == 0, name + ": libXcursor loads the converted file", code):
            continue
        shown = [s["ms"] for s in record["steps"] if s["jiffies"] > 0] or [0]
        # The largest first image's side, and every side that all pages hold.
        sides = [{max(im["Width"], im["Height"]) for im in p.get("images", [p])}
                 for p in record["pages"]]
        main = max(max(p["Width"], p["Height"]) for p in record["pages"])
        sizes = sorted({main} | set.intersection(*sides))
        c.expect(seen["sizes"] == sizes, name + ": the sizes every page holds",
                 (seen["sizes"], sizes))
        c.expect([im["delay"] for im in seen["images"]] == shown * len(seen["sizes"]),
                 name + ": one image per shown step and size, its time",
                 (shown, seen["images"][:3]))
    print("corpus: %d files converted and read back by libXcursor" % converted)
    c.expect(converted > 0, "some corpus files convert")


def main(argv):
    tool = need_tool(argv)
    if not os.access(os.environ.get("ANI_XCURSOR_DUMP", ""), os.X_OK):
        print("the libXcursor reader is not built")
        return SKIP
    out = scratch_dir("anitool-xcursor-")
    c = Checker()
    check_ani_to_xcursor_and_back(c, tool, out)
    check_to_xcursor_choices(c, tool, out)
    check_xcursor_to_ani_and_back(c, tool, out)
    check_sizes(c, tool, out)
    check_every_size(c, tool, out)
    check_every_size_back(c, tool, out)
    hostile = os.path.join(out, "hostile")
    os.mkdir(hostile)
    check_hostile(c, tool, hostile)
    check_corpus(c, tool, out, argv[2] if len(argv) > 2 else "")
    return c.report("tool_xcursor")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
