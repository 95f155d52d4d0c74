"""anitool preview -o OUT.html in a real browser: headless Chromium plays the page, whose report
must give the steps and times of `anitool info --json`; a screenshot shows the pages' colours;
the page reaches no network, its .cur data URIs are cursor resources with the pages' hotspots and
pixels, and the texts of the file are escaped. Skips when Chromium is missing or does not start.

usage: tool_html.py ANITOOL"""

import base64
import html
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys

from tooltest import (SKIP, Checker, extracted_png, file_bytes, need_tool, read_png, scratch_dir,
                      write_rgba_png)

# Distinctive colours, one per page, that nothing else on the page uses.
COLOURS = [(255, 0, 200), (0, 200, 255), (250, 160, 0)]


class Browser:
    def __init__(self, path):
        self.path = path

    def run(self, url, *extra, timeout=90):
        args = [self.path, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + scratch_dir("anitool-chromium-")]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        try:
            return subprocess.run(args + list(extra) + [url], capture_output=True, text=True,
                                  timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None

    def dump_dom(self, path):
        run = self.run(pathlib.Path(path).as_uri(), "--virtual-time-budget=3000", "--dump-dom")
        return run.stdout if run is not None and run.returncode == 0 else None


def start_browser():
    """A browser that loads a page and runs its script, or None."""
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path is None:
            continue
        probe = os.path.join(scratch_dir("anitool-probe-"), "probe.html")
        with open(probe, "w") as f:
            f.write("<p id=x></p><script>document.getElementById('x').textContent='r'+'an'"
                    "</script>")
        browser = Browser(path)
        dom = browser.dump_dom(probe)
        if dom is not None and '<p id="x">ran</p>' in dom:
            return browser
    return None


def page_png(path, width, height, rgb):
    """A page of one colour with a transparent corner pixel and a half-transparent one."""
    pixels = bytearray(bytes(rgb + (255,)) * (width * height))
    pixels[0:4] = bytes((0, 0, 0, 0))
    pixels[4:8] = bytes(rgb + (96,))
    write_rgba_png(path, width, height, bytes(pixels))
    return path


def with_info(ani, title, author):
    """Puts an INFO list with INAM and IART right after the RIFF header."""
    data = file_bytes(ani)
    body = b"INFO"
    for kind, text in ((b"INAM", title), (b"IART", author)):
        raw = text.encode("utf-8") + b"\0"
        body += kind + struct.pack("<I", len(raw)) + raw + (b"\0" if len(raw) % 2 else b"")
    info = b"LIST" + struct.pack("<I", len(body)) + body
    data = data[:12] + info + data[12:]
    data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    with open(ani, "wb") as f:
        f.write(data)


def report_of(dom):
    match = re.search(r'<pre id="report">([^<]*)</pre>', dom or "")
    return json.loads(html.unescape(match.group(1))) if match and match.group(1) else None


def parse_cur(data):
    """(type, count, hotspot, width, height, bits, BGRA rows top first, mask bits top first) of
    a one-image cursor resource with a 32-bit image, or None when it is not one."""
    if len(data) < 62:
        return None
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    _, _, _, _, hx, hy, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    if offset + size > len(data):
        return None
    _, width, height2, _, bits = struct.unpack_from("<IiiHH", data, offset)
    height = height2 // 2
    if bits != 32:
        return (kind, count, (hx, hy), width, height, bits, None, None)
    colour = offset + 40
    stride = width * 4
    rows = [data[colour + y * stride:colour + (y + 1) * stride] for y in range(height)][::-1]
    mask_at = colour + stride * height
    mask_stride = ((width + 31) // 32) * 4
    mask = [data[mask_at + y * mask_stride:mask_at + (y + 1) * mask_stride]
            for y in range(height)][::-1]
    return (kind, count, (hx, hy), width, height, bits, rows, mask)


def figures_of(text):
    """(cursor data URI, hotspot x, hotspot y) of each page figure in the HTML."""
    return [(m.group(1), int(m.group(2)), int(m.group(3))) for m in re.finditer(
        r'<figure data-cursor="([^"]*)" data-hotspot-x="(\d+)" data-hotspot-y="(\d+)"', text)]


def check_cursors(c, tool, text, ani, out):
    """Each page's .cur decodes to a cursor resource with the page's hotspot and pixels."""
    record = tool.run("info", ani, "--json").json()
    folder = os.path.join(out, "pages")
    c.exited(tool.run("extract", ani, "--all", "-o", folder), 0, "extract --all")
    figures = figures_of(text)
    c.expect(len(figures) == len(record["pages"]), "one figure per page", figures)
    prefix = "data:image/x-icon;base64,"
    for number, ((uri, hx, hy), page) in enumerate(zip(figures, record["pages"]), start=1):
        what = "page %d's cursor" % number
        hotspot = (page["HotspotX"], page["HotspotY"])
        c.expect((hx, hy) == hotspot, what + ": CSS hotspot", (hx, hy, hotspot))
        if not c.expect(uri.startswith(prefix), what + ": a data URI of an icon", uri[:40]):
            continue
        cur = parse_cur(base64.b64decode(uri[len(prefix):], validate=True))
        if not c.expect(cur is not None and cur[:3] == (2, 1, hotspot),
                        what + ": a cursor resource (type 2) of one image with the hotspot",
                        cur and cur[:3]):
            continue
        png = read_png(extracted_png(folder, number))
        _, _, _, width, height, bits, rows, mask = cur
        if not c.expect((width, height, bits) == (png.width, png.height, 32),
                        what + ": size and 32 bits", (width, height, bits)):
            continue
        bgra = b"".join(rows)
        rgba = bytes(b for i in range(0, len(bgra), 4)
                     for b in (bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]))
        c.expect(rgba == png.rgba, what + ": the page's pixels and alpha",
                 first_difference(rgba, png.rgba, width))
        holes = [bool(mask[y][x // 8] & (0x80 >> (x % 8))) for y in range(height)
                 for x in range(width)]
        c.expect(holes == [png.rgba[i * 4 + 3] < 128 for i in range(width * height)],
                 what + ": the AND mask marks the pixels of alpha below 128")


def first_difference(a, b, width):
    for i in range(0, min(len(a), len(b)), 4):
        if a[i:i + 4] != b[i:i + 4]:
            return (i // 4 % width, i // 4 // width, tuple(a[i:i + 4]), tuple(b[i:i + 4]))
    return None if len(a) == len(b) else ("length", len(a), len(b))


def check_played(c, browser, page, record, text):
    """The page's report gives the file's steps and times, and its player shows them in turn,
    each for about its time; the test area's pointer is one of the pages' cursors."""
    dom = browser.dump_dom(page)
    area = re.search(r'id="test-area"[^>]*style="cursor: url\((?:&quot;)?(data:[^)&"]*)'
                     r'(?:&quot;)?\) (\d+) (\d+), auto', dom or "")
    c.expect(area is not None and (area.group(1), int(area.group(2)), int(area.group(3)))
             in figures_of(text), "the test area's cursor is a page's, with its hotspot",
             area and area.group(0)[:80])
    report = report_of(dom)
    if not c.expect(report is not None, "the page reports what it plays"):
        return
    steps = record["steps"]
    c.expect(report["steps"] == len(steps) and report["pages"] == len(record["pages"]),
             "report: step and page counts", report)
    c.expect(report["times"] == [s["ms"] for s in steps] and
             report["jiffies"] == [s["jiffies"] for s in steps] and
             report["stepPages"] == [s["page"] - 1 for s in steps],
             "report: each step's page and time, as info --json gives them", (report, steps))
    c.expect(report["played"] == list(range(len(steps))),
             "the player shows every step once in its first loop, in order", report)
    # Timers may be late on a loaded machine; a player on one time for every step, or on
    # rounded CSS steps, is off by far more than this.
    measured = report["shownMs"]
    c.expect(len(measured) == len(steps) and all(
        abs(got - s["ms"]) <= 25 + s["ms"] // 4 for got, s in zip(measured, steps)),
        "each step stays on screen for its own time", (measured, [s["ms"] for s in steps]))


def check_browser_reads_cursors(c, browser, text, out):
    """Chromium decodes each page's .cur: its size, and the colour in its middle."""
    figures = figures_of(text)
    probe = os.path.join(out, "cursors.html")
    with open(probe, "w") as f:
        f.write("".join('<img src="%s">' % uri for uri, _, _ in figures))
        f.write('<pre id="report"></pre><script>window.onload = function () {'
                'document.getElementById("report").textContent = JSON.stringify('
                'Array.from(document.images).map(function (img) {'
                'const canvas = document.createElement("canvas");'
                'canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;'
                'const context = canvas.getContext("2d"); context.drawImage(img, 0, 0);'
                'const middle = context.getImageData(img.naturalWidth >> 1,'
                ' img.naturalHeight >> 1, 1, 1).data;'
                'return [img.naturalWidth, img.naturalHeight, middle[0], middle[1], middle[2]];'
                '}));};</script>')
    got = report_of(browser.dump_dom(probe))
    c.expect(got == [[32, 32] + list(rgb) for rgb in COLOURS],
             "Chromium reads every page's .cur, of the page's size and colour", got)


def check_screenshot(c, browser, page, out):
    try:
        from PIL import Image
    except ImportError:
        print("note: python3-pil is missing; the screenshot is not checked")
        return
    shot = os.path.join(out, "shot.png")
    run = browser.run(pathlib.Path(page).as_uri(), "--force-color-profile=srgb", "--hide-scrollbars",
                      "--virtual-time-budget=500", "--window-size=1000,1400",
                      "--screenshot=" + shot)
    if not c.expect(run is not None and os.path.exists(shot), "a screenshot of the page", run):
        return
    pixels = Image.open(shot).convert("RGB").getdata()
    counts = {colour: 0 for colour in COLOURS}
    for pixel in pixels:
        if pixel in counts:
            counts[pixel] += 1
    # Each page is drawn enlarged (32 x 32 at 4 x 4 per pixel) among the pages.
    c.expect(all(n >= 32 * 32 * 4 for n in counts.values()),
             "the screenshot shows every page's colour", counts)


def main():
    tool = need_tool(sys.argv)
    out = scratch_dir("anitool-html-")
    frames = [page_png(os.path.join(out, "p%d.png" % i), 32, 32, rgb)
              for i, rgb in enumerate(COLOURS, start=1)]
    c = Checker()

    # Page 1 shown twice through a `seq ` table, and uneven times.
    ani = os.path.join(out, "spin.ani")
    for args in (["create", ani] + frames + ["--bits", 32, "--delay", 100, "--hotspot", "3,5"],
                 ["set", ani, "--sequence", "1,2,1,3"],
                 ["set", ani, "--page", 2, "--delay", 250],
                 ["set", ani, "--page", 3, "--delay", 50, "--hotspot", "30,1"]):
        c.exited(tool.run(*args), 0, " ".join(str(a) for a in args[:2]))
    title = "Spin <script>alert(1)</script> & \"more\""
    with_info(ani, title, "A. <b>Author</b>")
    page = os.path.join(out, "spin <i>.html")
    named = os.path.join(out, "spin <i>.ani")
    os.rename(ani, named)
    c.exited(tool.run("preview", named, "-o", page), 0, "preview -o OUT.html")
    text = open(page, encoding="utf-8").read()

    c.expect(not re.search(r"https?:", text), "the page names no http: or https: address")
    c.expect("<script>alert" not in text and "<b>Author" not in text and "<i>.ani" not in text,
             "texts of the file are not taken as markup")
    for shown in (title, "A. <b>Author</b>", os.path.basename(named)):
        c.expect(html.escape(shown) in text, "escaped on the page: " + shown)
    check_cursors(c, tool, text, named, out)

    # A cursor larger than browsers take says so on its page; a small one does not.
    large = os.path.join(out, "large.ani")
    c.exited(tool.run("create", large, page_png(os.path.join(out, "big.png"), 130, 129,
                                                 COLOURS[0]), "--bits", 32), 0, "create 130 x 129")
    large_page = os.path.join(out, "large.html")
    c.exited(tool.run("preview", large, "-o", large_page), 0, "preview of a 130 x 129 cursor")
    large_text = open(large_page, encoding="utf-8").read()
    c.expect('id="too-large"' in large_text and 'id="too-large"' not in text,
             "the note on cursors over 128 pixels")
    c.expect([uri for uri, _, _ in figures_of(large_text)] == [""],
             "no cursor file for a page no browser would show", figures_of(large_text))

    browser = start_browser()
    if browser is None:
        print("Chromium is missing or does not start headless: the browser checks are skipped")
        code = c.report("tool_html")
        sys.exit(code if code else SKIP)
    record = tool.run("info", named, "--json").json()
    check_played(c, browser, page, record, text)
    check_browser_reads_cursors(c, browser, text, out)

    # A step of 0 jiffies is in the table but not played.
    skip = os.path.join(out, "skip.ani")
    c.exited(tool.run("create", skip, *frames, "--bits", 32), 0, "create 3 pages")
    c.exited(tool.run("set", skip, "--page", 2, "--jiffies", 0), 0, "set page 2 to 0 jiffies")
    skip_page = os.path.join(out, "skip.html")
    c.exited(tool.run("preview", skip, "-o", skip_page), 0, "preview with a 0-jiffy step")
    report = report_of(browser.dump_dom(skip_page))
    c.expect(report is not None and report["times"] == [100, 0, 100] and
             report["played"] == [0, 2], "a 0-jiffy step is listed and skipped", report)
    check_screenshot(c, browser, page, out)
    sys.exit(c.report("tool_html"))


if __name__ == "__main__":
    main()
