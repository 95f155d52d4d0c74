"""anitool's errors, one voice for every command: each message starts with "anitool" and the
command or the file; a misspelt word gets the nearest right one; a value error says the expected
form; one failure has one wording whichever command meets it. Usage errors exit 2, a file that
cannot be used exits 1, and no input changes.

usage: tool_usage.py ANITOOL"""

import os
import sys

from tooltest import Checker, file_bytes, need_tool, scratch_dir, write_rgba_png


def main():
    tool = need_tool(sys.argv)
    c = Checker()
    work = scratch_dir("anitool-usage-")
    png = os.path.join(work, "p.png")
    write_rgba_png(png, 8, 8, bytes([200, 10, 10, 255]) * 64)
    ani = os.path.join(work, "x.ani")
    c.exited(tool.run("create", "-o", ani, png, png, png), 0, "create the fixture")
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    missing = os.path.join(work, "missing.ani")
    out = os.path.join(work, "out")
    before = {p: file_bytes(p) for p in (png, ani)}

    # (arguments, exit code, the whole first line of stderr, or a piece of it after "...")
    cases = [
        # Commands: misspelt, missing, asked for help.
        (("inof", ani), 2, "anitool: unknown command inof; did you mean info? "
                           "(anitool help lists the commands)"),
        ((), 2, "anitool: name a command (anitool help lists them)"),
        (("--bogus",), 2, "anitool: unknown option --bogus (anitool help lists the commands)"),
        (("help", "extrct"), 2, "anitool help: unknown command extrct; did you mean extract? "
                                "(anitool help lists the commands)"),
        # Options: misspelt, a file read as one, a global option after the command.
        (("info", ani, "--pages", 2), 2,
         "anitool info: unknown option --pages; did you mean --page? (anitool help info)"),
        (("info", "-x.ani"), 2, "anitool info: unknown option -x.ani (a file whose name begins "
                                "with - is given as ./-x.ani) (anitool help info)"),
        (("extract", ani, "--al", "-o", out), 2,
         "anitool extract: unknown option --al; did you mean --all? (anitool help extract)"),
        (("check", ani, "--warnings-as-error"), 2, "anitool check: unknown option "
         "--warnings-as-error; did you mean --warnings-as-errors? (anitool help check)"),
        (("create", "-o", out + ".ani", png, "--hotpsot", "1,1"), 2,
         "...did you mean --hotspot? (anitool help create)"),
        (("set", ani, "--dealy", 10), 2, "...did you mean --delay? (anitool help set)"),
        (("preview", ani, "-o", out + ".gif", "--scal", 2), 2, "...did you mean --scale?"),
        (("to-xcursor", ani, "-o", out, "--first-images"), 2, "...did you mean --first-image?"),
        (("from-xcursor", ani, "-o", out, "--sise", 32), 2, "...did you mean --size?"),
        (("theme", empty, "-o", out, "--nmae", "t"), 2, "...did you mean --name?"),
        (("append", ani, png, "--bit", 8), 2, "...did you mean --bits?"),
        (("insert", ani, png, "--page", 1, "--jiffie", 3), 2, "...did you mean --jiffies?"),
        (("replace", ani, png, "--page", 1, "--hotspt", "1,1"), 2, "...did you mean --hotspot?"),
        (("delete", ani, "--pgae", 1), 2, "...did you mean --page? (anitool help delete)"),
        # Arguments missing or left over.
        (("info",), 2, "anitool info: FILE is required (anitool help info)"),
        (("extract", ani), 2, "anitool extract: --output is required (anitool help extract)"),
        (("delete", ani), 2, "anitool delete: --page is required (anitool help delete)"),
        (("delete", ani, "2", "--page", 1), 2,
         "anitool delete: unexpected argument 2 (anitool help delete)"),
        (("set", ani, "--delay", 5, "--jiffies", 3), 2,
         "anitool set: --delay excludes --jiffies (anitool help set)"),
        # Values: the expected form.
        (("info", ani, "--page", "two"), 2, "anitool info: --page N takes a page number from 1 "
                                            "(--page 2), not two (anitool help info)"),
        (("set", ani, "--delay", "100ms"), 2, "anitool set: --delay MS takes whole milliseconds "
         "from 0 to 4000000000 (--delay 100 for a tenth of a second), not 100ms (anitool help set)"),
        (("create", "-o", out + ".ani", png, "--delay", "1e9"), 2,
         "anitool create: --delay MS takes whole milliseconds from 9 to 4000000000"),
        (("set", ani, "--sequence", "1-3,x"), 2, "anitool set: --sequence LIST takes page "
         "numbers from 1 and runs of them, as 1-8,7-2 or 1,2,3,2"),
        (("set", ani, "--hotspot", "4"), 2, "anitool set: --hotspot X,Y takes a column and a row "
                                            "from 0 to 65535 (--hotspot 3,5), not 4"),
        (("append", ani, png, "--bits", 7), 2, "anitool append: --bits N takes 1, 4, 8, 24 or "
                                               "32, not 7"),
        (("check", ani, "-j", 0), 2, "anitool check: --jobs N takes a count from 1 to 1024, not 0"),
        (("preview", ani, "-o", out + ".gif", "--scale", 40), 2,
         "anitool preview: --scale N takes a whole number from 1 to 16, not 40"),
        (("from-xcursor", ani, "-o", out, "--size", 0), 2,
         "anitool from-xcursor: --size N takes a nominal size from 1 to 256, not 0"),
        # The way back to Windows keeps every size and draws no shadow: those are of the way to X.
        (("theme", empty, "-o", out, "--to-windows", "--first-image"), 2,
         "anitool theme: --to-windows keeps every size and takes no --first-image "
         "(anitool help theme)"),
        (("theme", empty, "-o", out, "--to-windows", "--shadow"), 2,
         "anitool theme: --to-windows keeps every size and takes no --shadow "
         "(anitool help theme)"),
        (("theme", empty, "-o", "-", "--to-windows"), 2, "...this command writes a folder"),
        (("theme", empty, "--to-windos", "-o", out), 2, "...did you mean --to-windows?"),
        (("to-xcursor", ani, "-o", out, "--shadwo"), 2, "...did you mean --shadow?"),
        # A missing file, told one way by every command.
        (("info", missing), 1, "anitool: %s: no such file" % missing),
        (("extract", missing, "-o", out + ".png"), 1, "anitool: %s: no such file" % missing),
        (("check", missing), 1, None),
        (("preview", missing, "-o", out + ".gif"), 1, "anitool: %s: no such file" % missing),
        (("to-xcursor", missing, "-o", out), 1, "anitool: %s: no such file" % missing),
        (("set", missing, "--delay", 100), 1, "anitool: %s: no such file" % missing),
        (("create", "-o", out + ".ani", missing), 1, "anitool: %s: no such file" % missing),
        (("append", ani, missing), 1, "anitool: %s: no such file" % missing),
        (("append", missing, png), 1, "anitool: %s: no such file" % missing),
        (("delete", missing, "--page", 1), 1,
         "anitool: %s: RESULT_OPEN_FAILED (-14): no such file" % missing),
        # A page the file does not have: one wording, with the codec's code.
        (("info", ani, "--page", 9), 1, "anitool: %s: RESULT_PAGE_NOT_FOUND (-310): page 9 does "
                                        "not exist: the file has 3 pages" % ani),
        (("extract", ani, "--page", 9, "-o", out + ".png"), 1,
         "anitool: %s: RESULT_PAGE_NOT_FOUND (-310): page 9 does not exist: the file has 3 pages"
         % ani),
        (("delete", ani, "--page", 9), 1, "anitool: %s: RESULT_PAGE_NOT_FOUND (-310): page 9 does "
                                          "not exist: the file has 3 pages" % ani),
        (("set", ani, "--page", 9, "--delay", 100), 1, "anitool: %s: RESULT_PAGE_NOT_FOUND "
         "(-310): page 9 does not exist: the file has 3 pages" % ani),
        # A hotspot outside the picture: the picture named, with its size.
        (("create", "-o", out + ".ani", png, "--hotspot", "40,40"), 1,
         "anitool: %s: RESULT_BAD_HOTSPOT (-312): the hotspot 40,40 lies outside the 8 x 8 frame"
         % png),
        (("set", ani, "--hotspot", "40,40"), 1, "anitool: %s: RESULT_BAD_HOTSPOT (-312): page 1: "
                                               "the hotspot 40,40 lies outside the 8 x 8 frame" % ani),
        (("check", empty), 1, "anitool: %s: no ANI files in it" % empty),
        # Taking a cursor apart and putting it back.
        (("extract", ani, "--all", "-o", out, "--size", 0), 2,
         "anitool extract: --size N takes a width from 1 to 256 (--size 48), not 0"),
        (("extract", ani, "--all", "-o", out, "--image", "x"), 2,
         "anitool extract: --image K takes an image number from 1 (--image 2), not x"),
        (("extract", ani, "--all", "-o", out, "--image", 1, "--size", 8), 2,
         "anitool extract: --size excludes --image"),
        (("extract", ani, "--all", "-o", out, "--image", 2), 1,
         "anitool: %s: RESULT_PAGE_NOT_FOUND (-310): page 1 has no image 2 (it has 1)" % ani),
        (("create", "-o", out + ".ani", png, "--sizes", "32,,48"), 2,
         "anitool create: --sizes takes sides from 1 to 256, each once, between commas"),
        (("create", "-o", out + ".ani", png, "--sizes", "32,32"), 2,
         "anitool create: --sizes takes sides from 1 to 256, each once"),
        (("create", "-o", out + ".ani", png, "--sizes", "300"), 2,
         "anitool create: --sizes takes sides from 1 to 256"),
        (("create", "-o", out + ".ani", png, "/"), 2,
         "anitool create: a / stands between the PNGs of two pages, not at an end nor twice"),
        (("create", "-o", out + ".ani", png, "/", "/", png), 2,
         "anitool create: a / stands between the PNGs of two pages"),
        (("create", "-o", out + ".ani"), 2,
         "anitool create: name the PNG files of the pages, or --from MANIFEST"),
        (("create", "-o", out + ".ani", "--from", missing, png), 2,
         "anitool create: --from takes its pictures from the manifest"),
        (("create", "-o", out + ".ani", "--from", missing), 1,
         "anitool: %s: no such file" % missing),
    ]
    for args, code, line in cases:
        run = tool.run(*args)
        what = "anitool " + " ".join(str(a) for a in args)
        c.exited(run, code, what)
        first = run.err.splitlines()[0] if run.err else ""
        if line is None:
            continue
        if line.startswith("..."):
            c.expect(line[3:] in first, "%s: says %r" % (what, line[3:]), run)
        else:
            c.expect(first.startswith(line), "%s: says %r" % (what, line), run)
        c.expect(not run.out, "%s: nothing on stdout" % what, run)
    # check reports a missing file in its own listing, in the same words.
    run = tool.run("check", missing)
    c.expect(run.out.startswith("FAIL %s: no such file" % missing), "check of a missing file", run)

    # Help: of the tool, of a command, and the global option accepted after the command.
    run = tool.run("help")
    c.expect(run.code == 0 and "Usage: anitool [OPTIONS]" in run.out and "extract" in run.out,
             "anitool help lists the commands", run)
    for command in ("info", "set", "theme"):
        run = tool.run("help", command)
        c.expect(run.code == 0 and ("Usage: anitool %s" % command) in run.out,
                 "anitool help %s shows the command's usage" % command, run)
        c.expect(run.out == tool.run(command, "--help").out,
                 "anitool help %s is anitool %s --help" % (command, command), run)
    c.exited(tool.run("info", ani, "--strict"), 0, "--strict after the command")

    # -q: nothing but errors and warnings; the records of info stay.
    quiet = os.path.join(work, "quiet.ani")
    run = tool.run("-q", "create", "-o", quiet, png, "--delay", 80)
    c.expect(run.code == 0 and run.out == "" and run.err == "", "-q create: silent", run)
    run = tool.run("set", quiet, "--delay", 0, "-q")
    c.expect(run.out == "" and run.err.startswith("anitool: warning:"), "-q keeps warnings", run)
    run = tool.run("info", quiet, "-q")
    c.expect(run.code == 0 and "ANI file, 1 page" in run.out, "-q info: the record stays", run)
    run = tool.run("-q", "info", missing)
    c.expect(run.code == 1 and "no such file" in run.err, "-q keeps errors", run)
    # -q check: the files that warn or fail, and the summary; a sound file only in the count.
    run = tool.run("check", ani, quiet, missing, "-q")
    listed = [l for l in run.out.splitlines() if not l.startswith("     ")]
    c.expect(run.code == 1 and len(listed) == 3 and listed[0].startswith("warn ") and
             quiet in listed[0] and listed[1].startswith("FAIL ") and missing in listed[1] and
             listed[2].startswith("3 files checked") and ani not in run.out,
             "-q check: only the files that warn or fail, then the summary", run)

    # theme: a reason many files share is one line; -v lists every file.
    pack = os.path.join(work, "pack")
    os.makedirs(pack)
    for name in ["arrow"] + ["extra%d" % k for k in range(6)]:
        tool.run("create", "-o", os.path.join(pack, name + ".ani"), png)
    run = tool.run("theme", pack, "-o", os.path.join(work, "theme1"))
    skipped = [l for l in run.err.splitlines() if "skipped" in l]
    c.expect(run.code == 0 and skipped == ["anitool: skipped 6 files: no role (extra0.ani, "
                                           "extra1.ani, extra2.ani, and 3 more; -v lists them)"],
             "theme: the skip list summarised", run)
    run = tool.run("theme", pack, "-o", os.path.join(work, "theme2"), "-v")
    skipped = [l for l in run.err.splitlines() if "skipped" in l]
    c.expect(len(skipped) == 6 and "anitool: skipped extra5.ani: no role" in skipped,
             "theme -v: every skipped file", run)

    for path, data in before.items():
        c.expect(file_bytes(path) == data, "%s unchanged" % path)
    return c.report("tool_usage")


if __name__ == "__main__":
    sys.exit(main())
