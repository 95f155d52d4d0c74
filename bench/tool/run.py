#!/usr/bin/python3
"""The tool benchmark: whole anitool processes beside `cat`, gdk-pixbuf's loader and a Pillow loop,
on files of 1 to 20 000 pages; system calls counted with strace -c; files per second on a folder
of copies of the corpus. Writes OUT/tool-bench.json, OUT/tool-bench.md and the plot
OUT/perf-tool-per-page.png.
usage: run.py ANITOOL GDK_LOAD_ALL OUT [--corpus DIR] [--quick]"""
import argparse
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = [("1p_255x255x24", 1), ("64p_255x255x24", 64), ("200p_32x32x4", 200),
         ("2000p_32x32x4", 2000), ("20000p_32x32x4", 20000)]
# The page walk grows with the square of the page count: at 20 000 pages one run would take
# about a quarter of an hour.
WALK_MAX_PAGES = 2000


def machine():
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, Linux %s" % (model, os.cpu_count() or 1, platform.release())


def hyperfine(commands, out_json, runs, ignore_failure=False):
    args = ["hyperfine", "-N", "--style", "none", "-w", "1", "--export-json", out_json]
    if ignore_failure:
        args.append("-i")
    args += ["--runs", str(runs)] if runs else ["--min-runs", "3", "--max-runs", "10"]
    for name, cmd in commands:
        args += ["-n", name, cmd]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_json) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


def syscalls(cmd, workdir):
    """System calls of one run: total and by name, from strace -c."""
    out = os.path.join(workdir, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", out] + cmd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    counts = {}
    with open(out) as f:
        for line in f:
            m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
            if m:
                counts[m.group(2)] = int(m.group(1))
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("anitool")
    ap.add_argument("gdk")
    ap.add_argument("out")
    ap.add_argument("--corpus", default="")
    ap.add_argument("--quick", action="store_true", help="one run each, no walk at 2000 pages")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    files_dir = os.path.join(a.out, "tool-files")
    subprocess.run([sys.executable, os.path.join(HERE, "make_files.py"), files_dir], check=True,
                   stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="ani-tool-bench-")
    have_strace = shutil.which("strace") is not None
    results = {"machine": machine(), "files": []}
    pillow = os.path.join(HERE, "pillow_loop.py")
    try:
        for name, pages in FILES:
            path = os.path.join(files_dir, name + ".ani")
            ex = os.path.join(work, "x-" + name)
            gdk_ok = subprocess.run([a.gdk, path, str(pages)], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0
            walk = pages <= WALK_MAX_PAGES and not (a.quick and pages > 200)
            cmds = [("cat", "cat " + path),
                    ("dd", "dd if=%s of=/dev/null status=none" % path),
                    ("info_json", "%s info --json %s" % (a.anitool, path)),
                    ("check", "%s check %s" % (a.anitool, path)),
                    ("check_rgba", "%s check --rgba %s" % (a.anitool, path)),
                    ("extract", "%s extract --all %s -o %s" % (a.anitool, path, ex)),
                    ("pillow", "/usr/bin/python3 %s %s %s" % (pillow, path, ex + "-pil"))]
            if gdk_ok:
                cmds.append(("gdk", "%s %s %d" % (a.gdk, path, pages)))
            slow = []
            if walk:
                slow = [("check_walk", "%s --page-walk check %s" % (a.anitool, path)),
                        ("extract_walk", "%s --page-walk extract --all %s -o %s" %
                         (a.anitool, path, ex))]
            runs = 1 if a.quick else (2 if pages >= 20000 else 0)
            times = hyperfine(cmds, os.path.join(work, "h.json"), runs)
            if slow:
                times.update(hyperfine(slow, os.path.join(work, "h.json"),
                                       1 if pages >= 2000 or a.quick else 0))
            sizes = {}
            for d, key in ((ex, "ours"), (ex + "-pil", "pillow")):
                sizes[key] = sum(os.path.getsize(os.path.join(d, f)) for f in os.listdir(d))
            calls = {}
            if have_strace:
                calls["check"] = syscalls([a.anitool, "check", path], work)
                calls["info_json"] = syscalls([a.anitool, "info", "--json", path], work)
                if pages <= 200:
                    calls["check_walk"] = syscalls([a.anitool, "--page-walk", "check", path],
                                                   work)
                calls["cat"] = syscalls(["cat", path], work)
            results["files"].append({"name": name, "pages": pages,
                                     "bytes": os.path.getsize(path), "times": times,
                                     "png_bytes": sizes, "syscalls": calls})
            print("%-16s %s" % (name, "  ".join("%s %.4f s" % kv for kv in sorted(times.items()))))
        if a.corpus and os.path.isdir(a.corpus):
            archive = os.path.join(work, "archive")
            originals = [f for f in sorted(os.listdir(a.corpus)) if f.endswith(".ani")]
            copies = 8
            for c in range(copies):
                d = os.path.join(archive, "copy%d" % c)
                os.makedirs(d)
                for f in originals:
                    shutil.copyfile(os.path.join(a.corpus, f), os.path.join(d, f))
            n = len(originals) * copies
            cores = os.cpu_count() or 1
            t = hyperfine([("j1", "%s check -j 1 %s" % (a.anitool, archive)),
                           ("jall", "%s check -j %d %s" % (a.anitool, cores, archive))],
                          os.path.join(work, "h.json"), 3, ignore_failure=True)
            results["archive"] = {"files": n, "cores": cores,
                                  "files_per_s_j1": n / t["j1"], "files_per_s_all": n / t["jall"]}
            print("archive of %d files: %.0f files/s on 1 thread, %.0f on %d" %
                  (n, n / t["j1"], n / t["jall"], cores))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(a.out, "tool-bench.json"), "w") as f:
        json.dump(results, f, indent=1)
    with open(os.path.join(a.out, "tool-bench.md"), "w") as f:
        f.write(markdown(results))
    plot(results, os.path.join(a.out, "perf-tool-per-page.png"))
    print(markdown(results))


def fmt_ms(seconds):
    if seconds is None:
        return "-"
    ms = seconds * 1000
    return "%.0f" % ms if ms >= 100 else "%.1f" % ms if ms >= 1 else "%.2f" % ms


def ratio(t, a, b):
    if a not in t or b not in t:
        return "-"
    return "%.2f" % (t[a] / t[b])


def markdown(r):
    lines = ["Machine: %s." % r["machine"], "",
             "| file | MB | cat | check | check, page walk | check with RGBA | gdk-pixbuf | "
             "extract --all | extract, page walk | Pillow loop |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for f in r["files"]:
        t = f["times"]
        lines.append("| %s | %.1f | %s |" % (f["name"], f["bytes"] / 1e6, " | ".join(
            fmt_ms(t.get(k)) for k in ("cat", "check", "check_walk", "check_rgba", "gdk",
                                       "extract", "extract_walk", "pillow"))))
    lines += ["", "Milliseconds, median of the runs (the page walk at 2 000 pages: one run; at "
              "20 000 pages not run).", "",
              "| file | check / cat | check / gdk-pixbuf | check, page walk / cat | "
              "extract / Pillow | PNG bytes / Pillow's | check: system calls (preads) | "
              "page walk: system calls (preads) | cat: system calls |",
              "|---|---|---|---|---|---|---|---|---|"]
    for f in r["files"]:
        t, s, c = f["times"], f["png_bytes"], f["syscalls"]

        def calls(key):
            if key not in c:
                return "-"
            return "%d (%d)" % (sum(c[key].values()), c[key].get("pread64", 0))
        lines.append("| %s | %s | %s | %s | %s | %.2f | %s | %s | %s |" % (
            f["name"], ratio(t, "check", "cat"), ratio(t, "check", "gdk"),
            ratio(t, "check_walk", "cat"), ratio(t, "extract", "pillow"),
            s["ours"] / s["pillow"] if s.get("pillow") else 0, calls("check"),
            calls("check_walk"), str(sum(c["cat"].values())) if "cat" in c else "-"))
    lines += ["", "`info --json` (every page with its images, every step, from the one walk of the "
              "file) beside `dd` of the same file (512-byte reads):", "",
              "| file | info --json | dd | info --json / dd | info --json: system calls (preads) |",
              "|---|---|---|---|---|"]
    for f in r["files"]:
        t, c = f["times"], f["syscalls"]
        info_calls = c.get("info_json")
        lines.append("| %s | %s | %s | %s | %s |" % (
            f["name"], fmt_ms(t.get("info_json")), fmt_ms(t.get("dd")),
            ratio(t, "info_json", "dd"),
            "%d (%d)" % (sum(info_calls.values()), info_calls.get("pread64", 0))
            if info_calls else "-"))
    if "archive" in r:
        ar = r["archive"]
        lines += ["", "A folder of %d files (copies of the corpus): %.0f files per second with "
                  "`check -j 1`, %.0f with `check -j %d`." %
                  (ar["files"], ar["files_per_s_j1"], ar["files_per_s_all"], ar["cores"])]
    return "\n".join(lines) + "\n"


def plot(r, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return
    fig, ax = plt.subplots(figsize=(7, 4.2))
    series = [("check", "anitool check"), ("check_walk", "check, page walk"),
              ("extract", "anitool extract --all"), ("extract_walk", "extract, page walk"),
              ("gdk", "gdk-pixbuf"), ("pillow", "Pillow loop"), ("cat", "cat")]
    small = [f for f in r["files"] if f["name"].endswith("32x32x4")]
    for key, label in series:
        pts = [(f["pages"], f["times"][key] / f["pages"] * 1e6) for f in small if key in f["times"]]
        if pts:
            ax.plot([p for p, _ in pts], [c for _, c in pts], marker="o", label=label)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("pages (32 x 32, 4 bits)")
    ax.set_ylabel("microseconds per page (whole process)")
    ax.set_title("Cost per page against page count")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.text(0.01, 0.01, r["machine"], fontsize=6)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


if __name__ == "__main__":
    main()
