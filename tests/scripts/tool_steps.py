"""The steps a player shows, as the file's own tables give them, wherever they stand: `info --json`,
the Xcursor delays libXcursor reads back (tests/outside/xcursor_dump) and, for made-up layouts, the
WebP preview's frame times libwebp reads back (tests/outside/preview_decode), on every corpus file
and on fixtures with the tables before and after the frame list.
usage: tool_steps.py ANITOOL [CORPUS_DIR]"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import (SKIP, Checker, file_bytes, icon_resources, info, need_tool,  # noqa: E402
                      made_fixtures, scratch_dir, steps_of, xcursor_dump)


def own_steps(data):
    """The steps of an ANI file's own tables, by an independent walk of its top-level chunks: a
    rate table right behind the header, else the first of the four chunks after the frame list;
    the seq table wherever it stands. None when the walk finds no header or frame list."""
    chunks = []
    at = 12
    while at + 8 <= len(data):
        kind = data[at:at + 4]
        (size,) = struct.unpack_from("<I", data, at + 4)
        chunks.append((kind, data[at + 8:at + 8 + size], data[at + 8:at + 12], at))
        at += 8 + size + (size & 1)
    kinds = [c[0] for c in chunks]
    first = 1 if kinds and kinds[0] == b"LIST" and chunks[0][2] != b"fram" else 0
    if len(chunks) <= first or kinds[first] != b"anih":
        return None
    frames, steps = struct.unpack_from("<ii", chunks[first][1], 4)
    rate_default = struct.unpack_from("<I", chunks[first][1], 28)[0]
    lists = [i for i, c in enumerate(chunks) if c[0] == b"LIST" and c[2] == b"fram"]
    if not lists:
        return None
    rate = None
    if first + 1 < len(chunks) and kinds[first + 1] == b"rate":
        rate = chunks[first + 1][1]
    else:
        for i in range(lists[0] + 1, min(len(chunks), lists[0] + 5)):
            if kinds[i] == b"rate":
                rate = chunks[i][1]
                break
    seq = next((c[1] for c in chunks if c[0] == b"seq "), None)
    pages = page_count(data, chunks[lists[0]][3] + 12)
    count = steps if seq is None else min(steps, len(seq) // 4)
    if seq is None and rate is None:
        count = min(steps, pages)
    out = []
    for i in range(max(count, 0)):
        page = struct.unpack_from("<i", seq, 4 * i)[0] + 1 if seq is not None else i + 1
        jiffies = rate_default
        if rate is not None and 4 * i + 4 <= len(rate) and i < steps:
            jiffies = struct.unpack_from("<I", rate, 4 * i)[0]
        out.append((page if 1 <= page <= min(frames, pages) else 0, jiffies))
    return out


def page_count(data, at):
    """The icon chunks from AT on, an odd one's pad byte taken when the next stands behind it."""
    n = 0
    while at + 8 <= len(data):
        if data[at:at + 4] != b"icon" and data[at - 1:at] and data[at + 1:at + 5] == b"icon":
            at += 1
        if data[at:at + 4] != b"icon":
            break
        (size,) = struct.unpack_from("<I", data, at + 4)
        n += 1
        at += 8 + size
    return n


def ms(jiffies):
    return (jiffies * 1000 + 30) // 60


def check_file(c, tool, out, ani, name):
    record = info(tool, ani)
    want = own_steps(file_bytes(ani))
    if record is None or want is None:
        return None
    got = steps_of(record)
    same = got == want
    c.expect(same, "%s: info's steps are the file's tables" % name, (got[:8], want[:8]))
    shown = [(p, j) for p, j in want if p != 0 and j != 0]
    xc = os.path.join(out, name + ".xcursor")
    if shown and tool.run("to-xcursor", ani, xc).code == 0:
        code, seen = xcursor_dump(xc)
        if code == 0:
            delays = [im["delay"] for im in seen["images"] if im["size"] == seen["sizes"][0]]
            c.expect(delays == [ms(j) for _, j in shown],
                     "%s: the Xcursor delays are the tables'" % name, (delays[:8], shown[:8]))
    return same


def chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)


def layout(resources, rate, seq, after):
    """An ANI file of RESOURCES with its rate and seq tables before or after the frame list."""
    n = len(resources)
    steps = len(seq) if seq else n
    anih = struct.pack("<9I", 36, n, steps, 0, 0, 0, 1, 5, 1 | (2 if seq else 0))
    tables = chunk(b"rate", struct.pack("<%dI" % steps, *rate))
    if seq:
        tables += chunk(b"seq ", struct.pack("<%di" % steps, *seq))
    frames = chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", r) for r in resources))
    body = b"ACON" + chunk(b"anih", anih) + (frames + tables if after else tables + frames)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def check_preview(c, tool, decoder, out, ani, name, want):
    import json
    import subprocess
    webp = os.path.join(out, name + ".webp")
    if not decoder or tool.run("preview", ani, webp).code != 0:
        return
    proc = subprocess.run([decoder, webp, os.path.join(out, name + "-frames")],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        return
    durations = [f["duration"] for f in json.loads(proc.stdout)["frames"]]
    merged = []
    for page, jiffies in want:
        if merged and merged[-1][0] == page:
            merged[-1][1] += jiffies
        else:
            merged.append([page, jiffies])
    c.expect(sum(durations) == (sum(j for _, j in want) * 1000 + 30) // 60 and
             len(durations) == len(merged),
             "%s: the preview's frame times are the tables'" % name, (durations, merged))


def main(argv):
    tool = need_tool(argv)
    c = Checker()
    out = scratch_dir("steps")
    made = made_fixtures("steps-fx")
    if made is None:
        print("the fixture program is not built")
        return SKIP
    _, fx = made
    resources = icon_resources(fx("depth4"))
    three = (resources * 3)[:3]
    decoder = os.environ.get("ANI_PREVIEW_DECODE", "")
    cases = [
        ("before", layout(three, [7, 8, 9, 10], [0, 1, 2, 1], False)),
        # Was: 3 steps of iDispRate (83 ms each) and a warning of bytes after the frames.
        ("after", layout(three, [20, 40, 60, 30], [2, 1, 0, 1], True)),
        ("after-no-seq", layout(three, [12, 24, 36], None, True)),
    ]
    for name, data in cases:
        ani = os.path.join(out, name + ".ani")
        with open(ani, "wb") as f:
            f.write(data)
        check_file(c, tool, out, ani, name)
        check_preview(c, tool, decoder, out, ani, name, own_steps(data))
        run = tool.run("check", ani, "--json")
        codes = [f.get("code") for f in (run.json() or {}).get("findings", [])] if run.out else []
        c.expect("bytes-after-list" not in codes and "table-unused" not in codes,
                 "%s: check has no finding for a table it uses" % name, codes)

    corpus = argv[2] if len(argv) > 2 else ""
    if corpus and os.path.isdir(corpus):
        differ = 0
        for entry in sorted(os.listdir(corpus)):
            if entry.lower().endswith(".ani"):
                differ += check_file(c, tool, out, os.path.join(corpus, entry), entry) is False
        print("corpus files whose info steps differ from their tables: %d" % differ)
    return c.report("tool_steps")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
