"""anitool create, append, insert, replace and delete: images come back as they went in, pages end
up in the order asked for, and a refused edit says why and leaves the file as it was.

usage: tool_edit.py ANITOOL   (ANI_FIXTURES names the program that writes the builder's files)"""

import os
import random
import struct
import sys

from tooltest import (SKIP, Checker, file_bytes, first_difference, made_fixtures, need_tool,
                      read_png,
                      scratch_dir, write_png, write_rgba_png, extracted_png)


def normalised(rgba):
    """What the tool stores for RGBA input: alpha below 128 is outside the region and becomes
    transparent black; other pixels keep their colour and are opaque."""
    out = bytearray()
    for i in range(0, len(rgba), 4):
        out += bytes(rgba[i:i + 3]) + b"\xff" if rgba[i + 3] >= 128 else b"\0\0\0\0"
    return bytes(out)


def colour_image(width, height, colours, seed):
    """RGBA pixels with exactly `colours` distinct colours once transparent pixels are black
    (black is one of them); every eleventh pixel is transparent and carries a random colour."""
    rng = random.Random(seed)
    palette = [(0, 0, 0)]
    seen = set(palette)
    while len(palette) < colours:
        colour = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        if colour not in seen:
            seen.add(colour)
            palette.append(colour)
    count = width * height
    opaque = [i for i in range(count) if i % 11 != 5]
    assert len(opaque) >= colours, "too small an image for its colours"
    shades = [palette[k % colours] for k in range(len(opaque))]
    rng.shuffle(shades)
    rgba = bytearray()
    for i in range(count):
        rgba += bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256), 0))
    for i, colour in zip(opaque, shades):
        rgba[4 * i:4 * i + 4] = bytes(colour + (255,))
    return bytes(rgba)


class Images:
    """PNG files written for the test, with what the tool must give back for each."""

    def __init__(self, folder):
        self.folder = folder
        self.expected = {}

    def rgba(self, name, width, height, rgba):
        path = os.path.join(self.folder, name + ".png")
        write_rgba_png(path, width, height, rgba)
        self.expected[path] = (width, height, normalised(rgba))
        return path

    def colours(self, name, width, height, colours, seed=1):
        return self.rgba(name, width, height, colour_image(width, height, colours, seed))


def extracted(c, tool, ani, what):
    """The pages of ani as (width, height, rgba), through extract --all."""
    folder = scratch_dir("anitool-pages-")
    run = tool.run("extract", ani, "--all", "-o", folder)
    if not c.exited(run, 0, what + ": extract --all"):
        return []
    pages = []
    for n in range(1, len([f for f in os.listdir(folder) if f.endswith(".png")]) + 1):
        png = read_png(extracted_png(folder, n))
        pages.append((png.width, png.height, png.rgba))
    return pages


def expect_pages(c, tool, ani, images, what):
    pages = extracted(c, tool, ani, what)
    c.expect(len(pages) == len(images), what + ": page count", (len(pages), len(images)))
    for n, (page, want) in enumerate(zip(pages, images), start=1):
        ok = page[:2] == want[:2] and page[2] == want[2]
        c.expect(ok, "%s: page %d (size, first differing pixel)" % (what, n),
                 (page[:2], want[:2], first_difference(page[2], want[2], want[0])))


def bits_of(tool, ani, page=1):
    run = tool.run("info", ani, "--page", page, "--json")
    return run.json()["BitsPerPixel"] if run.code == 0 else None


def check_round_trip(c, tool, images, out):
    # Every depth that holds the image's colours gives the pixels and transparency back exactly.
    for colours, width, height in [(2, 37, 23), (16, 33, 1), (256, 40, 30), (300, 31, 17)]:
        png = images.colours("c%d" % colours, width, height, colours, seed=colours)
        for bits in (1, 4, 8, 24):
            if colours > (1 << bits) and bits != 24:
                continue
            ani = os.path.join(out, "c%d-%d.ani" % (colours, bits))
            what = "%d colours at %d bits" % (colours, bits)
            run = tool.run("create", ani, png, "--bits", bits)
            if c.exited(run, 0, what + ": create"):
                c.expect(bits_of(tool, ani) == bits, what + ": stored depth", bits_of(tool, ani))
                expect_pages(c, tool, ani, [images.expected[png]], what)

    # Without --bits the smallest exact depth is taken.
    # Two colours other than black and white take 4 bits: a 1-bit frame shows black and white
    # whatever its palette (the rule was "up to 2 colours, 1 bit" before).
    for colours, bits in [(2, 4), (3, 4), (16, 4), (17, 8), (256, 8), (257, 24)]:
        png = images.colours("auto%d" % colours, 24, 24, colours, seed=colours + 1)
        ani = os.path.join(out, "auto%d.ani" % colours)
        if c.exited(tool.run("create", ani, png), 0, "create from %d colours" % colours):
            c.expect(bits_of(tool, ani) == bits, "%d colours are stored at %d bits" %
                     (colours, bits), bits_of(tool, ani))
            expect_pages(c, tool, ani, [images.expected[png]], "auto depth, %d colours" % colours)

    # The extreme sizes.
    for name, width, height, colours in [("tiny", 1, 1, 1), ("largest", 255, 255, 1000)]:
        png = images.colours(name, width, height, colours)
        ani = os.path.join(out, name + ".ani")
        if c.exited(tool.run("create", ani, png), 0, "create " + name):
            expect_pages(c, tool, ani, [images.expected[png]], name)


def soft_image(width, height, seed):
    """RGBA pixels with every alpha from 0 to 255 among them, a colour under each."""
    rng = random.Random(seed)
    rgba = bytearray()
    for i in range(width * height):
        rgba += bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256),
                       (i * 97 + 100) % 256 if i < 256 else rng.randrange(256)))
    return bytes(rgba)


def check_soft_alpha(c, tool, out):
    # Soft alpha makes a 32-bit frame that gives every pixel back exactly, the colour under a
    # transparent pixel included; so does --bits 32 for any image, and 256 x 256 is allowed.
    pngs = []
    for name, width, height in [("soft1", 1, 1), ("soft33", 33, 7), ("soft256", 256, 256)]:
        png = os.path.join(out, name + ".png")
        write_rgba_png(png, width, height, soft_image(width, height, width))
        pngs.append((png, (width, height, soft_image(width, height, width))))
    ani = os.path.join(out, "soft.ani")
    if c.exited(tool.run("create", ani, *[p for p, _ in pngs]), 0, "create from soft alpha"):
        c.expect([bits_of(tool, ani, n) for n in (1, 2, 3)] == [32, 32, 32],
                 "soft alpha is stored at 32 bits", [bits_of(tool, ani, n) for n in (1, 2, 3)])
        expect_pages(c, tool, ani, [want for _, want in pngs], "soft alpha")
    hard = colour_image(9, 5, 3, 4)
    png = os.path.join(out, "hard.png")
    write_rgba_png(png, 9, 5, hard)
    if c.exited(tool.run("create", ani, png, "--bits", 32), 0, "create --bits 32"):
        expect_pages(c, tool, ani, [(9, 5, hard)], "--bits 32")
    # 32-bit pages edited in among pages of other depths.
    mixed = os.path.join(out, "mixed.ani")
    steps = [(("create", mixed, png), [(9, 5, normalised(hard))]),
             (("insert", mixed, pngs[1][0], "--page", 1), [pngs[1][1], (9, 5, normalised(hard))]),
             (("append", mixed, pngs[0][0]),
              [pngs[1][1], (9, 5, normalised(hard)), pngs[0][1]]),
             (("replace", mixed, png, "--page", 1, "--bits", 32),
              [(9, 5, hard), (9, 5, normalised(hard)), pngs[0][1]])]
    for args, pages in steps:
        what = " ".join(str(x) for x in args).replace(out + os.sep, "")
        if not c.exited(tool.run(*args), 0, what):
            return
        expect_pages(c, tool, mixed, pages, "after " + what)


def check_png_kinds(c, tool, folder):
    """PNGs of every colour type and depth, as libpng would give them in RGBA."""
    w, h = 6, 4
    cases = []
    # Palette, 2 bits, entry 0 transparent through tRNS.
    palette = [(250, 10, 10), (10, 250, 10), (10, 10, 250), (200, 200, 0)]
    index = [[(x + y) % 4 for x in range(w)] for y in range(h)]
    rows = [bytes(sum(v << (6 - 2 * (x % 4)) for x, v in enumerate(r[i:i + 4]))
                  for i in range(0, w, 4)) for r in index]
    want = b"".join(b"\0\0\0\0" if v == 0 else bytes(palette[v]) + b"\xff"
                    for r in index for v in r)
    cases.append(("palette2", 3, 2, rows, dict(palette=palette, trns=[0, 255, 255, 255]), want))
    # Grey, 1 bit.
    grey1 = [[(x ^ y) & 1 for x in range(w)] for y in range(h)]
    rows = [bytes([sum(v << (7 - x) for x, v in enumerate(r))]) for r in grey1]
    want = b"".join(bytes([255 * v] * 3) + b"\xff" for r in grey1 for v in r)
    cases.append(("grey1", 0, 1, rows, {}, want))
    # Grey, 16 bits: values k * 257 scale to k exactly.
    greys = [[(x * 40 + y * 9) % 256 for x in range(w)] for y in range(h)]
    rows = [b"".join((v * 257).to_bytes(2, "big") for v in r) for r in greys]
    want = b"".join(bytes([v] * 3) + b"\xff" for r in greys for v in r)
    cases.append(("grey16", 0, 16, rows, {}, want))
    # Grey with soft alpha: kept exactly in a 32-bit frame; with --strict (no 32-bit frames)
    # alpha below 128 is transparent, 128 and above opaque.
    alphas = [0, 127, 128, 255, 64, 200]
    rows = [b"".join(bytes([(x * 50) % 256, alphas[x]]) for x in range(w)) for _ in range(h)]
    want = b"".join(bytes([(x * 50) % 256] * 3 + [alphas[x]]) for _ in range(h) for x in range(w))
    cases.append(("greyalpha", 4, 8, rows, {}, want))
    want = b"".join((bytes([(x * 50) % 256] * 3) + b"\xff") if alphas[x] >= 128 else b"\0\0\0\0"
                    for _ in range(h) for x in range(w))
    cases.append(("greyalpha-strict", 4, 8, rows, {}, want))
    # RGB, 16 bits.
    rgb = [[((x * 70) % 256, (y * 60) % 256, (x * y * 13) % 256) for x in range(w)]
           for y in range(h)]
    rows = [b"".join(b"".join((v * 257).to_bytes(2, "big") for v in p) for p in r) for r in rgb]
    want = b"".join(bytes(p) + b"\xff" for r in rgb for p in r)
    cases.append(("rgb16", 2, 16, rows, {}, want))
    # RGB, 8 bits, one colour made transparent by a tRNS colour key.
    rows = [b"".join(bytes(p) for p in r) for r in rgb]
    key = rgb[1][1]
    want = b"".join(b"\0\0\0\0" if p == key else bytes(p) + b"\xff" for r in rgb for p in r)
    cases.append(("rgbkey", 2, 8, rows, dict(trns=[0, key[0], 0, key[1], 0, key[2]]), want))

    for name, colour_type, depth, rows, extra, want in cases:
        png = os.path.join(folder, name + ".png")
        write_png(png, w, h, colour_type, depth, rows, **extra)
        ani = os.path.join(folder, name + ".ani")
        strict = ("--strict",) if name.endswith("-strict") else ()
        if c.exited(tool.run(*strict, "create", ani, png), 0, "create from a %s PNG" % name):
            expect_pages(c, tool, ani, [(w, h, want)], "%s PNG" % name)


def check_page_order(c, tool, images, out):
    a = images.colours("A", 32, 32, 12, seed=11)
    b = images.colours("B", 32, 32, 2, seed=12)
    cc = images.colours("C", 32, 32, 200, seed=13)
    d = images.colours("D", 20, 30, 500, seed=14)
    e = images.colours("E", 33, 5, 2, seed=15)
    f = images.colours("F", 7, 40, 40, seed=16)
    g = images.colours("G", 16, 16, 5, seed=17)
    ani = os.path.join(out, "order.ani")
    steps = [
        (("create", ani, a, b, cc), [a, b, cc]),
        (("insert", ani, d, "--page", 2), [a, d, b, cc]),
        (("replace", ani, e, "--page", 4), [a, d, b, e]),
        (("replace", ani, cc, "--page", 1), [cc, d, b, e]),
        (("delete", ani, "--page", 1), [d, b, e]),
        (("append", ani, f), [d, b, e, f]),
        (("insert", ani, g, "--page", 5), [d, b, e, f, g]),
        (("insert", ani, a, "--page", 1), [a, d, b, e, f, g]),
        (("delete", ani, "--page", 6), [a, d, b, e, f]),
        (("delete", ani, "--page", 3), [a, d, e, f]),
        (("create", ani, b), [b]),  # an existing file is replaced by the new one
    ]
    for args, order in steps:
        what = " ".join(str(x) for x in args[:1] + args[2:]).replace(out + os.sep, "")
        if not c.exited(tool.run(*args), 0, what):
            return
        expect_pages(c, tool, ani, [images.expected[p] for p in order], "after " + what)


def check_refusals(c, tool, images, out, fx):
    small = images.colours("small", 8, 8, 4)
    one = os.path.join(out, "one.ani")
    three = os.path.join(out, "three.ani")
    tool.run("create", one, small)
    tool.run("create", three, small, small, small)
    wide = images.colours("wide", 300, 10, 3)
    high = images.colours("high", 10, 256, 3)
    higher = images.colours("higher", 10, 257, 3)
    notpng = os.path.join(out, "notpng.png")
    with open(notpng, "wb") as f:
        f.write(b"GIF89a not a png")
    cut = os.path.join(out, "cut.png")
    with open(cut, "wb") as f:
        f.write(file_bytes(small)[:60])  # signature and header, rows cut off
    missing = os.path.join(out, "missing.ani")

    # (arguments, file that must stay as it was or stay absent, exit status, words of the line)
    cases = [
        (("delete", one, "--page", 1), one, 1, "RESULT_ONLY_PAGE (-311): cannot delete the only page"),
        (("delete", three, "--page", 7), three, 1,
         "RESULT_PAGE_NOT_FOUND (-310): page 7 does not exist: the file has 3 pages"),
        # Page 0 is a usage error for every command (delete passed it to the codec before).
        (("delete", three, "--page", 0), three, 2,
         "anitool delete: --page N takes a page number from 1 (--page 2), not 0"),
        (("replace", three, small, "--page", 7), three, 1,
         "RESULT_PAGE_NOT_FOUND (-310): page 7 does not exist: the file has 3 pages"),
        (("insert", three, small, "--page", 5), three, 1,
         "page 5 does not exist: the file has 3 pages (insert takes 1 to 4)"),
        (("create", os.path.join(out, "wide.ani"), small, wide), os.path.join(out, "wide.ani"), 1,
         "RESULT_IMAGE_TOO_LARGE (-11): image is 300 pixels wide; frames are at most 256 x 256"),
        (("replace", three, higher, "--page", 2), three, 1,
         "image is 257 pixels high; frames are at most 256 x 256"),
        (("--strict", "replace", three, high, "--page", 2), three, 1,
         "image is 256 pixels high; frames are at most 255 x 255"),
        (("--strict", "create", os.path.join(out, "deep.ani"), small, "--bits", 32),
         os.path.join(out, "deep.ani"), 1,
         "RESULT_BAD_BITS_PER_PIXEL (-27): frames can be saved at 1, 4, 8 or 24 bits only"),
        (("append", three, notpng), three, 1, "is not a PNG file"),
        (("append", three, cut), three, 1, "cannot read " + cut),
        (("append", missing, small), missing, 1, "no such file"),
        (("append", fx("notani"), small), fx("notani"), 1,
         "RESULT_BAD_FORMAT (-9): not an ANI file"),
        (("delete", fx("notani"), "--page", 1), fx("notani"), 1,
         "RESULT_BAD_FORMAT (-9): not an ANI file (no RIFF ACON form)"),
        (("create", one, small, "--bits", 2), one, 2, "--bits"),
        (("insert", three, small), three, 2, "--page"),
    ]
    # Frames past the ones nFrames counts: a page after the last would be one of them, so an
    # append (or an insert after the last page) is refused with the counts; inside, it goes.
    uncounted = os.path.join(out, "uncounted.ani")
    data = bytearray(file_bytes(three))
    at = data.find(b"anih") + 12
    data[at:at + 4] = struct.pack("<i", struct.unpack("<i", data[at:at + 4])[0] - 1)
    with open(uncounted, "wb") as f:
        f.write(data)
    for args in [("append", uncounted, small), ("insert", uncounted, small, "--page", 3)]:
        cases.append((args, uncounted, 1, "RESULT_BAD_FORMAT (-9): the frame list holds 3 "
                      "frames, nFrames counts 2: a page added after page 2 would stand behind"))
    # A file that does not read as itself stays refused by every edit, with the map's finding,
    # also where the edit's own first reading of the file already fails.
    findings = {"cutpage": "page-cut-short: page 3 is cut short",
                "hostile": "pages-missing: nFrames counts 2147483647 pages",
                "truncated": "no-anih: no animation header"}
    for name, finding in findings.items():
        for args in [("append", fx(name), small),
                     ("insert", fx(name), small, "--page", 1),
                     ("replace", fx(name), small, "--page", 1),
                     ("delete", fx(name), "--page", 2),
                     ("set", fx(name), "--delay", 100),
                     ("set", fx(name), "--sequence", "2,1"),
                     ("set", fx(name), "--hotspot", "1,1", "--page", 1)]:
            if name == "truncated" and args[0] in ("append", "insert", "replace"):
                continue  # no header to count pages by: told as no ANI file above
            cases.append((args, fx(name), 1, "RESULT_BAD_FORMAT (-9): cannot rewrite a file "
                          "this system cannot read (" + finding))

    for args, target, status, words in cases:
        what = " ".join(str(x) for x in args).replace(out + os.sep, "")
        before = file_bytes(target) if os.path.exists(target) else None
        run = tool.run(*args)
        c.exited(run, status, what)
        c.expect(words in run.err, "%s: says %r" % (what, words), run)
        if status == 1:
            c.expect(len(run.err.strip().splitlines()) == 1, what + ": one line", run)
        after = file_bytes(target) if os.path.exists(target) else None
        c.expect(before == after, what + ": the file is left as it was")


def main(argv):
    tool = need_tool(argv)
    made = made_fixtures("anitool-fixtures-")
    if made is None:
        print("the fixture program is not built")
        return SKIP
    fixtures, fx = made

    out = scratch_dir("anitool-edit-")
    images = Images(out)
    c = Checker()
    check_round_trip(c, tool, images, out)
    check_png_kinds(c, tool, out)
    check_soft_alpha(c, tool, out)
    check_page_order(c, tool, images, out)
    check_refusals(c, tool, images, out, fx)
    leftovers = [n for n in os.listdir(out) if ".anitool-" in n or ".edit-" in n]
    c.expect(not leftovers, "no temporary files are left behind", leftovers)
    return c.report("tool_edit")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
