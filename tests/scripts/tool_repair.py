"""anitool repair, and the edits of files in any layout that loads: the rewrite keeps the steps,
hotspots, INFO texts and page images, gdk-pixbuf shows the result as it shows the original, a
second repair changes nothing (same bytes, same time), and files that do not read are refused
untouched with the map's finding. On the corpus (when present): the same for every file that
reads, and the share of files `set --delay` edits.

usage: tool_repair.py ANITOOL [CORPUS]"""

import os
import shutil
import subprocess
import sys

from tooltest import (Checker, file_bytes, info, made_fixtures, need_tool, scratch_dir, steps_of,
                      write_rgba_png)

SKIP = 77


def content(tool, ani):
    """What a reader takes from the file: steps, pages (sizes, hotspots, images), texts."""
    record = info(tool, ani)
    if record is None:
        return None
    pages = [(p["HotspotX"], p["HotspotY"], p["images"]) for p in record["pages"]]
    return steps_of(record), pages, record.get("title"), record.get("author")


def page_pngs(tool, ani, folder):
    """Every page as the tool extracts it, as bytes."""
    shutil.rmtree(folder, ignore_errors=True)
    if tool.run("extract", ani, "--all", "-o", folder).code != 0:
        return None
    return [file_bytes(os.path.join(folder, n)) for n in sorted(os.listdir(folder))]


def gdk(ani, steps, folder):
    """gdk-pixbuf's frames of STEPS steps as (delay line, rgba), or its exit status."""
    checker = os.environ.get("ANI_GDK_CHECK", "")
    if not checker:
        return None
    os.makedirs(folder, exist_ok=True)
    proc = subprocess.run([checker, ani, str(steps), folder], capture_output=True, text=True,
                          timeout=60)
    if proc.returncode != 0:
        return proc.returncode
    return [(line, file_bytes(os.path.join(folder, "step-%s.rgba" % line.split()[1])))
            for line in proc.stdout.splitlines()]


def check_same(c, tool, what, original, result, work, images=True):
    before, after = content(tool, original), content(tool, result)
    if not c.expect(after is not None, what + ": the result reads", after):
        return
    c.expect(before == after, what + ": steps, hotspots, images and texts are the original's",
             (before, after))
    if images:
        c.expect(page_pngs(tool, original, os.path.join(work, "a")) ==
                 page_pngs(tool, result, os.path.join(work, "b")),
                 what + ": every page extracts as before")
    steps = max(len(before[0]) if before else 1, 1)
    shown = gdk(original, steps, os.path.join(work, "ga"))
    if isinstance(shown, list):
        c.expect(gdk(result, steps, os.path.join(work, "gb")) == shown,
                 what + ": gdk-pixbuf shows the result as it shows the original")


def repaired_twice(c, tool, what, path):
    """A second repair leaves the file as it is, not even written."""
    stamp, data = os.stat(path).st_mtime_ns, file_bytes(path)
    run = tool.run("repair", path)
    c.exited(run, 0, what + ": second repair")
    c.expect("already in the canonical layout" in run.out, what + ": nothing left to do", run)
    c.expect(os.stat(path).st_mtime_ns == stamp and file_bytes(path) == data,
             what + ": a second repair leaves bytes and time as they were")


def check_fixtures(c, tool, fx, work):
    for name in ("padded", "trailingrate"):
        original = fx(name)
        copy = os.path.join(work, name + ".ani")
        shutil.copyfile(original, copy)
        dry = tool.run("repair", "--dry-run", copy)
        c.exited(dry, 0, name + ": repair --dry-run")
        c.expect("would be rewrote the layout: " in dry.out, name + ": says what it would do", dry)
        c.expect(file_bytes(copy) == file_bytes(original), name + ": a dry run writes nothing")
        run = tool.run("repair", copy)
        c.exited(run, 0, name + ": repair")
        c.expect(len(run.out.splitlines()) == 1 and "rewrote the layout: " in run.out,
                 name + ": one line on what changed", run)
        c.expect("the rate table moved before the frame list" in run.out,
                 name + ": names the table it moved", run)
        check_same(c, tool, name + " repaired", original, copy, work)
        repaired_twice(c, tool, name, copy)

    # Each edit of a file in another layout: one line on the rewrite, the edit itself, nothing
    # else changed, and a canonical result.
    original = fx("padded")
    before = content(tool, original)
    png = os.path.join(work, "small.png")
    write_rgba_png(png, 16, 16, bytes([200, 30, 30, 255]) * 256)
    for args, expect in (
            (("set", "FILE", "--delay", 50), lambda s: all(j == 3 for _, j in s)),
            (("set", "FILE", "--hotspot", "2,2"), None),
            (("delete", "FILE", "--page", 2), lambda s: s == [(2, 6), (1, 8)]),
            (("append", "FILE", png), lambda s: len(s) == 5),
            (("insert", "FILE", png, "--page", 1), lambda s: len(s) == 5),
            (("replace", "FILE", png, "--page", 1), lambda s: s == before[0])):
        label = " ".join(str(a) for a in args).replace("FILE", "padded")
        copy = os.path.join(work, "edit.ani")
        shutil.copyfile(original, copy)
        run = tool.run(*[copy if a == "FILE" else a for a in args])
        c.exited(run, 0, label)
        c.expect(sum("rewrote the layout: " in line for line in run.out.splitlines()) == 1,
                 label + ": says once that the layout was rewritten", run)
        after = content(tool, copy)
        if expect is not None and after is not None:
            c.expect(expect(after[0]), label + ": the edit is done", after[0])
        if after is not None and args[0] == "set" and args[2] == "--delay":
            c.expect([p for p, _ in after[0]] == [p for p, _ in before[0]] and
                     after[1:] == before[1:], label + ": nothing else changed", (before, after))
        if after is not None:
            c.expect(after[2] == "Title", label + ": the INFO title stays", after[2])
        c.expect("already in the canonical layout" in tool.run("repair", "--dry-run", copy).out,
                 label + ": the result is canonical")

    # What create writes in one pass is canonical and read by gdk-pixbuf page for page, also with
    # odd-sized frames (soft alpha, 32 bits), which get their pad bytes.
    odd = []
    for k in range(3):
        name = os.path.join(work, "soft%d.png" % k)
        write_rgba_png(name, 17, 9, bytes([40 * k, 200, 10, 128]) * (17 * 9))
        odd.append(name)
    made = os.path.join(work, "made.ani")
    c.exited(tool.run("create", "-o", made, *odd), 0, "create of odd-sized frames")
    c.expect("already in the canonical layout" in tool.run("repair", "--dry-run", made).out,
             "create writes the canonical layout")
    shown = gdk(made, 3, os.path.join(work, "gm"))
    if shown is not None:
        c.expect(isinstance(shown, list) and len({f[1] for f in shown}) == 3,
                 "gdk-pixbuf shows the three pages create wrote", shown if not
                 isinstance(shown, list) else len(shown))

    # Not readable: refused, untouched, with the finding and what to do.
    for args in (("repair", fx("cutpage")), ("set", fx("cutpage"), "--delay", 50),
                 ("delete", fx("cutpage"), "--page", 1)):
        label = " ".join(str(a) for a in args)
        data = file_bytes(fx("cutpage"))
        run = tool.run(*args)
        c.exited(run, 1, label)
        c.expect("page-cut-short" in run.err and "anitool extract --all" in run.err,
                 label + ": names the finding and what to do", run)
        c.expect(len(run.err.strip().splitlines()) == 1, label + ": one line", run)
        c.expect(file_bytes(fx("cutpage")) == data, label + ": the file is untouched")


def check_corpus(c, tool, corpus, work):
    names = sorted(n for n in os.listdir(corpus) if n.endswith(".ani"))
    readable = editable_before = editable = changed = 0
    for name in names:
        original = os.path.join(corpus, name)
        if info(tool, original) is None:
            continue
        readable += 1
        copy = os.path.join(work, "corpus.ani")
        shutil.copyfile(original, copy)
        run = tool.run("repair", copy)
        if not c.exited(run, 0, name + ": repair"):
            continue
        changed += "rewrote the layout" in run.out
        check_same(c, tool, name + " repaired", original, copy, work, images=False)
        repaired_twice(c, tool, name, copy)
        # The edit a new user tries first.
        shutil.copyfile(original, copy)
        run = tool.run("set", copy, "--delay", 100)
        editable += run.code == 0
        editable_before += run.code == 0 and "rewrote the layout" not in run.out
        c.expect(run.code == 0, name + ": set --delay edits it", run)
    print("corpus: %d readable files; repair changed %d; set --delay edits %d (%d in place)" %
          (readable, changed, editable, editable_before))


def main(argv):
    tool = need_tool(argv)
    made = made_fixtures("anitool-repair-fixtures-")
    if made is None:
        print("the fixture program is not built")
        return SKIP
    _, fx = made
    work = scratch_dir("anitool-repair-")
    c = Checker()
    check_fixtures(c, tool, fx, work)
    corpus = argv[2] if len(argv) > 2 else ""
    if corpus and os.path.isdir(corpus):
        check_corpus(c, tool, corpus, work)
    else:
        print("no corpus: only the fixtures are checked")
    return c.report("tool_repair")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
