"""anitool preview: the frames of the WebP and GIF previews, decoded by libwebp's demuxer and
giflib (tests/outside/preview_decode.cpp), are the steps' pages placed on one canvas by their
hotspots and scaled, in step order and for the steps' times; soft alpha survives in WebP, GIF
shows alpha >= 128 or lays it on a background; the sheet; refusals that write nothing.

usage: tool_preview.py ANITOOL   (ANI_PREVIEW_DECODE, ANI_FIXTURES name the helper programs)"""

import json
import os
import subprocess
import sys

from tooltest import (SKIP, Checker, file_bytes, made_fixtures, need_tool, read_png, scratch_dir,
                      write_rgba_png, extracted_png)

SCALE = 3
# Pages of the main cursor: size and hotspot.
PAGES = [(32, 32, (16, 16)), (48, 48, (4, 40)), (32, 32, (0, 0)), (32, 32, (0, 0))]
# Page times in jiffies (page 3's steps are skipped) and the playing order: page 1 is shown by
# three steps, page 2 by two that meet once page 3's step is skipped.
JIFFIES = [1, 7, 0, 1]
SEQUENCE = [1, 2, 3, 2, 1, 4, 1, 4]


def page_pixels(n, width, height):
    """A page of few colours with every kind of alpha: 0, 255 and soft values."""
    palette = [(200, 30, 30), (30, 160, 60), (20, 40, 220), (240, 220, 20)]
    alphas = [0, 255, 60, 127, 128, 200, 255, 0]
    rgba = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = palette[(x // 6 + y // 5 + n) % 4]
            rgba += bytes((r, g, (b + 9 * n) % 256, alphas[(x // 3 + 2 * y // 7 + n) % 8]))
    return bytes(rgba)


def place(page, canvas_w, canvas_h, left, top, scale):
    """The page on a transparent canvas at (left, top), every pixel drawn scale x scale."""
    out = bytearray(canvas_w * canvas_h * 4 * scale * scale)
    out_w = canvas_w * scale
    for y in range(canvas_h * scale):
        for x in range(out_w):
            px, py = x // scale - left, y // scale - top
            if 0 <= px < page.width and 0 <= py < page.height:
                i = (py * page.width + px) * 4
                out[(y * out_w + x) * 4:(y * out_w + x) * 4 + 4] = page.rgba[i:i + 4]
    return bytes(out)


def decode(decoder, path, folder):
    os.makedirs(folder, exist_ok=True)
    proc = subprocess.run([decoder, path, folder], capture_output=True, text=True)
    if proc.returncode != 0:
        return None
    record = json.loads(proc.stdout)
    for frame in record["frames"]:
        frame["pixels"] = file_bytes(os.path.join(folder, frame["rgba"]))
    return record


def mismatch(decoded, expected, width, kind):
    """The first pixel where a decoded frame differs from the expected picture: WebP exactly
    (a transparent pixel's colour is not kept), GIF as one-bit alpha."""
    for i in range(0, len(expected), 4):
        want, got = expected[i:i + 4], decoded[i:i + 4]
        if kind == "gif":
            want = want[:3] + b"\xff" if want[3] >= 128 else b"\x00\x00\x00\x00"
        same = got[3] == 0 if want[3] == 0 else got == want
        if not same:
            return (i // 4 % width, i // 4 // width, tuple(want), tuple(got))
    return None if len(decoded) == len(expected) else ("length", len(decoded), len(expected))


def check_times(c, what, durations, jiffies, units):
    """Each frame within one unit of its exact time, and the total exact (rounded half up)."""
    total = sum(jiffies)
    c.expect(sum(durations) == (total * units + 30) // 60,
             "%s: the total is the steps' total, rounded once" % what, (durations, jiffies))
    c.expect(all(abs(d * 60 - j * units) < 60 for d, j in zip(durations, jiffies)),
             "%s: each frame within one unit of its steps' time" % what, (durations, jiffies))


def check_animation(c, tool, decoder, out, ani, pages, record):
    steps = [(s["page"], s["jiffies"]) for s in record["steps"]]
    c.expect(steps == [(p, JIFFIES[p - 1]) for p in SEQUENCE], "the cursor's steps", steps)
    # What a player shows: steps of 0 jiffies skipped, a page shown on for consecutive steps.
    shown = []
    for page, jiffies in steps:
        if jiffies == 0:
            continue
        if shown and shown[-1][0] == page:
            shown[-1][1] += jiffies
        else:
            shown.append([page, jiffies])
    hotspots = [(p["HotspotX"], p["HotspotY"]) for p in record["pages"]]
    left = max(h[0] for h in hotspots)
    top = max(h[1] for h in hotspots)
    canvas_w = left + max(pg.width - h[0] for pg, h in zip(pages, hotspots))
    canvas_h = top + max(pg.height - h[1] for pg, h in zip(pages, hotspots))
    c.expect((canvas_w, canvas_h) == (60, 72), "the canvas holds every page by its hotspot",
             (canvas_w, canvas_h))
    expected = {}
    for page, _ in shown:
        h = hotspots[page - 1]
        expected[page] = place(pages[page - 1], canvas_w, canvas_h, left - h[0], top - h[1], SCALE)

    for kind, units in (("webp", 1000), ("gif", 100)):
        path = os.path.join(out, "mix." + kind)
        c.exited(tool.run("preview", ani, "-o", path, "--scale", SCALE), 0, "preview to " + kind)
        got = decode(decoder, path, os.path.join(out, kind))
        if not c.expect(got is not None, "%s: the outside decoder reads it" % kind):
            continue
        c.expect((got["width"], got["height"], got["loop"]) ==
                 (canvas_w * SCALE, canvas_h * SCALE, 0),
                 "%s: canvas size, scaled, looping forever" % kind, got)
        frames = got["frames"]
        if not c.expect(len(frames) == len(shown), "%s: one frame per shown run" % kind,
                        (len(frames), shown)):
            continue
        for n, (frame, (page, _)) in enumerate(zip(frames, shown)):
            diff = mismatch(frame["pixels"], expected[page], canvas_w * SCALE, kind)
            c.expect(diff is None, "%s frame %d: page %d placed and scaled" % (kind, n + 1, page),
                     diff)
        durations = [f["cs"] if kind == "gif" else f["ms"] for f in frames]
        check_times(c, kind, durations, [j for _, j in shown], units)
        if kind == "webp":
            alphas = set(frames[0]["pixels"][3::4])
            c.expect({60, 127, 128, 200} <= alphas, "webp keeps soft alpha", sorted(alphas))

    # GIF on a background: every pixel opaque, soft alpha mixed with the colour.
    path = os.path.join(out, "bg.gif")
    c.exited(tool.run("preview", ani, "-o", path, "--background", "#204060"), 0, "gif on a colour")
    got = decode(decoder, path, os.path.join(out, "bg"))
    if c.expect(got is not None, "the GIF on a colour decodes"):
        pixels = got["frames"][0]["pixels"]
        want = place(pages[0], canvas_w, canvas_h, left - 16, top - 16, 1)
        worst = 0
        for i in range(0, len(want), 4):
            a = want[i + 3]
            for k, bg in enumerate((0x20, 0x40, 0x60)):
                worst = max(worst, abs(pixels[i + k] - (want[i + k] * a + bg * (255 - a)) / 255))
        c.expect(set(pixels[3::4]) == {255}, "a GIF on a colour has no transparent pixel")
        c.expect(worst <= 1, "soft alpha is mixed with the background colour", worst)

    path = os.path.join(out, "checker.gif")
    c.exited(tool.run("preview", ani, "-o", path, "--background", "checker", "--scale", 2), 0,
             "gif on a checkerboard")
    got = decode(decoder, path, os.path.join(out, "checker"))
    if c.expect(got is not None, "the GIF on a checkerboard decodes"):
        pixels, width = got["frames"][0]["pixels"], got["width"]
        # Canvas pixels (0, 0) and (4, 0) lie outside page 1: the checkerboard's 4-pixel squares.
        corner = tuple(pixels[0:4])
        next_square = tuple(pixels[8 * 4:8 * 4 + 4])
        c.expect((corner, next_square) == ((255, 255, 255, 255), (204, 204, 204, 255)),
                 "light then dark squares of 4 canvas pixels", (corner, next_square, width))


def check_colours(c, tool, decoder, out):
    """A frame of 256 colours and no transparency is exact; one of 1024 is reduced to 256."""
    for side, exact in ((16, True), (32, False)):
        rgba = bytearray()
        for i in range(side * side):
            rgba += bytes(((i * 37) % 256, (i * 11) % 256 if exact else (i // 4) % 256,
                           (i * 5) % 256 if exact else (i * 97) % 256, 255))
        rgba = bytes(rgba)
        png = os.path.join(out, "colours%d.png" % side)
        write_rgba_png(png, side, side, bytes(rgba))
        ani = os.path.join(out, "colours%d.ani" % side)
        gif = os.path.join(out, "colours%d.gif" % side)
        c.exited(tool.run("create", ani, png, "--bits", 32), 0, "create colours%d" % side)
        c.exited(tool.run("preview", ani, "-o", gif), 0, "gif of %d colours" % (side * side))
        got = decode(decoder, gif, os.path.join(out, "colours%d" % side))
        if not c.expect(got is not None, "colours%d decodes" % side):
            continue
        pixels = got["frames"][0]["pixels"]
        colours = {pixels[i:i + 4] for i in range(0, len(pixels), 4)}
        if exact:
            c.expect(len(set(rgba[i:i + 4] for i in range(0, len(rgba), 4))) == 256 and
                     pixels == bytes(rgba), "256 colours without transparency are exact",
                     first_diff(pixels, rgba))
        else:
            error = sum(abs(a - b) for a, b in zip(pixels, rgba)) / (side * side * 3)
            # Scattered colours, a hard case: a broken reduction is off by 50 and more.
            c.expect(len(colours) <= 256 and error < 16,
                     "1024 colours: at most 256, close to the picture", (len(colours), error))


def first_diff(a, b):
    for i in range(0, min(len(a), len(b)), 4):
        if a[i:i + 4] != b[i:i + 4]:
            return (i // 4, tuple(a[i:i + 4]), tuple(b[i:i + 4]))
    return None


def check_sheet(c, tool, out, ani, pages):
    for background, cell_corner in ((None, (255, 255, 255)), ("#204060", (0x20, 0x40, 0x60))):
        path = os.path.join(out, "sheet.png")
        args = ["preview", ani, "-o", path, "--sheet", "--scale", 2]
        if background:
            args += ["--background", background]
        c.exited(tool.run(*args), 0, "sheet, background %s" % background)
        sheet = read_png(path)
        # 4 pages in one row of 48 x 48 cells, 2 pixels apart and from the edges, scaled by 2.
        c.expect((sheet.width, sheet.height) == (2 * (4 * 48 + 5 * 2), 2 * (48 + 2 * 2)),
                 "sheet size", (sheet.width, sheet.height))

        def at(x, y):
            return tuple(sheet.rgba[(y * sheet.width + x) * 4:(y * sheet.width + x) * 4 + 4])

        c.expect(at(0, 0) == (128, 128, 128, 255), "the gaps are grey", at(0, 0))
        # Cell 1 starts at (2, 2), its 32 x 32 page centred at (10, 10).
        c.expect(at(4, 4) == cell_corner + (255,), "a cell's corner shows the background",
                 at(4, 4))
        if not background:
            c.expect(at(12, 4) == (204, 204, 204, 255), "the next square is dark", at(12, 4))
        page = pages[0]
        opaque = [(x, y) for y in range(page.height) for x in range(page.width)
                  if page.rgba[(y * page.width + x) * 4 + 3] == 255]
        x, y = opaque[0]
        want = tuple(page.rgba[(y * page.width + x) * 4:(y * page.width + x) * 4 + 4])
        c.expect(at(2 * (10 + x), 2 * (10 + y)) == want, "an opaque pixel of page 1 as it is",
                 (x, y, at(2 * (10 + x), 2 * (10 + y)), want))


def check_refusals(c, tool, out, ani, fx):
    # An ANI file under a preview's name, so that only the sameness of the paths is refused.
    gif_named = os.path.join(out, "cursor.gif")
    with open(gif_named, "wb") as f:
        f.write(file_bytes(ani))
    listing = set(os.listdir(out))
    for args, code, what in (
            (["-o", os.path.join(out, "p.bmp")], 2, "an unknown extension"),
            (["-o", os.path.join(out, "p.gif"), "--sheet"], 2, "--sheet to a GIF"),
            (["-o", os.path.join(out, "p.gif"), "--background", "#12345"], 2, "a bad colour"),
            (["-o", gif_named], 1, "an output naming the input")):
        before = file_bytes(gif_named)
        run = tool.run("preview", gif_named, *args)
        c.exited(run, code, what)
        c.expect(file_bytes(gif_named) == before, "%s: the input is as it was" % what)
    c.expect(set(os.listdir(out)) == listing, "refusals write nothing",
             set(os.listdir(out)) ^ listing)

    # Pages whose hotspots are at opposite corners make a 511-pixel canvas: 16 times that is
    # refused, with the reason, before anything is drawn.
    big = bytes((90, 90, 200, 255)) * (256 * 256)
    for n in (1, 2):
        write_rgba_png(os.path.join(out, "big%d.png" % n), 256, 256, big)
    huge = os.path.join(out, "huge.ani")
    c.exited(tool.run("create", huge, os.path.join(out, "big1.png"), os.path.join(out, "big2.png"),
                      "--bits", 32), 0, "create the 256 x 256 cursor")
    c.exited(tool.run("set", huge, "--page", 2, "--hotspot", "255,255"), 0, "opposite hotspot")
    run = tool.run("preview", huge, "-o", os.path.join(out, "huge.webp"), "--scale", 16)
    c.exited(run, 1, "a preview of 8176 x 8176 frames")
    c.expect("8176 x 8176" in run.err and "--scale" in run.err, "the refusal says why", run)
    c.expect(not os.path.exists(os.path.join(out, "huge.webp")), "no huge preview is written")

    # A page that fails to load (page 2 is 32 bits deep, refused with --strict): exit 1, and an
    # output that was there is left as it was, with nothing beside it (--force: it holds no
    # preview, which is refused before any loading otherwise).
    folder = scratch_dir("anitool-preview-failed-")
    for kind in ("webp", "gif", "png"):
        path = os.path.join(folder, "old." + kind)
        with open(path, "wb") as f:
            f.write(b"old")
        extra = ["--sheet"] if kind == "png" else []
        run = tool.run("--strict", "preview", fx("mixed32"), "-o", path, "--force", *extra)
        c.exited(run, 1, "a page that does not load, to %s" % kind)
        c.expect("page 2" in run.err, "the failure names the page", run)
        c.expect(file_bytes(path) == b"old", "%s: the old output is as it was" % kind)
    c.expect(sorted(os.listdir(folder)) == ["old.gif", "old.png", "old.webp"],
             "nothing is left beside them", os.listdir(folder))


def check_still(c, tool, decoder, out, pngs):
    """Every step at 0 jiffies: one frame of the first step's page, 100 ms in a GIF; libwebp
    makes a single frame a still WebP, which has no time."""
    ani = os.path.join(out, "still.ani")
    c.exited(tool.run("create", ani, pngs[1], pngs[0], "--bits", 32), 0, "create still")
    c.exited(tool.run("set", ani, "--jiffies", 0), 0, "every step 0 jiffies")
    for kind in ("webp", "gif"):
        path = os.path.join(out, "still." + kind)
        c.exited(tool.run("preview", ani, "-o", path), 0, "still " + kind)
        got = decode(decoder, path, os.path.join(out, "still-" + kind))
        if c.expect(got is not None, "still %s decodes" % kind):
            times = [f["ms"] for f in got["frames"]]
            c.expect(times == ([0] if kind == "webp" else [100]) and
                     (got["width"], got["height"]) == (48, 48),
                     "still %s: one frame of page 1 (48 x 48)" % kind, times)


def main(argv):
    tool = need_tool(argv)
    decoder = os.environ.get("ANI_PREVIEW_DECODE", "")
    made = made_fixtures("anitool-preview-fixtures-") if os.access(decoder, os.X_OK) else None
    if made is None:
        print("the preview decoder or the fixture program is not built")
        return SKIP
    fixtures, fx = made

    out = scratch_dir("anitool-preview-")
    pngs = []
    for n, (width, height, _) in enumerate(PAGES):
        pngs.append(os.path.join(out, "page%d.png" % (n + 1)))
        write_rgba_png(pngs[-1], width, height, page_pixels(n, width, height))
    ani = os.path.join(out, "mix.ani")
    c = Checker()
    c.exited(tool.run("create", ani, *pngs, "--bits", 32), 0, "create the cursor")
    for n, (_, _, hotspot) in enumerate(PAGES):
        c.exited(tool.run("set", ani, "--page", n + 1, "--hotspot", "%d,%d" % hotspot), 0,
                 "hotspot of page %d" % (n + 1))
    c.exited(tool.run("set", ani, "--sequence", ",".join(map(str, SEQUENCE))), 0, "sequence")
    for n, jiffies in enumerate(JIFFIES):
        c.exited(tool.run("set", ani, "--page", n + 1, "--jiffies", jiffies), 0, "page time")
    run = tool.run("info", ani, "--json")
    pages_dir = os.path.join(out, "pages")
    extract = tool.run("extract", ani, "--all", "-o", pages_dir)
    if not (c.exited(run, 0, "info") and c.exited(extract, 0, "extract --all")):
        return c.report("tool_preview")
    pages = [read_png(extracted_png(pages_dir, (n + 1))) for n in range(len(PAGES))]

    check_animation(c, tool, decoder, out, ani, pages, run.json())
    check_colours(c, tool, decoder, out)
    check_sheet(c, tool, out, ani, pages)
    check_still(c, tool, decoder, out, pngs)
    check_refusals(c, tool, scratch_dir("anitool-preview-refused-"), ani, fx)
    return c.report("tool_preview")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
