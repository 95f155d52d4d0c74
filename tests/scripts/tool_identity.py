"""anitool reads a file two ways: the page session (held file, page index, one delay entry) and,
with the hidden --page-walk, a query and a load per page that each open the file and walk from
page 1. Both must print the same and write the same bytes, also for damaged files; check, which
only judges pages, must print what it prints when it stores every page and turns it into RGBA.
usage: tool_identity.py ANITOOL [CORPUS_DIR]"""

import filecmp
import os
import re
import struct
import subprocess
import sys

from tooltest import SKIP, Checker, Tool, scratch_dir, write_rgba_png


def icon_offsets(data):
    """Offsets of the icon chunk headers of a well-formed file, walking the frame list."""
    at = data.find(b"fram")
    offsets = []
    if at < 0:
        return offsets
    pos = at + 4
    while pos + 8 <= len(data) and data[pos:pos + 4] == b"icon":
        offsets.append(pos)
        pos += 8 + struct.unpack_from("<I", data, pos + 4)[0]
    return offsets


def damaged_copies(path, out):
    """Copies of PATH with one chunk broken each way the page search reacts to."""
    data = open(path, "rb").read()
    icons = icon_offsets(data)
    base = os.path.splitext(os.path.basename(path))[0]
    variants = {}
    if len(icons) >= 2:
        second = icons[1]
        variants["junk2"] = data[:second] + b"junk" + data[second + 4:]
        variants["type3"] = data[:second + 10] + struct.pack("<H", 3) + data[second + 12:]
        size = struct.unpack_from("<I", data, icons[0] + 4)[0]
        variants["odd1"] = data[:icons[0] + 4] + struct.pack("<I", size + 1) + data[icons[0] + 8:]
        variants["cut"] = data[:second + 40]
    if icons:
        variants["huge1"] = (data[:icons[0] + 4] + struct.pack("<I", 0x7FFFFFF0) +
                             data[icons[0] + 8:])
    paths = []
    for name, content in variants.items():
        target = os.path.join(out, "%s-%s.ani" % (base, name))
        with open(target, "wb") as f:
            f.write(content)
        paths.append(target)
    return paths


def compare(c, tool, path, out):
    """check and extract --all both ways."""
    fast = tool.run("check", path)
    # The classic road: page by page, every page stored and turned into RGBA.
    walk = tool.run("--page-walk", "check", "--rgba", path)
    c.expect((fast.code, fast.out, fast.err) == (walk.code, walk.out, walk.err),
             "check the same both ways: " + path, (fast, walk))
    name = os.path.basename(path)
    dirs = [os.path.join(out, "session", name), os.path.join(out, "walk", name)]
    runs = [tool.run("extract", "--all", path, "-o", dirs[0]),
            tool.run("--page-walk", "extract", "--all", path, "-o", dirs[1])]
    same_text = ((runs[0].code, runs[0].out.replace(dirs[0], "DIR"), runs[0].err) ==
                 (runs[1].code, runs[1].out.replace(dirs[1], "DIR"), runs[1].err))
    c.expect(same_text, "extract the same both ways: " + path, runs)
    listing = [sorted(os.listdir(d)) if os.path.isdir(d) else [] for d in dirs]
    c.expect(listing[0] == listing[1], "extract writes the same files: " + path, listing)
    if listing[0] == listing[1] and listing[0]:
        _, mismatch, errors = filecmp.cmpfiles(dirs[0], dirs[1], listing[0], shallow=False)
        c.expect(not mismatch and not errors, "extract writes the same bytes: " + path,
                 mismatch + errors)


def natural_key(path):
    return [(0, int(part), part) if part.isdigit() else (1, 0, part)
            for part in re.split(r"(\d+)", path)]


def check_folders(c, tool, fixtures, damaged, files, out):
    """A folder stands for the files under it in natural order; threads change nothing printed."""
    nested = os.path.join(fixtures, "nested")
    os.makedirs(nested)
    os.rename(damaged, os.path.join(nested, "damaged"))
    listed = sorted((os.path.join(root, f) for root, _, names in os.walk(fixtures)
                     for f in names if f.endswith(".ani")), key=natural_key)
    c.expect(len(listed) == len(files), "the damaged copies moved under the fixtures", listed)
    one = tool.run("check", "-j", "1", *listed)
    many = tool.run("check", "-j", "8", fixtures)
    c.expect((one.code, one.out, one.err) == (many.code, many.out, many.err),
             "check of a folder on 8 threads prints what check of its files on 1 does",
             (one, many))
    empty = os.path.join(fixtures, "empty")
    os.makedirs(empty)
    run = tool.run("check", empty)
    c.expect(run.code == 1 and "anitool: %s: no ANI files in it" % empty in run.err, "check of a folder without files", run)
    # create takes a folder's PNGs in natural order: frame-2 before frame-10.
    frames = os.path.join(out, "frames")
    os.makedirs(frames)
    for n in (10, 2, 1):
        rgba = bytes([n * 20, 0, 0, 255]) * (n + 1)
        write_rgba_png(os.path.join(frames, "frame-%d.png" % n), n + 1, 1, rgba)
    made = os.path.join(out, "from-folder.ani")
    run = tool.run("create", made, frames)
    c.exited(run, 0, "create from a folder")
    run = tool.run("check", made)
    # One red each, not black and white: 4 bits (1 bit is for black and white only).
    c.expect("; 2 x 1 at 4 bits: page 1; 3 x 1 at 4 bits: page 2; 11 x 1 at 4 bits: page 3;"
             in run.out, "create puts a folder's PNGs in natural order", run)
    run = tool.run("create", os.path.join(out, "none.ani"), empty)
    c.expect(run.code == 1 and not os.path.exists(os.path.join(out, "none.ani")),
             "create from a folder without PNGs makes no file", run)


def main(argv):
    if len(argv) < 2 or not os.access(argv[1], os.X_OK):
        print("anitool is not built")
        return SKIP
    tool = Tool(argv[1])
    fixture_program = os.environ.get("ANI_FIXTURES", "")
    if not fixture_program or not os.access(fixture_program, os.X_OK):
        print("the fixture program is not built")
        return SKIP
    out = scratch_dir("anitool-identity-")
    fixtures = os.path.join(out, "fixtures")
    subprocess.run([fixture_program, fixtures], check=True, capture_output=True)
    files = sorted(os.path.join(fixtures, f) for f in os.listdir(fixtures) if f.endswith(".ani"))
    damaged = os.path.join(out, "damaged")
    os.makedirs(damaged)
    for path in list(files):
        files += damaged_copies(path, damaged)
    corpus = argv[2] if len(argv) > 2 else ""
    corpus_files = []
    if os.path.isdir(corpus):
        corpus_files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus)
                              if f.endswith(".ani"))
    c = Checker()
    for path in files + corpus_files:
        compare(c, tool, path, out)
    check_folders(c, tool, fixtures, damaged, files, out)
    print("compared %d fixtures and damaged copies, %d corpus files%s" %
          (len(files), len(corpus_files), "" if corpus_files else " (no corpus)"))
    return c.report("tool_identity")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
