#!/usr/bin/python3
"""Puts a benchmark's figures between its markers in docs/performance.md.
usage: update_doc.py FIGURES.md DOC.md [NAME]   (NAME: the markers' name, default tool-bench)"""
import sys


def main():
    name = sys.argv[3] if len(sys.argv) > 3 else "tool-bench"
    BEGIN = "<!-- %s figures: written by scripts/bench.sh --docs -->" % name
    END = "<!-- end of %s figures -->" % name
    figures = open(sys.argv[1]).read().strip()
    doc = open(sys.argv[2]).read()
    if BEGIN not in doc or END not in doc:
        sys.exit("no %s markers in %s" % (name, sys.argv[2]))
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(head + BEGIN + "\n" + figures + "\n" + END + tail)
    import os
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])


if __name__ == "__main__":
    main()
