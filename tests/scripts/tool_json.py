"""anitool --json: every command prints one JSON object on standard output that the documented
schema accepts, on success and on failure (a usage error included); its exitCode is the exit
status, its error carries the codec's result code where the message gives one, and written lists
the files the command wrote, each of which exists.

usage: tool_json.py ANITOOL SCHEMA"""

import json
import os
import sys

import jsonschema

from tooltest import Checker, icon_resources, need_tool, scratch_dir, write_rgba_png


def main():
    tool = need_tool(sys.argv)
    with open(sys.argv[2]) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    c = Checker()
    work = scratch_dir("anitool-json-")
    png = os.path.join(work, "p.png")
    write_rgba_png(png, 8, 8, bytes([200, 10, 10, 255]) * 64)
    ani = os.path.join(work, "x.ani")
    c.exited(tool.run("create", "-o", ani, png, png), 0, "create the fixture")
    edited = os.path.join(work, "e.ani")
    missing = os.path.join(work, "missing.ani")
    xcur = os.path.join(work, "x.xcur")
    windows = os.path.join(work, "windows")
    os.makedirs(windows)
    c.exited(tool.run("create", "-o", os.path.join(windows, "arrow.ani"), png), 0, "a cursor")

    cur = os.path.join(work, "x.cur")
    with open(cur, "wb") as f:
        f.write(icon_resources(ani)[0])

    def o(name):
        return os.path.join(work, name)

    # A file whose RIFF size is off: repair rewrites it.
    off = o("off.ani")
    with open(ani, "rb") as f:
        data = bytearray(f.read())
    data[4:8] = (int.from_bytes(data[4:8], "little") + 100).to_bytes(4, "little")
    with open(off, "wb") as f:
        f.write(data)

    # (arguments, exit status); success and failure of every command.
    cases = [
        (("repair", off), 0), (("repair", missing), 1),
        (("info", ani), 0), (("info", cur), 0), (("check", cur), 0), (("extract", cur, "-o", o("c.png")), 0),
        (("info", missing), 1), (("info", ani, "--page", 5), 1),
        (("extract", ani, "-o", o("a.png")), 0), (("extract", ani, "--all", "-o", o("all")), 0),
        (("extract", missing, "-o", o("b.png")), 1),
        (("check", ani), 0), (("check", ani, missing), 1), (("check", o("all")), 1),
        (("create", "-o", edited, png, png, png), 0), (("create", "-o", o("c.ani"), missing), 1),
        (("append", edited, png), 0), (("append", edited, missing), 1),
        (("insert", edited, png, "--page", 1), 0), (("insert", edited, png, "--page", 99), 1),
        (("replace", edited, png, "--page", 2), 0), (("replace", missing, png, "--page", 1), 1),
        (("delete", edited, "--page", 1), 0), (("delete", edited, "--page", 99), 1),
        (("set", edited, "--delay", 50), 0), (("set", edited, "--hotspot", "40,40"), 1),
        (("preview", ani, "-o", o("p.gif")), 0), (("preview", ani, "-o", o("p.txt")), 2),
        (("to-xcursor", ani, "-o", xcur), 0), (("to-xcursor", missing, "-o", o("y")), 1),
        (("from-xcursor", xcur, "-o", o("back.ani")), 0),
        (("from-xcursor", missing, "-o", o("z.ani")), 1),
        (("theme", windows, "-o", o("theme")), 0), (("theme", missing, "-o", o("t2")), 1),
        (("theme", o("theme"), "-o", o("pack"), "--to-windows"), 0),
        (("theme", missing, "-o", o("pack2"), "--to-windows"), 1),
        # Usage errors: still a report.
        (("info", ani, "--pages", 2), 2), (("set", ani, "--delay", "1s"), 2),
        (("extract", ani), 2),
    ]
    for args, code in cases:
        run = tool.run(*args, "--json")
        what = "anitool " + " ".join(str(a) for a in args) + " --json"
        c.exited(run, code, what)
        try:
            report = json.loads(run.out)
        except ValueError:
            c.expect(False, what + ": stdout is JSON", run)
            continue
        errors = sorted(validator.iter_errors(report), key=lambda e: list(e.path))
        c.expect(not errors, what + ": matches the schema",
                 [("/".join(map(str, e.path)), e.message) for e in errors[:3]])
        c.expect(report.get("exitCode") == code and report.get("ok") == (code == 0),
                 what + ": exitCode and ok", report)
        if code == 0:
            c.expect(args[0] in ("info", "check") or report["written"],
                     what + ": lists what it wrote", report)
            for path in report["written"]:
                c.expect(os.path.exists(path), what + ": %s exists" % path)
        else:
            c.expect(report["error"]["text"] in run.err, what + ": the error as on stderr", run)
            if "RESULT_" in report["error"]["text"]:
                c.expect(isinstance(report["error"]["result"], int),
                         what + ": the error's result code", report["error"])
    # Warnings and notes outside check: each under its code in `warnings`, its text as on stderr.
    warned = o("w.ani")
    c.exited(tool.run("create", "-o", warned, png, png), 0, "a file to warn about")
    soft = o("soft.png")
    write_rgba_png(soft, 8, 8, bytes([200, 10, 10, 100]) * 64)
    colours = o("colours.png")
    write_rgba_png(colours, 8, 8, bytes([200, 10, 10, 255, 10, 200, 10, 255,
                                         10, 10, 200, 255, 90, 90, 90, 255]) * 16)
    warnings = [
        (("set", warned, "--delay", 0), "zero-time"),
        (("set", warned, "--jiffies", 0), "zero-time"),
        (("set", warned, "--sequence", "1,1"), "unshown-pages"),
        (("set", warned, "--sequence", "1,2"), None),
        (("set", warned, "--delay", 80), "rounded-time"),
        (("preview", warned, "-o", o("w.gif")), "loop-time-rounded"),
        (("create", "-o", o("s.ani"), "--bits", 8, soft), "soft-alpha"),
        (("create", "-o", o("k.ani"), "--bits", 1, colours), "colours-reduced"),
        (("set", warned, "--jiffies", 100000), None),
        (("preview", warned, "-o", o("long.gif")), "frame-time-cut"),
    ]
    for args, code in warnings:
        run = tool.run(*args, "--json")
        what = "anitool " + " ".join(str(a) for a in args) + " --json"
        report = run.json() if run.out.strip() else {}
        if code is None:
            c.exited(run, 0, what)
            continue
        found = [w for w in report.get("warnings", []) if w["code"] == code]
        c.expect(run.code == 0 and found and found[0]["text"] in run.err,
                 what + ": warning " + code, (run, report.get("warnings")))
        c.expect(not list(validator.iter_errors(report)), what + ": matches the schema")

    # The page asked for and the result code of the codec.
    run = tool.run("delete", ani, "--page", 9, "--json")
    c.expect(run.json()["error"]["resultName"] == "RESULT_PAGE_NOT_FOUND" and
             run.json()["error"]["result"] == -310, "delete of a missing page: its code", run)
    return c.report("tool_json")


if __name__ == "__main__":
    sys.exit(main())
