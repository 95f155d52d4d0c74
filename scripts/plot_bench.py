#!/usr/bin/env python3
"""Reads the JSON that bench/ani_bench writes (--benchmark_out) and prints or draws from it.

  plot_bench.py ratios RESULTS.json        ours/limit and ours/gdk-pixbuf per case
  plot_bench.py plots RESULTS.json --out DIR   PNG plots of the scaling series and the cases
  plot_bench.py table RESULTS.json [--update DOC.md]
                                           Markdown: the machine, the ratios, every figure;
                                           with --update written between DOC.md's
                                           "<!-- figures:begin -->" and "<!-- figures:end -->"

Benchmark names are "<operation>/<file shape>/<implementation>", e.g.
"load_all/64p_255x255x24/ours_file"; the scaling series are the operations named scale_* and
bufsize_*.
"""

import argparse
import json
import os
import re
import sys

SHAPE = re.compile(r"^(\d+)p_(\d+)x(\d+)x(\d+)$")
UNIT_TO_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# Main cases in the order of the report, and the gdk-pixbuf figure each is held against: gdk
# decodes to RGBA, so a plain load and a load with RGBA conversion both meet the same figure.
GDK_FAMILY = {"load_p1": "rgba_p1", "load_all": "rgba_all", "rgba_p1": "rgba_p1",
              "rgba_all": "rgba_all"}
SCALING_PREFIXES = ("scale_", "bufsize_")


class Result:
    def __init__(self, entry):
        # Drop the options the library appends ("/min_time:0.200", "/real_time").
        parts = [p for p in entry["name"].split("/")
                 if not p.startswith("min_time:") and p != "real_time"]
        self.name = "/".join(parts)
        self.family, self.shape, self.impl = (parts + ["", "", ""])[:3]
        self.seconds = entry["real_time"] * UNIT_TO_SECONDS[entry.get("time_unit", "ns")]
        self.bytes_per_second = entry.get("bytes_per_second", 0.0)
        self.file_bytes = entry.get("file_bytes", 0.0)
        self.pages = entry.get("pages", 0.0)
        self.width = entry.get("width", 0.0)
        self.iterations = entry.get("iterations", 0)
        # Stream calls per operation, counted on the in-memory stream only.
        self.calls = tuple(entry.get("stream_" + k) for k in ("reads", "writes", "seeks"))
        self.error = entry.get("error_message") if entry.get("error_occurred") else None

    @property
    def case(self):
        return self.family + "/" + self.shape


def load(path):
    with open(path) as f:
        data = json.load(f)
    entries = data.get("benchmarks", [])
    # With --benchmark_repetitions take each benchmark's median, else its single run.
    medians = [e for e in entries
               if e.get("run_type") == "aggregate" and e.get("aggregate_name") == "median"]
    if medians:
        for e in medians:
            e["name"] = e["name"][: -len("_median")] if e["name"].endswith("_median") else e["name"]
        entries = medians
    else:
        entries = [e for e in entries if e.get("run_type") != "aggregate"]
    return data.get("context", {}), [Result(e) for e in entries]


def index(results):
    return {(r.family, r.shape, r.impl): r for r in results if r.error is None}


def main_cases(results):
    seen = []
    for r in results:
        if r.family.startswith(SCALING_PREFIXES) or (r.family, r.shape) in seen:
            continue
        seen.append((r.family, r.shape))
    return seen


def ratio(by, a, b):
    if a in by and b in by and by[b].seconds > 0:
        return by[a].seconds / by[b].seconds
    return None


def ratio_rows(results):
    """Rows of (case, ours/limit file, ours/limit mem, ours/pieces file, ours/gdk file,
    ours/gdk mem)."""
    by = index(results)
    rows = []
    for family, shape in main_cases(results):
        gdk_family = GDK_FAMILY.get(family)
        row = [family + "/" + shape]
        row.append(ratio(by, (family, shape, "ours_file"), (family, shape, "limit_file")))
        row.append(ratio(by, (family, shape, "ours_mem"), (family, shape, "limit_mem")))
        row.append(ratio(by, (family, shape, "ours_file"), (family, shape, "pieces_file")))
        if gdk_family:
            row.append(ratio(by, (family, shape, "ours_file"), (gdk_family, shape, "gdk_file")))
            row.append(ratio(by, (family, shape, "ours_mem"), (gdk_family, shape, "gdk_mem")))
        else:
            row += [None, None]
        rows.append(row)
    return rows


RATIO_HEADERS = ["case", "ours/limit (file)", "ours/limit (mem)", "ours/pieces (file)",
                 "ours/gdk-pixbuf (file)", "ours/gdk-pixbuf (mem)"]


def fmt_ratio(value):
    return "-" if value is None else "%.2f" % value


def cmd_ratios(context, results):
    rows = ratio_rows(results)
    widths = [max(len(RATIO_HEADERS[0]), max((len(r[0]) for r in rows), default=0))]
    widths += [len(h) for h in RATIO_HEADERS[1:]]
    print("  ".join(h.ljust(w) for h, w in zip(RATIO_HEADERS, widths)))
    for row in rows:
        cells = [row[0]] + [fmt_ratio(v) for v in row[1:]]
        print("  ".join(c.ljust(w) for c, w in zip(cells, widths)))
    print("(times are wall-clock; below 1 means ours is faster; gdk-pixbuf beside the loads of "
          "whole files)")
    failed = [r for r in results if r.error]
    for r in failed:
        print("not measured: %s: %s" % (r.name, r.error))
    by = index(results)
    goal = ("load_all", "64p_255x255x24")
    limit = ratio(by, goal + ("ours_file",), goal + ("limit_file",))
    gdk = ratio(by, goal + ("ours_file",), ("rgba_all", goal[1], "gdk_file"))
    rgba_gdk = ratio(by, ("rgba_all", goal[1], "ours_file"), ("rgba_all", goal[1], "gdk_file"))
    if limit is not None:
        print("Loading every page of the 64-page 255 x 255 file: %.2f x the raw-read limit "
              "(goal: within 2 x)%s" % (limit, "" if limit <= 2 else ", goal missed"))
    if gdk is not None:
        print("  and %.2f x gdk-pixbuf's time (%.2f x with RGBA conversion; goal: below 1)%s"
              % (gdk, rgba_gdk if rgba_gdk is not None else float("nan"),
                 "" if gdk < 1 else ", goal missed"))
    # The gdk-pixbuf loader module (gdk-pixbuf/) beside gdk-pixbuf's own ANI loader, the same
    # animations decoded and every frame visited.
    module_rows = []
    for family, shape in main_cases(results):
        for stream in ("file", "mem"):
            value = ratio(by, (family, shape, "module_" + stream), (family, shape, "gdk_" + stream))
            if value is not None:
                module_rows.append(("%s/%s (%s)" % (family, shape, stream), value))
    if module_rows:
        print("The loader module against gdk-pixbuf's ANI loader (goal: within 0.5 x its time):")
        for name, value in module_rows:
            print("  %-42s %.2f%s" % (name, value, "" if value <= 0.5 else "  goal missed"))
    return 0


def series(results, family, impl_prefix=None):
    """The points of a scaling family: {impl: [(result), ...]} sorted by file size."""
    out = {}
    for r in results:
        if r.family != family or r.error:
            continue
        if impl_prefix and not r.impl.startswith(impl_prefix):
            continue
        out.setdefault(r.impl, []).append(r)
    for impl in out:
        out[impl].sort(key=lambda r: r.file_bytes)
    return out


IMPL_STYLE = {
    "ours_file": ("ours, file stream", "o-", "C0"),
    "ours_mem": ("ours, in-memory stream", "s-", "C1"),
    "ours_mfile": ("ours, mapped-read stream", "o:", "C8"),
    "limit_file": ("limit: one read / one tail copy", "^--", "C2"),
    "limit_mem": ("limit, in-memory", "v--", "C3"),
    "pieces_file": ("1 KiB blocks / row writes, no codec", "d:", "C4"),
    "gdk_file": ("gdk-pixbuf, file", "x-.", "C5"),
    "gdk_mem": ("gdk-pixbuf, memory", "+-.", "C6"),
}


def draw_scaling(plt, results, family, x_of, x_label, title, path):
    points = series(results, family)
    if not points:
        return False
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    for impl, rs in points.items():
        label, style, colour = IMPL_STYLE.get(impl, (impl, "o-", None))
        xs = [x_of(r) for r in rs]
        left.plot(xs, [r.seconds * 1e3 for r in rs], style, color=colour, label=label)
        right.plot(xs, [r.file_bytes / r.seconds / 1e6 for r in rs], style, color=colour,
                   label=label)
    # A guide of slope 1 through the first point of ours: a cost linear in the bytes moved
    # runs parallel to it.
    first = points.get("ours_file") or next(iter(points.values()))
    x0, t0 = x_of(first[0]), first[0].seconds * 1e3
    x1 = x_of(first[-1])
    left.plot([x0, x1], [t0, t0 * x1 / x0], "k:", linewidth=1, label="linear in size")
    left.set_xscale("log")
    left.set_yscale("log")
    left.set_xlabel(x_label)
    left.set_ylabel("wall time per operation (ms)")
    left.grid(True, which="both", alpha=0.3)
    left.legend(fontsize=8)
    right.set_xscale("log")
    right.set_xlabel(x_label)
    right.set_ylabel("file bytes per second (MB/s)")
    right.grid(True, which="both", alpha=0.3)
    right.set_ylim(bottom=0)
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def draw_bufsize(plt, results, path):
    rs = [r for r in results if r.family == "bufsize_load_all" and r.error is None]
    if not rs:
        return False
    sizes = [int(re.sub(r"\D", "", r.impl.split("_buf")[-1])) for r in rs]
    order = sorted(range(len(rs)), key=lambda i: sizes[i])
    fig, ax = plt.subplots(figsize=(6.5, 4))
    ax.plot([sizes[i] for i in order], [rs[i].seconds * 1e3 for i in order], "o-", color="C0",
            label="ours, file stream")
    by = index(results)
    for impl, label, style in (("ours_file", "64 KiB or the file's size (the tool's choice)", "C1"),
                               ("limit_file", "limit: one read of the file", "C2")):
        key = ("load_all", rs[0].shape, impl)
        if key in by:
            ax.axhline(by[key].seconds * 1e3, color=style, linestyle="--", label=label)
    ax.set_xscale("log", base=2)
    ax.set_xlabel("uNominalBufSize (bytes)")
    ax.set_ylabel("loading every page (ms)")
    ax.set_ylim(bottom=0)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    ax.set_title("Every page of %s against the host's read buffer" % rs[0].shape)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def draw_cases(plt, results, path):
    by = index(results)
    cases = main_cases(results)
    if not cases:
        return False
    impls = ["ours_file", "ours_mem", "pieces_file", "gdk_file"]
    fig, ax = plt.subplots(figsize=(11, 4.8))
    width = 0.2
    for k, impl in enumerate(impls):
        values = []
        for family, shape in cases:
            fam = GDK_FAMILY.get(family, family) if impl.startswith("gdk") else family
            limit_impl = "limit_mem" if impl.endswith("_mem") else "limit_file"
            values.append(ratio(by, (fam, shape, impl), (family, shape, limit_impl)) or 0)
        label, _, colour = IMPL_STYLE[impl]
        ax.bar([i + (k - 1.5) * width for i in range(len(cases))], values, width, label=label,
               color=colour)
    ax.axhline(1, color="k", linewidth=0.8)
    ax.axhline(2, color="k", linewidth=0.8, linestyle=":")
    ax.set_yscale("log")
    ax.set_xticks(range(len(cases)))
    ax.set_xticklabels([f + "\n" + s for f, s in cases], rotation=60, fontsize=7, ha="right")
    ax.set_ylabel("time / limit on the same stream")
    ax.set_title("Each operation against the limit (1 = one large read, write or tail copy)")
    ax.legend(fontsize=8)
    ax.grid(True, axis="y", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def cmd_plots(context, results, out):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is missing (Debian: python3-matplotlib); no plots drawn",
              file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    drawn = []
    mb = lambda r: r.file_bytes / 1e6
    if draw_scaling(plt, results, "scale_load_all", mb, "file size (MB; 8 to 512 pages)",
                    "Loading every page of a file of 255 x 255 24-bit pages",
                    os.path.join(out, "perf-scale-load-all.png")):
        drawn.append("perf-scale-load-all.png")
    if draw_scaling(plt, results, "scale_insert_p1", mb, "file size (MB; 8 to 512 pages)",
                    "Inserting a 255 x 255 24-bit page as page 1",
                    os.path.join(out, "perf-scale-insert.png")):
        drawn.append("perf-scale-insert.png")
    if draw_scaling(plt, results, "scale_load_size", lambda r: r.file_bytes,
                    "file size (bytes; one 24-bit page of 1 x 1 to 255 x 255)",
                    "Loading one page against its size",
                    os.path.join(out, "perf-scale-page-size.png")):
        drawn.append("perf-scale-page-size.png")
    if draw_bufsize(plt, results, os.path.join(out, "perf-buffer-size.png")):
        drawn.append("perf-buffer-size.png")
    if draw_cases(plt, results, os.path.join(out, "perf-cases.png")):
        drawn.append("perf-cases.png")
    for name in drawn:
        print("wrote", os.path.join(out, name))
    return 0


def human_time(seconds):
    if seconds >= 1:
        return "%.2f s" % seconds
    if seconds >= 1e-3:
        return "%.2f ms" % (seconds * 1e3)
    return "%.1f µs" % (seconds * 1e6)


def table(context, results):
    # The machine is named by its CPU model and count only: no host name, clock or cache sizes.
    lines = ["### Machine", ""]
    lines.append("- CPU: %s" % context.get("cpu_model", "unknown"))
    lines.append("- CPUs (nproc): %s" % context.get("num_cpus", "?"))
    lines.append("- code measured: Release build; Debian's benchmark library reports itself as "
                 "a %s build; gdk-pixbuf: %s" % (context.get("library_build_type", "?"),
                                                 context.get("gdk_pixbuf", "?")))
    lines.append("- run: %s" % context.get("date", "?"))
    lines += ["", "### Ratios", "", "| " + " | ".join(RATIO_HEADERS) + " |",
              "|" + "---|" * len(RATIO_HEADERS)]
    for row in ratio_rows(results):
        lines.append("| " + " | ".join([row[0]] + [fmt_ratio(v) for v in row[1:]]) + " |")
    by = index(results)
    lines += ["", "### Stream calls per operation", "",
              "Counted on the in-memory stream; on the file stream every read and write is a "
              "system call, a seek is not.", "",
              "| case | reads | writes | seeks |", "|---|---:|---:|---:|"]
    for family, shape in main_cases(results):
        r = by.get((family, shape, "ours_mem"))
        if r is not None and r.calls[0] is not None:
            lines.append("| %s/%s | %s |" % (family, shape,
                                            " | ".join("%.0f" % v for v in r.calls)))
    lines += ["", "### Every figure", "", "| benchmark | wall time | file MB/s | iterations |",
              "|---|---:|---:|---:|"]
    for r in results:
        if r.error:
            lines.append("| %s | not measured: %s | | |" % (r.name, r.error))
            continue
        lines.append("| %s | %s | %.0f | %d |" % (r.name, human_time(r.seconds),
                                                  r.bytes_per_second / 1e6, r.iterations))
    return "\n".join(lines)


BEGIN, END = "<!-- figures:begin -->", "<!-- figures:end -->"


def update_doc(path, text):
    with open(path) as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        print("%s has no %s ... %s markers" % (path, BEGIN, END), file=sys.stderr)
        return 1
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(path, "w") as f:
        f.write(head + BEGIN + "\n" + text + "\n" + END + tail)
    print("updated the figures in", path)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["ratios", "plots", "table"])
    parser.add_argument("results")
    parser.add_argument("--out", default="plots", help="folder for the PNG plots")
    parser.add_argument("--update", help="document whose figures section is rewritten")
    args = parser.parse_args(argv)
    context, results = load(args.results)
    if args.command == "ratios":
        return cmd_ratios(context, results)
    if args.command == "plots":
        return cmd_plots(context, results, args.out)
    text = table(context, results)
    if args.update:
        return update_doc(args.update, text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
