"""anitool check fails closed: on every file of the real-world corpus and on damaged variants of
each (cut, a chunk id changed, counts changed), a file that check does not fail has every page
loaded as itself, the same pixels as that page of the undamaged file; and the summary of many
files says how many files and pages load and why the rest do not.

usage: tool_check.py ANITOOL CORPUS_DIR"""

import json
import os
import struct
import sys

from tooltest import Checker, file_bytes, need_tool, scratch_dir, write_rgba_png


def layout(data):
    """(offset of nFrames, offsets of the icon chunk headers) as the readers walk the file, or
    None when the headers are not there."""
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"ACON":
        return None
    pos = 12
    if data[pos:pos + 4] == b"LIST":
        pos += 8 + struct.unpack_from("<I", data, pos + 4)[0]
    if data[pos:pos + 4] != b"anih":
        return None
    frames_at = pos + 12
    pos += 44
    for code in (b"rate", b"seq "):
        if data[pos:pos + 4] == code:
            pos += 8 + struct.unpack_from("<I", data, pos + 4)[0]
    if data[pos:pos + 4] != b"LIST" or data[pos + 8:pos + 12] != b"fram":
        return None
    pos += 12
    icons = []
    while pos + 8 <= len(data) and data[pos:pos + 4] == b"icon":
        icons.append(pos)
        pos += 8 + struct.unpack_from("<I", data, pos + 4)[0]
    return frames_at, icons


def variants(data):
    """Damaged copies: (name, bytes)."""
    found = layout(data)
    out = [("cut in half", data[:len(data) // 2]),
           ("last byte cut", data[:-1]),
           ("cut after the first frame header", None)]
    if found is None:
        return [(n, d) for n, d in out if d is not None]
    frames_at, icons = found
    (frames,) = struct.unpack_from("<i", data, frames_at)

    def with_u32(offset, value):
        copy = bytearray(data)
        struct.pack_into("<I", copy, offset, value & 0xFFFFFFFF)
        return bytes(copy)

    def with_id(offset, code):
        copy = bytearray(data)
        copy[offset:offset + 4] = code
        return bytes(copy)

    out = out[:2]
    if icons:
        out.append(("cut after the first frame header", data[:icons[0] + 8 + 10]))
        out.append(("first icon id changed", with_id(icons[0], b"icoX")))
        out.append(("last icon id changed", with_id(icons[-1], b"ICON")))
        (size,) = struct.unpack_from("<I", data, icons[0] + 4)
        out.append(("first icon size + 2", with_u32(icons[0] + 4, size + 2)))
    out.append(("nFrames + 1", with_u32(frames_at, frames + 1)))
    out.append(("nFrames doubled", with_u32(frames_at, frames * 2)))
    if frames > 1:
        out.append(("nFrames - 1", with_u32(frames_at, frames - 1)))
    out.append(("RIFF size changed", with_u32(4, struct.unpack_from("<I", data, 4)[0] + 100)))
    out.append(("header id changed", with_id(frames_at - 12, b"anix")))
    return out


def extract_all(tool, path, folder):
    """{page number: [PNG bytes of each image, by name]} of the pages that load."""
    tool.run("extract", path, "--all", "-o", folder, timeout=300)
    pages = {}
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".png"):
                number = int(name[5:-4].split("-")[0])
                pages.setdefault(number, []).append(file_bytes(os.path.join(folder, name)))
    return pages


def warnings_and_errors(tool, c, work):
    """A warning prints and exits 0, or 1 with --warnings-as-errors; an error exits 1."""
    png = os.path.join(work, "dot.png")
    write_rgba_png(png, 2, 2, bytes([255, 0, 0, 255] * 4))
    sound = os.path.join(work, "sound.ani")
    c.exited(tool.run("create", sound, png, png), 0, "create a file to check")
    data = file_bytes(sound)
    warned = os.path.join(work, "warned.ani")
    with open(warned, "wb") as f:
        f.write(data[:4] + struct.pack("<I", len(data)) + data[8:])
    cut = os.path.join(work, "cut.ani")
    with open(cut, "wb") as f:
        f.write(data[:-3])

    run = tool.run("check", sound)
    c.exited(run, 0, "check of a sound file")
    c.expect(run.out.startswith("ok   ") and "warning" not in run.out, "a sound file is ok", run)
    run = tool.run("check", warned)
    c.exited(run, 0, "check of a file with a warning")
    c.expect(run.out.startswith("warn ") and "1 warning" in run.out and
             "warning: the RIFF size is %d" % len(data) in run.out, "the warning is printed", run)
    run = tool.run("check", "--warnings-as-errors", warned)
    c.exited(run, 1, "check --warnings-as-errors of a file with a warning")
    c.expect(run.out.startswith("FAIL "), "a warning fails on request", run)
    run = tool.run("check", cut, sound)
    c.exited(run, 1, "check of a cut file")
    c.expect(run.out.startswith("FAIL ") and "error: page 2 is cut short" in run.out,
             "a cut file fails with its error", run)
    c.expect("2 files checked: 1 load fully, 1 with failures" in run.out and
             "1 file: page-cut-short" in run.out, "the summary says why", run)
    run = tool.run("check", "--json", sound, warned, cut)
    doc = run.json()
    c.expect([f["status"] for f in doc["files"]] == ["ok", "warnings", "failed"] and
             doc["summary"]["failed"] == 1 and doc["summary"]["withWarnings"] >= 1,
             "check --json gives each file's status", doc)
    c.expect([f["pagesLoaded"] for f in doc["files"]] == [2, 2, 1],
             "a page cut short does not count as loaded", doc)
    # Each finding with its code; what repair would change, and nothing for a canonical file.
    c.expect(all(x["code"] and x["severity"] in ("error", "warning") and x["text"]
                 for f in doc["files"] for x in f["findings"]) and
             [x["code"] for x in doc["files"][1]["findings"]] == ["riff-size-off"],
             "every finding has its code", doc["files"][1])
    c.expect(doc["files"][0]["repair"] == {"canonical": True, "changes": []} and
             doc["files"][1]["repair"]["canonical"] is False and
             doc["files"][1]["repair"]["changes"],
             "check --json says what repair would change", [f["repair"] for f in doc["files"]])
    run = tool.run("check", warned)
    c.expect("`anitool repair` would rewrite the layout: " in run.out,
             "check says what repair would change", run)


def main(argv):
    tool = need_tool(argv)
    c = Checker()
    work = scratch_dir("anitool-check-")
    warnings_and_errors(tool, c, work)
    corpus = argv[2] if len(argv) > 2 else ""
    if not os.path.isdir(corpus):
        print("the corpus is not there: %s; only the made-up files were checked" % corpus)
        return c.report("tool_check")
    files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".ani"))
    counts = {"files": 0, "variants": 0, "not failed": 0, "failed": 0, "pages verified": 0}

    run = tool.run("check", *files, timeout=600)
    c.expect(run.code in (0, 1), "check of the corpus exits 0 or 1", run)
    summary = [l for l in run.out.splitlines() if " files checked: " in l]
    c.expect(len(summary) == 1 and "pages load" in summary[0],
             "the corpus summary counts files and pages", summary)
    reasons = [l for l in run.out.splitlines() if l.startswith("     ") and " file" in l and
               ": " in l and not l.strip().startswith(corpus)]
    c.expect(run.code == 0 or reasons, "the summary says why files fail", run.out[-2000:])
    run = tool.run("check", "--json", *files, timeout=600)
    doc = run.json()
    c.expect(doc["summary"]["files"] == len(files) and len(doc["files"]) == len(files),
             "check --json has a record per file and a summary", doc["summary"])

    for path in files:
        name = os.path.basename(path)
        counts["files"] += 1
        data = file_bytes(path)
        folder = os.path.join(work, name)
        os.makedirs(folder)
        originals = extract_all(tool, path, os.path.join(folder, "original"))
        damaged = []
        for index, (what, bytes_) in enumerate(variants(data)):
            target = os.path.join(folder, "v%d.ani" % index)
            with open(target, "wb") as f:
                f.write(bytes_)
            damaged.append((what, target))
        run = tool.run("check", "--json", *[t for _, t in damaged], timeout=600)
        if not c.expect(run.code in (0, 1), name + ": check of the variants exits 0 or 1", run):
            continue
        records = {r["file"]: r for r in run.json()["files"]}
        for what, target in damaged:
            counts["variants"] += 1
            record = records[target]
            if record["status"] == "failed":
                counts["failed"] += 1
                c.expect(record["errors"] or record["failedPages"],
                         "%s, %s: a failure says why" % (name, what), record)
                continue
            counts["not failed"] += 1
            pages = extract_all(tool, target, target + ".pages")
            c.expect(len(pages) == record["pages"] == record["pagesLoaded"],
                     "%s, %s: check passed a file whose pages do not all load" % (name, what),
                     record)
            for number, png in sorted(pages.items()):
                counts["pages verified"] += 1
                c.expect(originals.get(number) == png,
                         "%s, %s: check passed a file whose page %d is not itself" %
                         (name, what, number), record)
    print("check on damaged corpus files: %s" % json.dumps(counts))
    return c.report("tool_check")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
