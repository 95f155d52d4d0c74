#!/usr/bin/python3
"""Puts the tool benchmark's figures between the markers of docs/performance.md.
usage: update_doc.py FIGURES.md DOC.md"""
import sys

BEGIN = "<!-- tool-bench figures: written by scripts/bench.sh --docs -->"
END = "<!-- end of tool-bench figures -->"


def main():
    figures = open(sys.argv[1]).read().strip()
    doc = open(sys.argv[2]).read()
    if BEGIN not in doc or END not in doc:
        sys.exit("no tool-bench markers in " + sys.argv[2])
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(head + BEGIN + "\n" + figures + "\n" + END + tail)
    import os
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])


if __name__ == "__main__":
    main()
