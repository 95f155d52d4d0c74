"""anitool and `-`: a file read from standard input through a pipe gives what the file itself
gives, an output of `-` writes standard output through a pipe the bytes the file would hold, what
the command says then goes to standard error, no file named `-` appears, `-` is never edited in
place, and every input is left byte for byte.

usage: tool_pipes.py ANITOOL"""

import json
import os
import subprocess
import sys

from tooltest import Checker, file_bytes, need_tool, scratch_dir, write_rgba_png


def piped(tool, source, args, cwd):
    """cat SOURCE | anitool ARGS | (read here): (exit code, stdout bytes, stderr text)."""
    feeder = subprocess.Popen(["cat", source], stdout=subprocess.PIPE)
    proc = subprocess.Popen([tool.path] + [str(a) for a in args], stdin=feeder.stdout,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    feeder.stdout.close()
    out, err = proc.communicate(timeout=60)
    feeder.wait()
    return proc.returncode, out, err.decode()


def main():
    tool = need_tool(sys.argv)
    c = Checker()
    work = scratch_dir("anitool-pipes-")
    pngs = []
    for k in range(3):
        pngs.append(os.path.join(work, "p%d.png" % k))
        write_rgba_png(pngs[-1], 16, 16, bytes([40 * k, 200, 10, 255]) * 256)
    ani = os.path.join(work, "x.ani")
    c.exited(tool.run("create", "-o", ani, *pngs), 0, "create the fixture")
    before = {p: file_bytes(p) for p in [ani] + pngs}

    # Text of a command on `-` is that of the file, the name `-` given for the file's: in
    # messages and reports, and in the `file` keys of JSON.
    for args in (("info", "-"), ("info", "-", "--json"), ("check", "-"), ("check", "-", "--json"),
                 ("extract", "-", "--page", "1", "-o", os.path.join(work, "page1.png"), "--json")):
        code, out, err = piped(tool, ani, args, work)
        whole = tool.run(*[ani if a == "-" else a for a in args])
        c.expect(code == whole.code == 0, "%s through a pipe exits 0" % " ".join(args), err)
        c.expect(out.decode() == whole.out.replace(ani, "-"),
                 "%s through a pipe says what it says of the file" % " ".join(args),
                 (out, whole.out))

    # Outputs of `-`: the bytes the named file gets, in through a pipe and out through one.
    outputs = [
        (("extract", "-", "--page", 2), "page.png"),
        (("preview", "-", "--format", "webp"), "a.webp"),
        (("preview", "-", "--format", "gif"), "a.gif"),
        (("preview", "-", "--sheet", "--format", "png"), "sheet.png"),
        (("to-xcursor", "-"), "arrow"),
        # Written whole into a temporary first, then copied out: also into a regular file.
        (("create",) + tuple(pngs), "made.ani"),
        (("from-xcursor", os.path.join(work, "arrow")), "back.ani"),
    ]
    said = {"create": "-: created"}
    for args, name in outputs:
        target = os.path.join(work, name)
        named = tool.run(*([a if a != "-" else ani for a in args] + ["-o", target]))
        code, out, err = piped(tool, ani, list(args) + ["-o", "-"], work)
        what = " ".join(str(a) for a in args) + " -o -"
        c.expect(named.code == 0 and code == 0, what + ": exits 0", (named, err))
        c.expect(os.path.exists(target) and out == file_bytes(target),
                 what + ": standard output holds the file's bytes", len(out))
        c.expect(err.startswith(said.get(args[0], "wrote -")),
                 what + ": says what it wrote on standard error", err)
        if args[0] in ("create", "from-xcursor"):
            into = os.path.join(work, "redirected")
            with open(into, "wb") as sink:
                run = subprocess.run([tool.path] + [str(a) for a in args] + ["-o", "-"],
                                     stdout=sink, stderr=subprocess.PIPE, cwd=work)
            c.expect(run.returncode == 0 and file_bytes(into) == file_bytes(target),
                     what + " > FILE: the file's bytes", run.stderr)

    # Refused: an edit of `-`, a preview of no known kind, `-` twice, outputs of many files.
    refusals = [
        (("set", "-", "--delay", 100), "anitool set: - cannot be edited"),
        (("delete", "-", "--page", 1), "anitool delete: - cannot be edited"),
        (("append", "-", pngs[0]), "anitool append: - cannot be edited"),
        (("preview", "-", "-o", "-"), "anitool preview: -o - needs --format"),
        (("check", "-", "-"), "anitool: -: standard input can be read once only"),
        (("extract", "-", "--all", "-o", "-"), "anitool extract: -o - is for one file"),
        (("theme", work, "-o", "-"), "anitool theme: -o - is for one file"),
    ]
    for args, said in refusals:
        code, out, err = piped(tool, ani, args, work)
        c.expect(code == 2 and err.startswith(said) and not out,
                 "%s: refused, exit 2" % " ".join(str(a) for a in args), (code, err))

    # A file that is not an ANI file, read from a pipe: refused as the file would be.
    code, out, err = piped(tool, pngs[0], ("info", "-"), work)
    c.expect(code == 1 and err.startswith("anitool: -: RESULT_BAD_FORMAT"),
             "info of a PNG on stdin", err)
    failures = [
        (("info", "-", "--page", 9), "anitool: -: RESULT_PAGE_NOT_FOUND (-310): page 9"),
        (("extract", "-", "--page", 9, "-o", "p9.png"), "anitool: -: RESULT_PAGE_NOT_FOUND"),
        (("from-xcursor", "-", "-o", "no.ani"), "anitool: -: not an Xcursor file"),
    ]
    for args, said in failures:
        for extra in ((), ("--json",)):
            code, out, err = piped(tool, ani, list(args) + list(extra), work)
            what = " ".join(str(a) for a in list(args) + list(extra))
            c.expect(code == 1 and err.startswith(said) and "/dev/stdin" not in err + out.decode(),
                     what + ": the message names -", err)
            if extra:
                report = json.loads(out)
                c.expect(report["file"] == "-" and report["error"]["text"].startswith(said),
                         what + ": the report's file is -", report)

    c.expect(not os.path.lexists(os.path.join(work, "-")), "no file named - was made")
    for path, data in before.items():
        c.expect(file_bytes(path) == data, "%s unchanged" % path)
    return c.report("tool_pipes")


if __name__ == "__main__":
    sys.exit(main())
