"""A cursor taken apart and put back: `extract --all` then `create --from` gives the same pages
(every image, size, depth, hotspot), the same steps and times, the same INFO title and author,
over fixtures of each kind made here and over the corpus when present; the names sort; the
manifest is an xcursorgen config xcursorgen reads; a plain xcursorgen config made by hand builds
a cursor libXcursor reads in every size; a manifest cannot name files outside its folder;
--size and --image pick one image; --sizes makes every size from the largest picture.

usage: tool_manifest.py ANITOOL ROOT"""

import os
import resource
import shutil
import struct
import subprocess
import sys

from tooltest import (Checker, Run, Tool, extracted_png, file_bytes, icon_resources, info,
                      join_resource, manifest_images, need_tool, read_png, resource_images,
                      sanitized, scratch_dir, write_rgba_png, xcursor_dump)

MEMORY_LIMIT = 2 << 30


class LimitedTool(Tool):
    """anitool under a memory limit: corpus files are outside input. A sanitized build runs
    without one (AddressSanitizer reserves more address space than any limit worth setting)."""

    def __init__(self, path):
        super().__init__(path)
        self.limited = not sanitized(self)

    def run(self, *args, timeout=120):
        args = [str(a) for a in args]

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))

        proc = subprocess.run([self.path] + args, capture_output=True, text=True,
                              timeout=timeout, preexec_fn=limit if self.limited else None)
        return Run(args, proc)


def chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)


def ani(resources, rate=None, seq=None, disp_rate=6, title=None, author=None):
    """An ANI file's bytes: one page per resource, the tables given, an INFO list first."""
    steps = len(seq) if seq is not None else len(resources)
    anih = struct.pack("<9I", 36, len(resources), steps, 0, 0, 0, 1, disp_rate,
                       1 | (2 if seq is not None else 0))
    body = b"ACON"
    texts = b""
    if title is not None:
        texts += chunk(b"INAM", title + b"\0")
    if author is not None:
        texts += chunk(b"IART", author + b"\0")
    if texts:
        body += chunk(b"LIST", b"INFO" + texts)
    body += chunk(b"anih", anih)
    if rate is not None:
        body += chunk(b"rate", struct.pack("<%dI" % len(rate), *rate))
    if seq is not None:
        body += chunk(b"seq ", struct.pack("<%dI" % len(seq), *seq))
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", r) for r in resources))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def picture(width, height, seed, bits):
    """RGBA a depth of BITS holds: two colours for 1 bit, a few for 4, soft alpha for 32."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            on = (x * 3 + y * 5 + seed) % 7 < 3
            if bits == 1:
                out += bytes([255, 255, 255, 255]) if on else bytes([0, 0, 0, 255 * (x > 1)])
            elif bits in (4, 8):
                level = (x + y + seed) % (12 if bits == 4 else 200)
                out += bytes([level * 20 % 256, 40 + seed, 200 - level, 255 if x > 0 else 0])
            else:
                out += bytes([x * 7 % 256, y * 11 % 256, seed * 40 % 256,
                              (x * 16 + y) % 256 if bits == 32 else 255])
    return bytes(out)


class Resources:
    """Cursor resources of one image each, made by anitool create from pictures made here."""

    def __init__(self, tool, c, work):
        self.tool, self.c, self.work, self.n = tool, c, work, 0

    def make(self, width, height, bits, hotspot, seed=0):
        self.n += 1
        png = os.path.join(self.work, "src%d.png" % self.n)
        write_rgba_png(png, width, height, picture(width, height, seed + self.n, bits))
        out = os.path.join(self.work, "src%d.ani" % self.n)
        run = self.tool.run("create", "-o", out, png, "--bits", bits, "--hotspot",
                            "%d,%d" % hotspot)
        self.c.exited(run, 0, "a resource of %d bits" % bits)
        return icon_resources(out)[0]


def manifest_lines(folder):
    """The manifest's lines but its first (which names the file), PNG-ness left out: whether an
    image is PNG-compressed follows --png, not the manifest."""
    with open(os.path.join(folder, "manifest.cursor"), encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    return [line[:-4] if line.startswith("#@ image") and line.endswith(" png") else line
            for line in lines]


def same_pixels(a, b):
    """Two extracted PNGs show the same picture: equal bytes, or equal RGBA once the colour
    under alpha 0 (which no depth keeps but as black) is set aside."""
    if file_bytes(a) == file_bytes(b):
        return True
    pa, pb = read_png(a), read_png(b)
    if (pa.width, pa.height) != (pb.width, pb.height):
        return False

    def seen(rgba):
        return bytes(v if rgba[i | 3] else 0 for i, v in enumerate(rgba))

    return seen(pa.rgba) == seen(pb.rgba)


def round_trip(c, tool, path, work, what):
    """ANI -> extract --all -> create --from -> extract --all: the same manifest (sizes,
    hotspots, depths, delays, steps, texts) and pictures; info's steps, title and author."""
    apart = os.path.join(work, what + ".apart")
    run = tool.run("extract", "--all", path, "-o", apart)
    if not c.exited(run, 0, what + ": extract --all"):
        return False
    rebuilt = os.path.join(work, what + ".rebuilt.ani")
    run = tool.run("create", "--from", os.path.join(apart, "manifest.cursor"), "-o", rebuilt)
    if not c.exited(run, 0, what + ": create --from"):
        return False
    run = tool.run("check", rebuilt)
    c.expect(run.code == 0 and "would rewrite" not in run.out,
             what + ": the rebuilt file is whole and in the canonical layout", run)
    again = os.path.join(work, what + ".again")
    if not c.exited(tool.run("extract", "--all", rebuilt, "-o", again), 0,
                    what + ": extract --all of the rebuilt file"):
        return False
    c.expect(manifest_lines(apart) == manifest_lines(again), what + ": the same manifest",
             [(a, b) for a, b in zip(manifest_lines(apart), manifest_lines(again)) if a != b][:4])
    for image in manifest_images(apart):
        c.expect(same_pixels(os.path.join(apart, image["file"]),
                             os.path.join(again, image["file"])),
                 what + ": the pixels of " + image["file"])
    before, after = info(tool, path), info(tool, rebuilt)
    for key in ("steps", "title", "author"):
        c.expect(before[key] == after[key], what + ": info's " + key, (before[key], after[key]))
    sizes = [[(i["Width"], i["Height"]) for i in p["images"]] for p in before["pages"]]
    c.expect(sizes == [[(i["Width"], i["Height"]) for i in p["images"]] for p in after["pages"]],
             what + ": info's images per page")
    return True


def main():
    tool = LimitedTool(need_tool(sys.argv).path)
    root = sys.argv[2] if len(sys.argv) > 2 else "."
    c = Checker()
    work = scratch_dir("anitool-manifest-")
    res = Resources(tool, c, work)

    # Fixtures of each kind: (name, file bytes).
    depths = [res.make(9 + 2 * k, 7 + k, bits, (k, k + 1), k) for k, bits in
              enumerate((1, 4, 8, 24, 32))]
    fixtures = [
        ("depths-seq-info", ani(depths, rate=[3, 5, 7, 9, 11, 13], seq=[0, 1, 2, 1, 4, 3],
                                disp_rate=7, title=b"R\xe4tsel cursor", author=b"Ann Author")),
        ("no-tables", ani(depths[:2], disp_rate=4)),
        ("rate-only", ani(depths[2:], rate=[1, 200, 30])),
        ("one-page", ani(depths[4:], title=b"Still")),
    ]
    # Pages of several images: sizes with their own hotspots, and two of one size at two depths.
    multi = [join_resource(resource_images(res.make(32, 32, 32, (5, 6), k)) +
                           resource_images(res.make(48, 48, 32, (8, 9), k)) +
                           resource_images(res.make(64, 64, 8, (11, 12), k))) for k in range(3)]
    depth_pair = join_resource(resource_images(res.make(48, 48, 8, (1, 1))) +
                               resource_images(res.make(48, 48, 32, (2, 2))))
    fixtures.append(("multi-size", ani(multi, rate=[4, 5, 6], title=b"Sizes")))
    fixtures.append(("same-size-two-depths", ani([depth_pair])))

    for name, data in fixtures:
        path = os.path.join(work, name + ".ani")
        with open(path, "wb") as f:
            f.write(data)
        round_trip(c, tool, path, work, name)

    # --png: the rebuilt images are PNG-compressed as it says, the manifest tells them as such.
    manifest = os.path.join(work, "multi-size.apart", "manifest.cursor")
    # (Images below 32 bits are bitmaps whatever it says.)
    for choice, expected in [("always", [True, True, False]), ("never", [False, False, False])]:
        out = os.path.join(work, "png-%s.ani" % choice)
        c.exited(tool.run("--png", choice, "create", "--from", manifest, "-o", out), 0,
                 "--png %s create --from" % choice)
        got = [i["png"] for i in info(tool, out)["pages"][0]["images"]]
        c.expect(got == expected, "--png %s: PNG images" % choice, got)
        folder = os.path.join(work, "png-%s.apart" % choice)
        tool.run("extract", "--all", out, "-o", folder)
        c.expect([(i["png"], i["bits"]) for i in manifest_images(folder)[:3]] ==
                 [(png, 32 if png else b) for png, b in zip(expected, (32, 32, 8))],
                 "--png %s: the manifest tells PNG images, at 32 bits" % choice,
                 manifest_images(folder)[:3])

    # Names sort as the pages go, sizes and depths in the names of a page of several.
    many = os.path.join(work, "many.ani")
    with open(many, "wb") as f:
        f.write(ani(depths * 21))  # 105 pages: three digits
    folder = os.path.join(work, "many.apart")
    c.exited(tool.run("extract", "--all", many, "-o", folder), 0, "extract --all of 105 pages")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    c.expect(names == ["page-%03d.png" % n for n in range(1, 106)], "105 pages: page-001.png ..",
             names[:3])
    folder = os.path.join(work, "pair.apart")
    c.exited(tool.run("extract", "--all", os.path.join(work, "same-size-two-depths.ani"), "-o",
                      folder), 0, "extract --all of two images of one size")
    c.expect(sorted(os.listdir(folder)) ==
             ["manifest.cursor", "page-01-48-32bit.png", "page-01-48-8bit.png"],
             "two images of one size: the depth in the names", sorted(os.listdir(folder)))

    # --size and --image: one image of each page, of one page or of all.
    multi_ani = os.path.join(work, "multi-size.ani")
    for args, expected in [(("--size", 48), (48, 8, 9)), (("--image", 3), (64, 11, 12)),
                           (("--image", 1), (32, 5, 6))]:
        what = "extract --all " + " ".join(map(str, args))
        folder = os.path.join(work, "pick%s%s" % args)
        c.exited(tool.run("extract", "--all", multi_ani, "-o", folder, *args), 0, what)
        images = manifest_images(folder)
        c.expect([(i["file"], i["size"], i["x"], i["y"]) for i in images] ==
                 [("page-%02d.png" % n,) + expected for n in (1, 2, 3)], what, images)
        one = os.path.join(work, "pick%s%s.png" % args)
        c.exited(tool.run("extract", multi_ani, "--page", 2, "-o", one, *args), 0,
                 "extract --page 2 " + " ".join(map(str, args)))
        c.expect(read_png(one).width == expected[0], "extract --page 2 %s: its size" % (args,))
    for args, said in [(("--size", 40), "page 1 has no image 40 pixels wide (it has 32, 48, 64)"),
                       (("--image", 4), "page 1 has no image 4 (it has 3)")]:
        run = tool.run("extract", "--all", multi_ani, "-o", os.path.join(work, "none"), *args)
        c.exited(run, 1, "extract --all %s %s" % args)
        c.expect(said in run.err and not os.path.exists(os.path.join(work, "none")),
                 "extract --all %s %s: says so, writes nothing" % args, run)

    # The manifest is an xcursorgen config: xcursorgen reads it, libXcursor reads what it made.
    xcursorgen = shutil.which("xcursorgen")
    apart = os.path.join(work, "multi-size.apart")
    if xcursorgen and os.path.isdir(apart):
        xc = os.path.join(work, "from-manifest.xcursor")
        proc = subprocess.run([xcursorgen, "manifest.cursor", xc], cwd=apart,
                              capture_output=True, text=True)
        c.expect(proc.returncode == 0, "xcursorgen reads the manifest", proc.stderr)
        code, dump = xcursor_dump(xc)
        c.expect(code == 0 and sorted({i["size"] for i in dump["images"]}) == [32, 48, 64],
                 "libXcursor reads the manifest's sizes", dump)

    # A plain xcursorgen config made by hand: create --from, to-xcursor, libXcursor.
    plain = os.path.join(work, "plain")
    os.makedirs(plain)
    lines = []
    for k in range(3):
        for size, spot in ((24, (3, 4)), (32, (4, 5))):
            name = "f%d-%d.png" % (k, size)
            write_rgba_png(os.path.join(plain, name), size, size, picture(size, size, k, 32))
            lines.append("%d %d %d %s %d" % (size, spot[0], spot[1], name, 50 + 50 * k))
    with open(os.path.join(plain, "cursor.cfg"), "w") as f:
        f.write("\n".join(lines) + "\n")
    made = os.path.join(work, "plain.ani")
    c.exited(tool.run("create", "--from", os.path.join(plain, "cursor.cfg"), "-o", made), 0,
             "create --from a plain xcursorgen config")
    record = info(tool, made)
    c.expect([s["ms"] for s in record["steps"]] == [50, 100, 150],
             "xcursorgen config: a page per frame, each line's delay", record["steps"])
    c.expect([p["HotspotX"] for p in record["pages"]] == [3, 3, 3],
             "xcursorgen config: the first size's hotspot", record["pages"])
    xc = os.path.join(work, "plain.xcursor")
    c.exited(tool.run("to-xcursor", made, "-o", xc), 0, "to-xcursor of the config's cursor")
    code, dump = xcursor_dump(xc)
    c.expect(code == 0 and sorted({i["size"] for i in dump["images"]}) == [24, 32] and
             len(dump["images"]) == 6, "libXcursor reads both sizes of every frame", dump)

    # Unsafe or broken manifests: refused before anything is written.
    bad = os.path.join(work, "bad")
    os.makedirs(bad)
    write_rgba_png(os.path.join(bad, "a.png"), 8, 8, picture(8, 8, 0, 32))
    secret = os.path.join(work, "secret.png")
    write_rgba_png(secret, 8, 8, picture(8, 8, 1, 32))
    os.symlink(secret, os.path.join(bad, "link.png"))
    for text, said in [
            ("8 0 0 %s 50\n" % secret, "names outside the manifest's folder are refused"),
            ("8 0 0 ../secret.png 50\n", "names outside the manifest's folder are refused"),
            ("8 0 0 sub/../../secret.png 50\n", "names outside the manifest's folder"),
            ("8 0 0 link.png 50\n", "leads outside the manifest's folder"),
            ("8 0 0\n", "not `size xhot yhot file [delay_ms]`"),
            ("# nothing\n", "no image lines"),
            ("8 9 0 a.png 50\n", "RESULT_BAD_HOTSPOT"),
            ("8 0 0 missing.png 50\n", "missing.png"),
            ("#@ image 1 32\n8 0 0 a.png 50\n8 0 0 a.png 50\n",
             "every image line needs its #@ image line"),
            ("#@ image 2 32\n8 0 0 a.png 50\n", "page 2 comes before page 1"),
            ("#@ image 1 32\n8 0 0 a.png 50\n#@ step 3 6\n", "step 1 shows page 3"),
            ("8 0 0 a.png 50\n16 0 0 a.png 50\n16 0 0 a.png 50\n", "every size needs as many")]:
        manifest = os.path.join(bad, "m.cursor")
        with open(manifest, "w") as f:
            f.write(text)
        out = os.path.join(work, "bad.ani")
        run = tool.run("create", "--from", manifest, "-o", out)
        c.exited(run, 1, "create --from " + repr(text))
        c.expect(said in run.err and not os.path.exists(out),
                 "create --from %r: says %s, writes nothing" % (text, said), run)

    # Several PNGs per page and --sizes: each size made from the largest picture.
    big = os.path.join(work, "big.png")
    write_rgba_png(big, 96, 96, picture(96, 96, 3, 32))
    small = os.path.join(work, "small32.png")
    write_rgba_png(small, 32, 32, picture(32, 32, 4, 32))
    sized = os.path.join(work, "sized.ani")
    run = tool.run("create", "-o", sized, big, small, "/", big, "--sizes", "32,48,64",
                   "--hotspot", "95,48")
    c.exited(run, 0, "create --sizes 32,48,64")
    record = info(tool, sized)
    c.expect([[i["Width"] for i in p["images"]] for p in record["pages"]] ==
             [[32, 48, 64], [32, 48, 64]], "--sizes: every page in each size", record)
    c.expect([[i["png"] for i in p["images"]] for p in record["pages"]] ==
             [[False, False, True]] * 2, "--png auto: PNG images from 64 pixels up", record)
    folder = os.path.join(work, "sized.apart")
    tool.run("extract", "--all", sized, "-o", folder)
    images = manifest_images(folder)
    c.expect([(i["x"], i["y"]) for i in images[:3]] == [(31, 16), (47, 24), (63, 32)],
             "--sizes: hotspots scaled, rounded and kept inside", images)
    # A picture of the size asked for is taken as it is.
    c.expect(read_png(os.path.join(folder, images[0]["file"])).rgba == read_png(small).rgba,
             "--sizes: the 32-pixel picture given is page 1's 32")

    # A .cur or .ico file as a page: every size it holds, each with its own hotspot (an icon's
    # is its centre), the pixels as they are; beside a PNG page.
    cur = os.path.join(work, "two-sizes.cur")
    with open(cur, "wb") as f:
        f.write(icon_resources(sized)[0])
    ico = os.path.join(work, "two-sizes.ico")
    with open(ico, "wb") as f:
        data = bytearray(icon_resources(sized)[0])
        data[2] = 1  # an icon: no hotspot of its own
        f.write(bytes(data))
    from_cur = os.path.join(work, "from-cur.ani")
    run = tool.run("create", "-o", from_cur, cur, small, ico)
    c.exited(run, 0, "create from a .cur, a PNG and an .ico")
    record = info(tool, from_cur)
    given = info(tool, sized)["pages"][0]["images"]
    got = record["pages"] if record else []
    c.expect(len(got) == 3 and [(i["Width"], i["HotspotX"], i["HotspotY"])
                                for i in got[0]["images"]] ==
             [(i["Width"], i["HotspotX"], i["HotspotY"]) for i in given],
             "a .cur page: every size with its hotspot", record)
    c.expect(len(got) == 3 and [(i["Width"], i["HotspotX"]) for i in got[2]["images"]] ==
             [(i["Width"], i["Width"] // 2) for i in given],
             "an .ico page: every size, the hotspot at its centre", record)
    apart_cur = os.path.join(work, "from-cur.apart")
    apart_sized = os.path.join(work, "sized.apart")
    tool.run("extract", "--all", from_cur, "-o", apart_cur)
    for size in (32, 48, 64):
        name = "page-01-%d.png" % size
        c.expect(same_pixels(os.path.join(apart_cur, name), os.path.join(apart_sized, name)),
                 "a .cur page: the %d-pixel image as the cursor holds it" % size)

    # A picture whose header reads but whose rows do not is found when its page is written:
    # the command fails, naming it, and an existing output stays as it was.
    cut = os.path.join(work, "cut.png")
    with open(cut, "wb") as f:
        f.write(file_bytes(big)[:120])
    before = file_bytes(from_cur)
    run = tool.run("create", "-o", from_cur, small, cut)
    c.exited(run, 1, "create with a picture cut short")
    c.expect("cut.png" in run.err and file_bytes(from_cur) == before,
             "a picture cut short: named, the existing output unchanged", run)

    # The corpus when present: every page image, hotspot, step and time back.
    corpus = os.path.join(root, "..", "shared", "corpus", "real")
    if os.path.isdir(corpus):
        done = 0
        names = sorted(os.listdir(corpus))
        # A sanitized build is ten times slower: every sixth file keeps it to seconds there.
        for name in names if tool.limited else names[::6]:
            path = os.path.join(corpus, name)
            if not name.endswith(".ani") or tool.run("check", path).code != 0:
                continue
            round_trip(c, tool, path, work, "corpus-" + name[:-4])
            done += 1
        print("corpus files taken apart and put back: %d" % done)
    else:
        print("no corpus: skipped its round trips")
    return c.report("tool_manifest")


if __name__ == "__main__":
    sys.exit(main())
