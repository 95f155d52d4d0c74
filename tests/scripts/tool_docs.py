"""The examples of docs/anitool.md run as written, in a folder holding x.ani (3 pages): each
"$ anitool ..." line of a code block prints the lines below it, and the commands of the
standard input and output section succeed. With README.md too: each `build/anitool` line of its
code blocks runs in order and succeeds, in a folder holding the files they name.

usage: tool_docs.py ANITOOL ANITOOL_MD [README_MD]"""

import json
import os
import re
import subprocess
import sys

from tooltest import Checker, need_tool, scratch_dir, write_rgba_png


def code_blocks(text):
    """(section title, [lines]) of every indented code block."""
    blocks, section, block = [], "", None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            section = line.lstrip("# ").strip()
        if line.startswith("    "):
            if block is None:
                block = []
                blocks.append((section, block))
            block.append(line[4:])
        elif line.strip():
            block = None
    return blocks


def shell(tool, command, cwd):
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(tool.path)) + ":" +
               os.environ.get("PATH", ""))
    proc = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=60)
    return proc.returncode, proc.stdout + proc.stderr


def readme_examples(tool, path, c):
    """Runs README's `build/anitool` and `mkdir` lines in order in a folder made for them."""
    with open(path) as f:
        blocks = code_blocks(f.read())
    work = scratch_dir("anitool-readme-")
    os.makedirs(os.path.join(work, "build"))
    os.symlink(os.path.abspath(tool.path), os.path.join(work, "build", "anitool"))
    for name in ("frame1", "frame2", "frame3", "frame4", "first", "other"):
        # Cursor-sized: the hotspot 15,15 of an example lies inside.
        write_rgba_png(os.path.join(work, name + ".png"), 32, 32,
                       bytes([len(name) * 20, 90, 10, 255]) * 1024)
    frames = [os.path.join(work, "frame%d.png" % k) for k in (1, 2, 3)]
    for made in ("cursor.ani", "old.ani", "cursors/a.ani", "NeonCursors/arrow.ani"):
        os.makedirs(os.path.dirname(os.path.join(work, made)), exist_ok=True)
        c.exited(tool.run("create", "-o", os.path.join(work, made), *frames), 0, made)
    env = dict(os.environ, HOME=work)
    ran = 0
    for _, lines in blocks:
        for line in lines:
            command = re.sub(r"\s+#.*$", "", line).strip()
            if not re.match(r"(build/anitool|mkdir) ", command):
                continue
            proc = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                  capture_output=True, text=True, timeout=60)
            ran += 1
            c.expect(proc.returncode == 0, "README: %s succeeds" % command,
                     proc.stdout + proc.stderr)
    c.expect(ran >= 20, "README's examples were found", ran)


def main():
    tool = need_tool(sys.argv)
    with open(sys.argv[2]) as f:
        blocks = code_blocks(f.read())
    c = Checker()
    work = scratch_dir("anitool-docs-")
    pngs = []
    for k in range(3):
        pngs.append(os.path.join(work, "p%d.png" % k))
        write_rgba_png(pngs[-1], 8, 8, bytes([70 * k, 90, 10, 255]) * 64)
    c.exited(tool.run("create", "-o", os.path.join(work, "x.ani"), *pngs), 0, "x.ani")

    said = 0
    for section, lines in blocks:
        i = 0
        while i < len(lines):
            if not lines[i].startswith("$ anitool "):
                i += 1
                continue
            command, expected = lines[i][2:], []
            i += 1
            while i < len(lines) and not lines[i].startswith("$ "):
                expected.append(lines[i])
                i += 1
            _, output = shell(tool, command, work)
            said += 1
            c.expect(output.splitlines() == expected, "%s: %s prints what the text says" %
                     (section, command), output)
        if section == "Standard input and output":
            for line in lines:
                if re.match(r"(anitool|cat) ", line):
                    code, output = shell(tool, line, work)
                    c.expect(code == 0, "%s: %s succeeds" % (section, line), output)
    # A command alone in its block and a JSON block after it: the command prints that JSON.
    for (_, first), (_, second) in zip(blocks, blocks[1:]):
        if len(first) == 1 and first[0].startswith("anitool ") and second[0] == "{":
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(tool.path)) + ":" +
                       os.environ.get("PATH", ""))
            proc = subprocess.run(["bash", "-c", first[0]], cwd=work, env=env,
                                  capture_output=True, text=True, timeout=60)
            c.expect(json.loads(proc.stdout) == json.loads("\n".join(second)),
                     "%s prints the JSON shown" % first[0], proc.stdout)
            said += 1
    # Every other example naming no placeholder runs as written.
    for section, lines in blocks:
        if any(line.startswith("$ ") for line in lines):
            continue  # a session: its commands were run above, the rest is what they print
        for line in lines:
            if (line.startswith("anitool ") and not re.search(r"[A-Z]{2,}|\[|\||x.ani --page 9", line)):
                code, output = shell(tool, line, work)
                c.expect(code == 0, "%s: %s succeeds" % (section, line), output)
    c.expect(said >= 6, "the messages' examples were found", said)
    if len(sys.argv) > 3:
        readme_examples(tool, sys.argv[3], c)
    return c.report("tool_docs")


if __name__ == "__main__":
    sys.exit(main())
