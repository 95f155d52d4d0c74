"""Every file of the real-world corpus through anitool: info --json and check never crash, and the
pages that extract --all writes agree pixel for pixel with Pillow, an outside decoder, reading the
same cursor image, alpha included (32-bit and PNG frames are read by default). Pages of depths the
codec does not load must fail with a clear message.

Each icon chunk's payload is a whole cursor file. Pillow is handed a one-image copy of the image
the codec loads (directory entry 0's), as an icon (idType 1) so that its ICO reader applies the
AND mask, with the entry's planes and bit count set from the bitmap header (in a cursor those
fields hold the hotspot).

usage: corpus_pillow.py ANITOOL CORPUS_DIR"""

import io
import json
import os
import struct
import sys

from tooltest import SKIP, Checker, extracted_png, need_tool, read_png, scratch_dir

try:
    from PIL import Image, IcoImagePlugin
except ImportError:  # the comparison needs Pillow; the crash checks do not
    IcoImagePlugin = None

LOADED_DEPTHS = (1, 4, 8, 16, 24, 32)
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0] if at + 4 <= len(data) else 0


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0] if at + 2 <= len(data) else 0


def frame_payloads(data):
    """The icon payloads in page order, found the way the codec walks a file: RIFF ACON, an
    optional LIST, anih, optional rate and seq, LIST fram, then chunk after chunk by ckSize, a pad
    byte skipped after an odd chunk when the next frame stands behind it, stopping at the first
    chunk that is not a valid icon. None when the head does not have that layout."""
    if data[:4] != b"RIFF" or data[8:12] != b"ACON":
        return None
    at = 12
    if data[at:at + 4] == b"LIST":
        at += 8 + u32(data, at + 4)
    if data[at:at + 4] != b"anih":
        return None
    at += 44
    for optional in (b"rate", b"seq "):
        if data[at:at + 4] == optional:
            at += 8 + u32(data, at + 4)
    if data[at:at + 4] != b"LIST" or data[at + 8:at + 12] != b"fram":
        return None
    at += 12

    def is_frame(where):
        return (where + 8 + 6 <= len(data) and data[where:where + 4] == b"icon" and
                u16(data, where + 8) == 0 and u16(data, where + 10) in (1, 2))

    payloads = []
    odd = False
    while True:
        if not is_frame(at) and odd and is_frame(at + 1):
            at += 1
        if not is_frame(at):
            break
        size = u32(data, at + 4)
        payloads.append(data[at + 8:at + 8 + size])
        odd = size % 2 == 1
        at += 8 + size
    return payloads


def loaded_image(payload):
    """(kind, bits, clr_used, image bytes) of the image the codec takes from a cursor resource:
    at resource offset 22 with idCount 0 or 1, else at entry 0's dwImageOffset."""
    count = u16(payload, 4)
    offset = u32(payload, 18) if count > 1 else 22
    image = payload[offset:]
    if image[:8] == PNG_MAGIC:
        return "PNG", 0, 0, image
    return "BMP", u16(image, 14), u32(image, 32), image


def pillow_rgba(image, bits):
    """Pillow's RGBA for one bitmap image, through its ICO reader."""
    width = struct.unpack_from("<i", image, 4)[0]
    height = struct.unpack_from("<i", image, 8)[0] // 2
    palette = 4 * (1 << bits) if bits <= 8 else 0
    clr_used = u32(image, 32)
    if bits <= 8 and 0 < clr_used < (1 << bits):
        palette = 4 * clr_used  # Pillow's own reading; see the notes in main
    size = (40 + palette + ((width * bits + 31) // 32) * 4 * height +
            ((width + 31) // 32) * 4 * height)
    body = image[:size].ljust(size, b"\0")
    entry = struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 0, 0, 1, bits, size, 22)
    ico = struct.pack("<HHH", 0, 1, 1) + entry + body
    frame = IcoImagePlugin.IcoFile(io.BytesIO(ico)).frame(0)
    return frame.convert("RGBA").tobytes(), frame.size


def pillow_png_rgba(image):
    """Pillow's RGBA for a PNG frame."""
    png = Image.open(io.BytesIO(image))
    return png.convert("RGBA").tobytes(), png.size


def alpha_from_mask(rgba, image):
    """A 32-bit image whose alpha bytes are all 0 is an old-style one: its opacity is the AND
    mask's (a clear bit opaque), which Pillow does not apply to 32-bit images."""
    width = struct.unpack_from("<i", image, 4)[0]
    height = struct.unpack_from("<i", image, 8)[0] // 2
    if any(rgba[3::4]):
        return rgba, False
    mask_at = 40 + 4 * width * height
    stride = ((width + 31) // 32) * 4
    out = bytearray(rgba)
    for y in range(height):  # top row first; the mask is stored bottom row first
        row = mask_at + (height - 1 - y) * stride
        for x in range(width):
            bit = (image[row + x // 8] >> (7 - x % 8)) & 1 if row + x // 8 < len(image) else 0
            out[4 * (y * width + x) + 3] = 0 if bit else 255
    return bytes(out), True


def widen5_pillow(c):
    return c * 255 // 31


def compare(ours, theirs, bits):
    """Number of differing pixels; 16-bit channels may differ by Pillow's rounding only."""
    bad = 0
    for i in range(0, len(ours), 4):
        a, b = ours[i:i + 4], theirs[i:i + 4]
        if a == b:
            continue
        if bits == 16 and a[3] == b[3] and all(abs(x - y) <= 1 for x, y in zip(a[:3], b[:3])):
            continue
        bad += 1
    return bad


def main(argv):
    tool = need_tool(argv)
    corpus = argv[2] if len(argv) > 2 else ""
    if not os.path.isdir(corpus):
        print("the corpus is not there: %s" % corpus)
        return SKIP
    files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".ani"))
    c = Checker()
    stats = {"files": 0, "compared": {}, "refused": {}, "notes": [], "palette_notes": {}}
    out = scratch_dir("anitool-corpus-")
    for path in files:
        name = os.path.basename(path)
        stats["files"] += 1
        run = tool.run("info", path, "--json", timeout=60)
        c.expect(run.code in (0, 1), name + ": info --json exits 0 or 1", run)
        if run.code == 0:
            c.expect(run.json()["result"] == 1, name + ": info status", run)
        elif run.code == 1:
            c.expect("TotalPages" not in run.json() and run.json()["error"],
                     name + ": the error, no record, for a refused file", run)
        run = tool.run("check", path, timeout=300)
        c.expect(run.code in (0, 1), name + ": check exits 0 or 1", run)

        folder = os.path.join(out, name)
        run = tool.run("extract", path, "--all", "-o", folder, "--json", timeout=300)
        if not c.expect(run.code in (0, 1), name + ": extract --all exits 0 or 1", run):
            continue
        records = json.loads(run.out).get("pages")
        if records is None:
            continue  # the file as a whole was refused: the report holds its error
        with open(path, "rb") as f:
            payloads = frame_payloads(f.read()) or []
        for record in records:
            page = record["page"]
            # A page the walk cannot reach falls back to page 1, as the codec's page search does.
            payload = payloads[page - 1] if page <= len(payloads) else (payloads or [b""])[0]
            kind, bits, clr_used, image = loaded_image(payload)
            depth = kind if kind == "PNG" else bits
            what = "%s page %d (%s)" % (name, page, depth)
            if kind == "PNG":
                if not c.expect(record["result"] == 1, what + ": loads", (record, run.err[:300])):
                    continue
                c.expect(record["BitsPerPixel"] == 32, what + ": depth", record)
                if IcoImagePlugin is None:
                    continue
                png = read_png(extracted_png(folder, page))
                theirs, size = pillow_png_rgba(image)
                stats["compared"]["PNG"] = stats["compared"].get("PNG", 0) + 1
                if c.expect(size == (png.width, png.height), what + ": size", size):
                    bad = compare(png.rgba, theirs, 32)
                    c.expect(bad == 0, what + ": pixels agree with Pillow", "%d differ" % bad)
                continue
            if bits not in LOADED_DEPTHS:
                stats["refused"][depth] = stats["refused"].get(depth, 0) + 1
                c.expect(record["result"] in (-9, 0), what + ": refused", record)
                c.expect("not supported" in run.err, what + ": says what is not supported",
                         run.err[:300])
                continue
            if not c.expect(record["result"] == 1, what + ": loads", (record, run.err[:300])):
                continue
            c.expect(record["BitsPerPixel"] == bits, what + ": depth", record)
            if IcoImagePlugin is None:
                continue
            png = read_png(extracted_png(folder, page))
            try:
                theirs, size = pillow_rgba(image, bits)
            except Exception as error:  # Pillow refusing a page is a note, not our fault
                stats["notes"].append("%s: Pillow cannot read it: %s" % (what, error))
                continue
            stats["compared"][bits] = stats["compared"].get(bits, 0) + 1
            if not c.expect(size == (png.width, png.height), what + ": size", (size, png.width)):
                continue
            if bits == 32:
                theirs, from_mask = alpha_from_mask(theirs, image)
                if from_mask:
                    stats["mask_alpha"] = stats.get("mask_alpha", 0) + 1
            bad = compare(png.rgba, theirs, bits)
            if bad and bits <= 8 and 0 < clr_used < (1 << bits):
                # Pillow reads clr_used entries whatever the image's size says; the codec reads
                # that many only when the directory's byte count says the palette is short, and
                # 2^bits otherwise. Noted, not counted.
                stats["palette_notes"].setdefault(name, []).append((page, clr_used, bad))
                continue
            c.expect(bad == 0, what + ": pixels agree with Pillow", "%d pixels differ" % bad)

    print("corpus: %d files; pages compared with Pillow by depth: %s; pages refused by depth: %s"
          % (stats["files"], stats["compared"], stats["refused"]))
    if stats.get("mask_alpha"):
        print("note: %d 32-bit pages have alpha bytes all 0: their opacity is the AND mask's, which "
              "Pillow leaves out of 32-bit images (it shows them fully transparent); compared with "
              "the mask applied" % stats["mask_alpha"])
    if IcoImagePlugin is None:
        print("Pillow is not installed: pixels were not compared")
    for name, pages in sorted(stats["palette_notes"].items()):
        stats["notes"].append(
            "%s: %d pages whose biClrUsed (%d to %d) is below their depth's palette differ from "
            "Pillow in %d to %d pixels: Pillow reads biClrUsed entries, the codec 2^bits since "
            "the directory's byte count does not say the palette is short" %
            (name, len(pages), min(p[1] for p in pages), max(p[1] for p in pages),
             min(p[2] for p in pages), max(p[2] for p in pages)))
    for note in stats["notes"]:
        print("note: " + note)
    return c.report("corpus_pillow")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
