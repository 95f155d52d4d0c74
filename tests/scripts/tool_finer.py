"""anitool's finer edits: `set --step` changes the steps named and no other, `--sequence` takes
runs up and down, `--ping-pong` plays forth and back without repeating the ends, a page no step
shows is told; a refused step leaves the file byte for byte; `info` reads several files and
`extract --all` takes several.

usage: tool_finer.py ANITOOL"""

import os
import shutil
import sys

from tooltest import (Checker, file_bytes, icon_resources, info, need_tool, read_png, scratch_dir,
                      steps_of, write_rgba_png)


def main():
    tool = need_tool(sys.argv)
    c = Checker()
    work = scratch_dir("anitool-finer-")
    pngs = []
    for k in range(4):
        pngs.append(os.path.join(work, "p%d.png" % k))
        write_rgba_png(pngs[-1], 8, 8, bytes([50 * k, 90, 10, 255]) * 64)
    base = os.path.join(work, "base.ani")
    c.exited(tool.run("create", "-o", base, *pngs, "--jiffies", 6), 0, "create the fixture")

    # (set arguments, steps afterwards as (page, jiffies), a note expected on stderr)
    cases = [
        (("--sequence", "1-4,3-2"), [(p, 6) for p in (1, 2, 3, 4, 3, 2)], None),
        (("--sequence", "4-1"), [(p, 6) for p in (4, 3, 2, 1)], None),
        (("--sequence", "1-3", "--ping-pong"), [(p, 6) for p in (1, 2, 3, 2)],
         "no step shows page 4"),
        (("--ping-pong",), [(p, 6) for p in (1, 2, 3, 4, 3, 2)], None),
        (("--step", "2-3", "--jiffies", 20), [(1, 6), (2, 20), (3, 20), (4, 6)], None),
        (("--step", "4,1", "--jiffies", 9), [(1, 9), (2, 6), (3, 6), (4, 9)], None),
        # Steps count after the new sequence: step 5 is the second showing of page 3.
        (("--sequence", "1-4,3-2", "--step", 5, "--jiffies", 30),
         [(1, 6), (2, 6), (3, 6), (4, 6), (3, 30), (2, 6)], None),
        (("--sequence", "2,2"), [(2, 6), (2, 6)], "no step shows pages 1,3,4"),
    ]
    for args, steps, note in cases:
        ani = os.path.join(work, "edit.ani")
        shutil.copyfile(base, ani)
        run = tool.run("set", ani, *args)
        what = "set " + " ".join(str(a) for a in args)
        c.exited(run, 0, what)
        c.expect(steps_of(info(tool, ani)) == steps, what + ": the steps", steps_of(info(tool, ani)))
        if note:
            c.expect("anitool: note: %s: %s" % (ani, note) in run.err, what + ": the note", run)
        else:
            c.expect("no step shows" not in run.err, what + ": no note", run)

    # Refused: the file byte for byte.
    ani = os.path.join(work, "keep.ani")
    shutil.copyfile(base, ani)
    for args, code, said in [
            (("--step", 5, "--jiffies", 3), 1,
             "RESULT_STEP_NOT_FOUND (-313): step 5 does not exist: the file has 4 steps"),
            (("--step", 2), 2, "anitool set: --step changes display times"),
            (("--step", 2, "--page", 1, "--jiffies", 3), 2, "anitool set: --page excludes --step"),
            (("--step", "2-x", "--jiffies", 3), 2, "anitool set: --step LIST takes step numbers"),
            (("--sequence", "1-9", "--jiffies", 3), 1, "page 5 does not exist")]:
        run = tool.run("set", ani, *args)
        what = "set " + " ".join(str(a) for a in args)
        c.exited(run, code, what)
        c.expect(said in run.err, what + ": says " + said, run)
        c.expect(file_bytes(ani) == file_bytes(base), what + ": the file unchanged")

    # info of several files: each in turn, the worst exit status.
    missing = os.path.join(work, "missing.ani")
    run = tool.run("info", base, ani, missing)
    c.exited(run, 1, "info of three files, one missing")
    c.expect(run.out.count("ANI file, 4 pages") == 2 and "%s: no such file" % missing in run.err,
             "info of three files: two records and the error", run)
    c.exited(tool.run("info", base, ani, "--json"), 2, "info --json of two files")
    # extract of several files: each file's pages into a folder of its name.
    folder = os.path.join(work, "several")
    run = tool.run("extract", "--all", base, missing, "-o", folder)
    c.exited(run, 1, "extract of two files, one missing")
    c.expect(sorted(os.listdir(os.path.join(folder, os.path.splitext(os.path.basename(base))[0])))
             == ["manifest.cursor"] + ["page-%02d.png" % n for n in range(1, 5)], "extract of two files: the pages of one",
             run)
    c.exited(tool.run("extract", base, ani, "-o", os.path.join(work, "x.png")), 2,
             "extract of two files without --all")
    # A .cur file: info and extract take it as a still cursor of one page.
    one = os.path.join(work, "one.ani")
    tool.run("create", "-o", one, pngs[1], "--hotspot", "3,4")
    cur = os.path.join(work, "arrow.cur")
    with open(cur, "wb") as f:
        f.write(icon_resources(one)[0])
    kept = file_bytes(cur)
    run = tool.run("info", cur)
    c.expect(run.code == 0 and run.out.startswith("%s: cursor file (.cur), 1 page" % cur) and
             "8 x 8, hotspot 3,4" in run.out, "info of a .cur", run)
    record = info(tool, cur)
    c.expect(record and [(p["Width"], p["HotspotX"], p["HotspotY"]) for p in record["pages"]] ==
             [(8, 3, 4)] and len(record["steps"]) == 1, "info --json of a .cur", record)
    page, ref = os.path.join(work, "cur.png"), os.path.join(work, "ref.png")
    c.exited(tool.run("extract", one, "-o", ref), 0, "extract of the cursor's ANI file")
    run = tool.run("extract", cur, "-o", page)
    c.expect(run.code == 0 and read_png(page).rgba == read_png(ref).rgba,
             "extract of a .cur: the page's pixels, as of the ANI file's page", run)
    run = tool.run("extract", cur, "--page", 2, "-o", page)
    c.expect(run.code == 1 and "RESULT_PAGE_NOT_FOUND (-310): page 2 does not exist: the file "
             "has 1 page" in run.err, "extract --page 2 of a .cur", run)
    run = tool.run("check", cur, one)
    c.expect(run.code == 0 and run.out.startswith("ok   %s: a still cursor, 1 page; 8 x 8" % cur),
             "check of a .cur beside an ANI file", run)
    c.expect(file_bytes(cur) == kept, "the .cur unchanged")
    return c.report("tool_finer")


if __name__ == "__main__":
    sys.exit(main())
