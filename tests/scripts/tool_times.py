"""anitool's display times, one number for one value: a --delay that is no whole number of
jiffies is told once with the jiffies stored and their milliseconds, and info, extract, check and
the previews then give those same jiffies and milliseconds; a time of 0 is a warning, and an
error under check --warnings-as-errors; a one-frame preview is a still picture.

usage: tool_times.py ANITOOL"""

import json
import os
import sys

from tooltest import Checker, need_tool, scratch_dir, write_rgba_png


def main():
    tool = need_tool(sys.argv)
    c = Checker()
    work = scratch_dir("anitool-times-")
    pngs = []
    for k in range(3):
        pngs.append(os.path.join(work, "p%d.png" % k))
        write_rgba_png(pngs[-1], 8, 8, bytes([60 * k, 90, 10, 255]) * 64)
    ani = os.path.join(work, "x.ani")

    run = tool.run("create", "-o", ani, *pngs, "--delay", 80)
    c.exited(run, 0, "create --delay 80")
    notes = [l for l in run.err.splitlines() if "jiffies" in l]
    c.expect(notes == ["anitool: note: --delay 80 ms is not a whole number of jiffies (1/60 s): "
                       "stored as 5 jiffies (83 ms)"], "the rounding told once, both values", run)
    c.expect(tool.run("create", "-o", ani, *pngs, "--delay", 100).err == "",
             "a whole number of jiffies: no note")
    tool.run("create", "-o", ani, *pngs, "--delay", 80)

    steps = tool.run("info", ani, "--json").json()["steps"]
    c.expect([(s["jiffies"], s["ms"]) for s in steps] == [(5, 83)] * 3, "info: 5 jiffies, 83 ms",
             steps)
    pages = tool.run("extract", ani, "--all", "-o", os.path.join(work, "all"), "--json")
    c.expect([(p["jiffies"], p["ms"]) for p in pages.json()["pages"]] == [(5, 83)] * 3,
             "extract: the same jiffies and ms", pages)
    run = tool.run("check", ani)
    c.expect("times 5 x3 jiffies (83 ms)" in run.out, "check: the same jiffies and ms", run)
    for name in ("a.webp", "a.gif"):
        run = tool.run("preview", ani, "-o", os.path.join(work, name))
        c.expect("15 jiffies (250 ms) a loop" in run.out, name + ": the loop as info adds it", run)
        c.expect("anitool: note:" not in run.err, name + ": the loop's time kept whole", run)

    # A time of 0: a warning when set, a warning finding in check, an error on request.
    run = tool.run("set", ani, "--page", 2, "--jiffies", 0)
    c.expect(run.code == 0 and "anitool: warning: %s: --jiffies 0" % ani in run.err,
             "set --jiffies 0 warns", run)
    run = tool.run("set", ani, "--page", 2, "--delay", 5)
    c.expect(run.code == 0 and "--delay 5 is 0 jiffies" in run.err, "set --delay 5 warns", run)
    run = tool.run("check", ani, "--json")
    c.exited(run, 0, "check: a warning alone passes")
    codes = [f["code"] for f in run.json()["files"][0]["findings"]]
    c.expect(codes == ["zero-time"], "check: the zero-time finding", codes)
    c.exited(tool.run("check", ani, "--warnings-as-errors"), 1, "check --warnings-as-errors")

    one = os.path.join(work, "one.ani")
    tool.run("create", "-o", one, pngs[0])
    run = tool.run("preview", one, "-o", os.path.join(work, "one.webp"))
    c.expect(run.code == 0 and "a still picture of 8 x 8" in run.out and "frames" not in run.out,
             "a one-frame preview is a still picture", run)
    return c.report("tool_times")


if __name__ == "__main__":
    sys.exit(main())
