#!/usr/bin/python3
"""The conversions benchmark: `anitool preview` (WebP, GIF, sheet, web page), `to-xcursor`,
`from-xcursor` and `theme`, as whole processes (hyperfine), with each run's peak memory, on the
demo's spinner, files made by make_files.py and real cursors of the corpus when it is there.
Writes OUT/conversions-bench.json and OUT/conversions-bench.md.
usage: conversions.py ANITOOL OUT [--corpus DIR] [--quick]"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Real cursors that stand for the kinds themes have: many 32-bit pages of three sizes, large PNG
# pages, a small 8-bit animation.
CORPUS_FILES = ["csabika98__busy.ani", "montag178__hand.ani", "katahiromz__wait.ani"]


def peak_kib(cmd):
    """Peak resident memory of one run of CMD, in KiB (the child's own, from wait4)."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: " + " ".join(cmd))
    return usage.ru_maxrss


def median_ms(name, cmd, work, runs):
    out = os.path.join(work, "hyperfine.json")
    args = ["hyperfine", "-N", "--style", "none", "-w", "1", "--export-json", out]
    args += ["--runs", str(runs)] if runs else ["--min-runs", "3", "--max-runs", "10"]
    args += ["-n", name, " ".join(cmd)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)["results"][0]["median"] * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("anitool")
    parser.add_argument("out")
    parser.add_argument("--corpus")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    tool = os.path.abspath(args.anitool)
    work = tempfile.mkdtemp(prefix="conversions-bench-")
    runs = 2 if args.quick else 0
    try:
        files = []
        frames = os.path.join(work, "frames")
        subprocess.run([tool, "demo-frames", frames], check=True, stdout=subprocess.DEVNULL)
        spinner = os.path.join(work, "spinner.ani")
        subprocess.run([tool, "create", spinner] +
                       [os.path.join(frames, "spinner-%d.png" % i) for i in range(1, 9)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        files.append(("spinner (8 pages, 32 x 32, 4 bits)", spinner))
        subprocess.run([sys.executable, os.path.join(HERE, "make_files.py"), work, "200:32:4"],
                       check=True, stdout=subprocess.DEVNULL)
        files.append(("200 pages, 32 x 32, 4 bits", os.path.join(work, "200p_32x32x4.ani")))
        if args.corpus and os.path.isdir(args.corpus):
            for name in CORPUS_FILES:
                path = os.path.join(args.corpus, name)
                if os.path.isfile(path):
                    files.append((name, path))

        rows = []
        for label, path in files:
            xcursor = os.path.join(work, "x.xcursor")
            subprocess.run([tool, "to-xcursor", path, "-o", xcursor], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            commands = [
                ("preview webp", [tool, "preview", path, "-o", os.path.join(work, "p.webp")]),
                ("preview gif", [tool, "preview", path, "-o", os.path.join(work, "p.gif")]),
                ("preview sheet", [tool, "preview", path, "-o", os.path.join(work, "p.png"),
                                   "--sheet"]),
                ("preview html", [tool, "preview", path, "-o", os.path.join(work, "p.html")]),
                ("to-xcursor", [tool, "to-xcursor", path, "-o", os.path.join(work, "y.xcursor")]),
                ("from-xcursor", [tool, "from-xcursor", xcursor, "-o",
                                  os.path.join(work, "back.ani")]),
            ]
            for command, cmd in commands:
                ms = median_ms(command, cmd, work, runs)
                rows.append({"file": label, "command": command, "ms": round(ms, 1),
                             "peak_mib": round(peak_kib(cmd) / 1024, 1),
                             "output_bytes": os.path.getsize(cmd[cmd.index("-o") + 1])})

        # A theme of every corpus file under a role's usual name.
        if args.corpus and os.path.isdir(args.corpus):
            pack = os.path.join(work, "pack")
            os.makedirs(pack)
            names = ["normal", "help", "working", "busy", "precision", "text", "handwriting",
                     "unavailable", "vert", "horz", "dgn1", "dgn2", "move", "alternate", "link"]
            # Files every page of which loads (`check` passes), so that the whole theme is made.
            sources = [f for f in sorted(os.listdir(args.corpus)) if f.endswith(".ani") and
                       subprocess.run([tool, "check", os.path.join(args.corpus, f)],
                                      stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0]
            for name, source in zip(names, sources[:len(names)]):
                shutil.copy(os.path.join(args.corpus, source), os.path.join(pack, name + ".ani"))
            theme = os.path.join(work, "theme")
            cmd = [tool, "theme", pack, "-o", theme, "--force"]
            subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            rows.append({"file": "15 corpus cursors as a pack", "command": "theme",
                         "ms": round(median_ms("theme", cmd, work, runs), 1),
                         "peak_mib": round(peak_kib(cmd) / 1024, 1), "output_bytes": 0})

        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "conversions-bench.json"), "w") as f:
            json.dump(rows, f, indent=2)
        lines = ["| file | command | time (median) | peak memory | output |",
                 "|---|---|---:|---:|---:|"]
        for row in rows:
            size = "%.1f KB" % (row["output_bytes"] / 1000) if row["output_bytes"] else ""
            lines.append("| %s | %s | %.1f ms | %.1f MiB | %s |" %
                         (row["file"], row["command"], row["ms"], row["peak_mib"], size))
        table = "\n".join(lines)
        with open(os.path.join(args.out, "conversions-bench.md"), "w") as f:
            f.write(table + "\n")
        print(table)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
