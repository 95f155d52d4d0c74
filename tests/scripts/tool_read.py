"""anitool info, extract and check on files made with the tests' builder (ani_fixtures): the JSON
records, the PNGs' pixels and resolution, the exit statuses and the error lines.

usage: tool_read.py ANITOOL FIXTURE_PROGRAM"""

import json
import os
import struct
import sys
import time

from tooltest import (SKIP, Checker, ani_of_resources, file_bytes, first_difference, join_resource,
                      made_fixtures, need_tool, read_png, scratch_dir, write_rgba_png,
                      extracted_png)

REPORT_KEYS = ["command", "file", "ok", "exitCode", "error", "notes", "warnings", "written"]
INFO_KEYS = REPORT_KEYS + ["result", "resultName", "TotalPages", "PageNumber", "Width", "Height", "BitsPerPixel",
             "XResolution", "YResolution", "GlobalWidth", "GlobalHeight", "GlobalLoop", "Format",
             "Flags", "HotspotX", "HotspotY", "cursor", "title", "author", "pages", "steps"]
PAGE_KEYS = ["result", "resultName", "page", "image", "Width", "Height", "BitsPerPixel", "Delay",
             "jiffies", "ms", "XResolution", "YResolution"]


def one_line(text):
    return len(text.strip().splitlines()) == 1


def check_info(c, tool, fx, manifest):
    run = tool.run("info", fx("depth1"), "--json")
    c.exited(run, 0, "info --json on a good file")
    record = run.json()
    c.expect(list(record) == INFO_KEYS, "info --json keys", list(record))
    page = manifest["depth1"][0]
    want = {"result": 1, "resultName": "RESULT_SUCCESS", "TotalPages": 2, "PageNumber": 1,
            "Width": page["width"], "Height": page["height"], "BitsPerPixel": 1,
            "XResolution": 96, "YResolution": 72, "Format": 119}
    c.expect(all(record[k] == v for k, v in want.items()), "info --json values", record)
    c.expect(record["Flags"] & 0x20, "info --json Flags carries 0x20", record)

    # Pages as every command takes them (info showed the last page for one beyond the count, and
    # took page 0, before): beyond the count a refusal, below 1 a usage error.
    run = tool.run("info", fx("depth4"), "--page", 5, "--json")
    c.exited(run, 1, "info --page beyond the page count")
    c.expect("page 5 does not exist: the file has 3 pages" in run.err, "info --page 5 of 3", run)
    run = tool.run("info", fx("depth4"), "--page", 0)
    c.exited(run, 2, "info --page 0")

    # Failures: exit 1, one line naming the file, the code and what it means, and no record:
    # the file's chunks are not read after the codec refused it (a record of a file claiming
    # 2^31 steps used to be built and printed; see tool_bounds.py).
    for name, label, phrase, strict in [
            ("notani", "RESULT_BAD_FORMAT (-9)", "not an ANI file", []),
            ("truncated", "RESULT_READ_FAILED (-7)", "truncated header", []),
            ("pngframe", "RESULT_FAILURE (0)", "PNG-compressed frames are not supported",
             ["--strict"])]:
        run = tool.run(*strict, "info", fx(name), "--json")
        c.exited(run, 1, "info on " + name)
        c.expect(one_line(run.err) and fx(name) in run.err and label in run.err and
                 phrase in run.err, "info on %s: error line" % name, run)
        c.expect(list(run.json()) == REPORT_KEYS + ["messages"] and
                 run.json()["error"]["text"] == run.err.strip() and
                 run.json()["error"]["resultName"] == label.split(" ")[0],
                 "info --json on %s: the error, no record" % name, run)

    # By default the tool reads PNG frames: the query takes the size from the PNG's header.
    run = tool.run("info", fx("pngframe"), "--json")
    c.exited(run, 0, "info on a PNG frame")
    c.expect({k: run.json()[k] for k in ("Width", "Height", "BitsPerPixel")} ==
             {"Width": 16, "Height": 16, "BitsPerPixel": 32}, "info --json on a PNG frame", run)

    for path, phrase in [(fx("missing"), "no such file"), (os.path.dirname(fx("x")), "directory")]:
        run = tool.run("info", path)
        c.exited(run, 1, "info on " + phrase)
        c.expect(one_line(run.err) and phrase in run.err, "info error for " + phrase, run)


def expect_page(c, what, record, page_number, expected, png_path, fixtures):
    record = {k: v for k, v in record.items() if k != "file"}  # extract --all's name of it
    c.expect(list(record) == PAGE_KEYS, what + ": JSON keys", list(record))
    want = {"result": 1, "resultName": "RESULT_SUCCESS", "page": page_number, "image": 1,
            "Width": expected["width"], "Height": expected["height"],
            "BitsPerPixel": expected["bits"], "Delay": expected["delay"],
            # The codec's Delay is 16 x the jiffies; ms as info gives them.
            "jiffies": expected["delay"] // 16,
            "ms": (expected["delay"] // 16 * 1000 + 30) // 60,
            "XResolution": expected["xdpi"], "YResolution": expected["ydpi"]}
    c.expect(record == want, what + ": JSON values", (record, want))
    png = read_png(png_path)
    with open(os.path.join(fixtures, expected["rgba"]), "rb") as f:
        rgba = f.read()
    c.expect((png.width, png.height) == (expected["width"], expected["height"]),
             what + ": PNG size", (png.width, png.height))
    diff = first_difference(png.rgba, rgba, png.width)
    c.expect(diff is None, what + ": pixels (x, y, got, expected)", diff)
    if expected["xdpi"] or expected["ydpi"]:
        c.expect(png.phys == (3780, 2835, 1), what + ": pHYs in pixels per metre", png.phys)
    else:
        c.expect(png.phys is None, what + ": no pHYs without a resolution", png.phys)


def check_extract(c, tool, fx, manifest, fixtures):
    out = scratch_dir("anitool-extract-")
    for (name, pages), strict in [(item, s) for item in sorted(manifest.items())
                                  for s in ([], ["--strict"])]:
        folder = os.path.join(out, name + "".join(strict))
        run = tool.run(*strict, "extract", fx(name), "--all", "-o", folder, "--json")
        if not c.exited(run, 0, "extract --all %s %s" % (name, strict)):
            continue
        records = run.json()["pages"]
        c.expect(isinstance(records, list) and len(records) == len(pages),
                 "extract --all %s: one JSON object per page" % name, records)
        for number, (record, expected) in enumerate(zip(records, pages), start=1):
            if name == "trailingrate" and not strict:
                # The rate table after the frame list is read by default: 6 jiffies a page.
                expected = dict(expected, delay=96)
            expect_page(c, "%s page %d %s" % (name, number, strict), record, number, expected,
                        extracted_png(folder, number), fixtures)

    # One page, to a named file.
    single = os.path.join(out, "single.png")
    run = tool.run("extract", fx("depth4"), "--page", 3, "-o", single, "--json")
    if c.exited(run, 0, "extract --page 3"):
        expect_page(c, "extract --page 3", run.json()["pages"][0], 3, manifest["depth4"][2],
                    single, fixtures)

    missing = os.path.join(out, "none.png")
    run = tool.run("extract", fx("depth4"), "--page", 9, "-o", missing)
    c.exited(run, 1, "extract of a page that does not exist")
    c.expect("page 9 does not exist: the file has 3 pages" in run.err and
             not os.path.exists(missing), "extract --page 9: message, no file", run)

    # A page the codec does not load stops neither the others nor the JSON, but the status.
    folder = os.path.join(out, "mixed32")
    run = tool.run("--strict", "extract", fx("mixed32"), "--all", "-o", folder, "--json")
    c.exited(run, 1, "extract --all with a 32-bit page")
    c.expect(sorted(os.listdir(folder)) == ["page-01.png", "page-03.png"],
             "extract --all writes the pages that load", os.listdir(folder))
    c.expect([r["result"] for r in run.json()["pages"]] == [1, -9, 1], "extract --all JSON results", run)
    c.expect(one_line(run.err) and "page 2: RESULT_BAD_FORMAT (-9): 32-bit frames are not "
             "supported" in run.err and "1, 4, 8, 16 and 24" in run.err,
             "extract: the 32-bit page's error line", run)
    # By default the 32-bit page loads too.
    folder = os.path.join(out, "mixed32-modern")
    run = tool.run("extract", fx("mixed32"), "--all", "-o", folder, "--json")
    c.exited(run, 0, "extract --all with a 32-bit page, by default")
    c.expect(sorted(os.listdir(folder)) == ["manifest.cursor", "page-01.png", "page-02.png", "page-03.png"],
             "extract --all writes every page by default", os.listdir(folder))

    for name, phrase, strict in [("pngframe", "PNG-compressed", ["--strict"]),
                                 ("pngframe", "PNG", []),
                                 ("notani", "not an ANI file", []),
                                 ("hostile", "claims 2147483647 pages", [])]:
        run = tool.run(*strict, "extract", fx(name), "--all", "-o",
                       os.path.join(out, name + "".join(strict)), timeout=20)
        c.exited(run, 1, "extract --all " + name)
        c.expect(one_line(run.err) and phrase in run.err, "extract %s: error line" % name, run)

    run = tool.run("extract", fx("depth4"))
    c.exited(run, 2, "extract without -o is a usage error")


def check_check(c, tool, fx):
    run = tool.run("check", fx("depth4"), fx("norate"), fx("depth1"))
    c.exited(run, 0, "check on files that load")
    lines = run.out.splitlines()
    c.expect(len(lines) == 4, "check: a line per file and a summary", run)
    c.expect(lines and lines[0] == "ok   %s: 3 pages; 5 x 3 at 4 bits: all pages; "
             "times 6,7,8 jiffies (100, 117, 133 ms)" % fx("depth4"), "check: the line of a file",
             lines[:1])
    c.expect(len(lines) > 1 and "times 12 x2 jiffies (200 ms)" in lines[1],
             "check: equal times as a run",
             lines[1:2])
    c.expect(lines and lines[-1] == "3 files checked: 3 load fully, 0 with failures",
             "check: summary", lines[-1:])

    started = time.monotonic()
    run = tool.run("--strict", "check", fx("mixed32"), fx("notani"), fx("hostile"), fx("missing"),
                   timeout=30)
    c.expect(time.monotonic() - started < 20, "check on hostile files ends quickly")
    c.exited(run, 1, "check with failing pages")
    c.expect(("FAIL %s: 3 pages; 16 x 16 at 4 bits: page 1; 16 x 16 at 8 bits: page 3; "
              "16 x 16 at 32 bits: page 2; times 6,8 jiffies (100, 133 ms); 1 failed" % fx("mixed32")) in run.out,
             "check: a file with a failing page", run)
    c.expect("%s: page 2: RESULT_BAD_FORMAT (-9): 32-bit frames" % fx("mixed32") in run.out,
             "check: the failing page's line", run)
    c.expect("FAIL %s: RESULT_BAD_FORMAT (-9): not an ANI file" % fx("notani") in run.out,
             "check: a file that is not ANI", run)
    c.expect("claims 2147483647 pages" in run.out and "no such file" in run.out,
             "check: hostile page count and missing file", run)
    c.expect("4 files checked: 0 load fully, 4 with failures" in run.out, "check: summary", run)
    run = tool.run("check", fx("mixed32"))
    c.exited(run, 0, "check reads the 32-bit page by default")


def check_small_png_page(c, tool, fixtures):
    """A PNG frame compresses its rows: a 64 x 64 page of one colour takes fewer bytes than its
    rows would uncompressed, and still loads (the tool once refused it as claiming more rows than
    the file holds)."""
    png = os.path.join(fixtures, "flat-64.png")
    rgba = bytes([200, 30, 60, 255]) * (64 * 64)
    write_rgba_png(png, 64, 64, rgba)
    entry = struct.pack("<BBBBHHII", 64, 64, 0, 0, 5, 6, 0, 0)
    ani = os.path.join(fixtures, "flat-64-png.ani")
    with open(ani, "wb") as f:
        f.write(ani_of_resources([join_resource([(entry, file_bytes(png))])], [6]))
    c.expect(os.path.getsize(ani) < 64 * 64 * 4, "the PNG page is smaller than its rows",
             os.path.getsize(ani))
    out = os.path.join(fixtures, "flat-64-out.png")
    run = tool.run("extract", ani, "-o", out)
    if c.exited(run, 0, "extract of a small PNG page"):
        back = read_png(out)
        c.expect((back.width, back.height) == (64, 64) and back.rgba == rgba,
                 "the small PNG page's pixels", (back.width, back.height))
    c.exited(tool.run("check", ani), 0, "check of a small PNG page")


def main(argv):
    tool = need_tool(argv)
    made = made_fixtures("anitool-fixtures-", argv[2] if len(argv) > 2 else None)
    if made is None:
        print("the fixture program is not built")
        return SKIP
    fixtures, fx = made
    with open(os.path.join(fixtures, "manifest.json")) as f:
        manifest = json.load(f)

    c = Checker()
    check_info(c, tool, fx, manifest)
    check_extract(c, tool, fx, manifest, fixtures)
    check_check(c, tool, fx)
    check_small_png_page(c, tool, fixtures)
    return c.report("tool_read")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
