"""anitool's writing commands and the files they write to: an existing file of another kind is
refused without --force and left byte for byte; a link is followed and stays a link; a FIFO or a
device is written through and stays what it is; a killed writer leaves no temporary file and an
output that is old or new whole; a write that fails on a full disk says the file is unchanged.

usage: tool_outputs.py ANITOOL [TRIALS]   (TRIALS kills per command, default 12)"""

import os
import random
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time

from tooltest import Checker, file_bytes, need_tool, scratch_dir, write_rgba_png

PNG_BYTES = b"\x89PNG\r\n\x1a\n"


def picture(path, width, height, seed):
    """A PNG of random opaque colours (saved at 24 bits, so the files are not tiny)."""
    rng = random.Random(seed)
    rgba = bytearray()
    for _ in range(width * height):
        rgba += bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256), 255))
    write_rgba_png(path, width, height, bytes(rgba))
    return path


def snapshot(folder):
    """Every name in FOLDER (not below) with its bytes, or its kind when it is not a file."""
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            out[name] = ("link", os.readlink(path))
        elif stat.S_ISREG(mode):
            out[name] = file_bytes(path)
        else:
            out[name] = ("kind", stat.S_IFMT(mode))
    return out


def parts(folder):
    return sorted(n for n in os.listdir(folder) if ".part-" in n or ".edit-" in n)


def kind_refusals(tool, c, work, ani, pngs, xcur):
    """Each writing command given an existing output of another kind: refused, exit 1, every
    file in the folder as it was; with --force, written. An empty file and a file of the
    command's own kind are written over without --force."""
    folder = os.path.join(work, "kinds")
    os.makedirs(folder)
    a, b, cc = (os.path.join(folder, n) for n in ("a.png", "b.png", "c.png"))
    for src, dst in zip(pngs, (a, b, cc)):
        shutil.copyfile(src, dst)
    cur = os.path.join(folder, "cursor.ani")
    shutil.copyfile(ani, cur)
    theme = os.path.join(folder, "arrow.xcur")
    shutil.copyfile(xcur, theme)
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "wb") as f:
        f.write(b"my notes\n")
    pages = os.path.join(folder, "pages")
    os.makedirs(pages)
    with open(os.path.join(pages, "page-02.png"), "wb") as f:
        f.write(b"not a picture")

    # Previews over a PNG named .webp and over a cursor named .png.
    shutil.copyfile(a, os.path.join(folder, "a.webp"))
    shutil.copyfile(cur, os.path.join(folder, "sheet.png"))
    # (arguments, the kind tag the output has with --force). Each one used to write over the
    # file and exit 0.
    cases = [
        # The output's name forgotten: a.png became a 2-page cursor.
        (("create", a, b, cc), None),
        (("create", "-o", a, b, cc), (a, 8, b"ACON")),
        (("extract", cur, "-o", theme), (theme, 0, PNG_BYTES)),
        (("extract", cur, "-o", notes), (notes, 0, PNG_BYTES)),
        # --all: page-02.png holds text; page-01.png must not be written either.
        (("extract", cur, "--all", "-o", pages), (os.path.join(pages, "page-02.png"), 0,
                                                  PNG_BYTES)),
        (("preview", cur, "-o", os.path.join(folder, "a.webp")),
         (os.path.join(folder, "a.webp"), 8, b"WEBP")),
        (("preview", cur, "--sheet", "-o", os.path.join(folder, "sheet.png")),
         (os.path.join(folder, "sheet.png"), 0, PNG_BYTES)),
        (("to-xcursor", cur, "-o", a), (a, 0, b"Xcur")),
        (("from-xcursor", theme, "-o", b), (b, 8, b"ACON")),
    ]
    before = snapshot(folder)
    pages_before = snapshot(pages)
    for args, forced in cases:
        label = " ".join(os.path.basename(str(x)) for x in args)
        run = tool.run(*args)
        c.exited(run, 1, label + ": refused")
        c.expect("--force" in run.err, label + ": the refusal names --force", run)
        c.expect(snapshot(folder) == before and snapshot(pages) == pages_before,
                 label + ": every file is unchanged byte for byte")
        if forced is None:
            continue
        path, at, tag = forced
        run = tool.run(*args, "--force")
        c.exited(run, 0, label + " --force")
        c.expect(file_bytes(path)[at:at + len(tag)] == tag, label + " --force: written", run)
        for name, data in before.items():  # the next case starts from the same files
            if isinstance(data, bytes):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        for name in os.listdir(pages):
            os.remove(os.path.join(pages, name))
        for name, data in pages_before.items():
            with open(os.path.join(pages, name), "wb") as f:
                f.write(data)

    # Written over without --force: an empty file, a file of the command's own kind.
    empty = os.path.join(folder, "empty.ani")
    open(empty, "wb").close()
    c.exited(tool.run("create", "-o", empty, b), 0, "create over an empty file")
    c.exited(tool.run("create", empty, b), 0, "create OUT.ani IN over an ANI file (old form)")
    c.exited(tool.run("create", a), 2, "create with one name only: which is the output?")
    c.exited(tool.run("extract", cur, "-o", b), 0, "extract over a PNG")


def links_and_streams(tool, c, work, ani):
    """Outputs that are not regular files. Each used to be replaced by a regular file."""
    folder = os.path.join(work, "streams")
    os.makedirs(folder)
    reference = os.path.join(folder, "reference.xcur")
    c.exited(tool.run("to-xcursor", ani, "-o", reference), 0, "the reference Xcursor file")
    want = file_bytes(reference)

    # A link to an existing file: the file it names is replaced, the link stays.
    target = os.path.join(folder, "target.xcur")
    with open(target, "wb") as f:
        f.write(b"Xcur and an older cursor")
    link = os.path.join(folder, "link.xcur")
    os.symlink("target.xcur", link)
    c.exited(tool.run("to-xcursor", ani, "-o", link), 0, "to-xcursor via a link")
    c.expect(os.path.islink(link) and file_bytes(target) == want,
             "the link stays a link and its target is written")
    # Dangling links, relative and into a folder: the target is made, the link kept.
    os.makedirs(os.path.join(folder, "sub"))
    for name, points, args in (("new.ani", "made.ani", ("create", "-o")),
                               ("deep.xcur", "sub/made.xcur", ("to-xcursor", ani, "-o"))):
        path = os.path.join(folder, name)
        os.symlink(points, path)
        run = tool.run(*args, path, *([] if args[0] == "to-xcursor" else [reference_png]))
        c.exited(run, 0, "%s through a dangling link" % args[0])
        c.expect(os.path.islink(path) and os.readlink(path) == points,
                 "%s: the dangling link stays as it was" % args[0], snapshot(folder))
        c.expect(os.path.isfile(os.path.join(folder, points)), "%s: its target is made" % args[0])

    # A FIFO with no reader: refused at once (open does not wait), the FIFO stays a FIFO.
    fifo = os.path.join(folder, "pipe.xcur")
    os.mkfifo(fifo)
    os.mkfifo(fifo + ".webp")
    for args, out in ((("to-xcursor", ani, "-o", fifo), fifo),
                      (("create", "-o", fifo, reference_png), fifo),
                      (("preview", ani, "-o", fifo + ".webp"), fifo + ".webp")):
        started = time.monotonic()
        run = tool.run(*args, timeout=20)
        c.exited(run, 1, "%s to a FIFO no one reads" % args[0])
        c.expect("no program is reading" in run.err, "%s: the refusal says why" % args[0], run)
        c.expect(time.monotonic() - started < 10, "%s: refused without waiting" % args[0])
        c.expect(stat.S_ISFIFO(os.lstat(out).st_mode), "%s: the FIFO stays" % args[0])

    # A FIFO with a reader gets the very bytes of the regular file.
    made = os.path.join(folder, "made.ani")
    c.exited(tool.run("create", made, reference_png), 0, "the reference ANI file")
    for args, regular in ((("to-xcursor", ani, "-o"), reference),
                          (("create", "-o"), made)):
        # Open for reading and writing, which never waits: the pipe holds the small file.
        reader = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        run = tool.run(*args, fifo, *([reference_png] if regular == made else []), timeout=20)
        got = b""
        while True:
            try:
                chunk = os.read(reader, 1 << 16)
            except BlockingIOError:
                break
            if not chunk:
                break
            got += chunk
        os.close(reader)
        c.exited(run, 0, "%s to a FIFO being read" % args[0])
        c.expect(got == file_bytes(regular),
                 "%s: the reader gets the whole file" % args[0])
        c.expect(stat.S_ISFIFO(os.lstat(fifo).st_mode), "%s: the FIFO stays" % args[0])

    # /dev/stdout: the bytes go to the command's output, and nothing is made beside it.
    dev = set(os.listdir("/dev"))
    proc = subprocess.run([tool.path, "to-xcursor", ani, "-o", "/dev/stdout"],
                          capture_output=True, timeout=60)
    c.expect(proc.returncode == 0 and proc.stdout.startswith(want),
             "to-xcursor -o /dev/stdout writes the file to standard output", proc.stderr)
    c.expect(set(os.listdir("/dev")) == dev and os.path.islink("/dev/stdout"),
             "/dev is as it was: /dev/stdout is still a link, no temporary file beside it")
    c.exited(tool.run("create", "-o", "/dev/null", reference_png), 0, "create -o /dev/null")
    c.expect(stat.S_ISCHR(os.stat("/dev/null").st_mode), "/dev/null stays a device")
    c.expect(not parts(folder), "no temporary file is left", parts(folder))


def kill_trials(tool, c, work, ani, trials, rng, figures):
    """Commands killed at random moments. Before the fix a killed extract --all, preview or
    to-xcursor left its .NAME.part-PID-N files for good (to-xcursor 31 of 39 kills)."""
    for label, output, args in (("extract --all", "pages", ("extract", ani, "--all", "-o")),
                                ("preview", "out.gif", ("preview", ani, "-o")),
                                ("to-xcursor", "out.xcur", ("to-xcursor", ani, "-o"))):
        folder = os.path.join(work, "kill-" + output)
        os.makedirs(folder)
        out = os.path.join(folder, output)
        # The old output: another cursor's, so that old and new differ.
        old_ani = os.path.join(work, "small.ani")
        c.exited(tool.run(*[a if a != ani else old_ani for a in args], out), 0, label + " old")
        old = snapshot(out) if os.path.isdir(out) else file_bytes(out)
        started = time.monotonic()
        c.exited(tool.run(*args, out), 0, label + " new")
        duration = time.monotonic() - started
        new = snapshot(out) if os.path.isdir(out) else file_bytes(out)
        killed = stray = after = 0
        for _ in range(trials):
            if os.path.isdir(out):
                shutil.rmtree(out)
                os.makedirs(out)
                for name, data in old.items():
                    with open(os.path.join(out, name), "wb") as f:
                        f.write(data)
            else:
                with open(out, "wb") as f:
                    f.write(old)
            proc = subprocess.Popen([tool.path, *args, out], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, duration * 1.1))
            proc.send_signal(signal.SIGKILL)
            killed += proc.wait() == -signal.SIGKILL
            where = out if os.path.isdir(out) else folder
            if os.path.isdir(out):
                now = snapshot(out)
                whole = all(now.get(n) in (old.get(n), new[n]) for n in new) and \
                    set(now) - set(new) <= set(parts(out))
            else:
                now = file_bytes(out)
                whole = now in (old, new)
            c.expect(whole, label + " killed: every output is old or new whole")
            left = parts(where)
            stray += bool(left)
            # A name left between the link and the rename goes with the next write.
            if left:
                tool.run(*args, out)
                after += bool(parts(where))
        c.expect(after == 0, label + ": a temporary file outlives the next write", after)
        figures.append((label, trials, killed, stray, after, duration * 1000))


def full_disk(tool, c, work, ani, png):
    """An append that runs out of room: the file is unchanged, and the message says so (it used
    to say only "disk full or not writable?"). The room is a file size limit just above the
    file's, so the copy is made and the codec's write of the page fails."""
    folder = os.path.join(work, "full")
    os.makedirs(folder)
    target = os.path.join(folder, "cursor.ani")
    shutil.copyfile(ani, target)
    old = file_bytes(target)
    limit = len(old) + 64

    def small_room():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    proc = subprocess.run([tool.path, "append", target, png], capture_output=True, text=True,
                          timeout=60, preexec_fn=small_room)
    c.expect(proc.returncode == 1, "an append past the room fails", proc.stderr)
    c.expect("RESULT_WRITE_FAILED" in proc.stderr and "left unchanged" in proc.stderr,
             "the failure says the file was left unchanged", proc.stderr)
    c.expect(file_bytes(target) == old, "the file is unchanged byte for byte")
    c.expect(os.listdir(folder) == ["cursor.ani"], "nothing is left beside it",
             os.listdir(folder))


reference_png = None


def main(argv):
    global reference_png
    tool = need_tool(argv)
    trials = int(argv[2]) if len(argv) > 2 else 12
    c = Checker()
    rng = random.Random(7)
    work = scratch_dir("anitool-outputs-")
    pngs = [picture(os.path.join(work, "p%d.png" % i), 64, 64, i) for i in range(8)]
    reference_png = pngs[0]
    ani = os.path.join(work, "cursor.ani")
    c.exited(tool.run("create", ani, *pngs), 0, "create the cursor (the form without -o)")
    small = os.path.join(work, "small.ani")
    c.exited(tool.run("create", small, pngs[1], pngs[2]), 0, "create a small cursor")
    xcur = os.path.join(work, "cursor.xcur")
    c.exited(tool.run("to-xcursor", ani, "-o", xcur), 0, "an Xcursor file")

    kind_refusals(tool, c, work, small, pngs, xcur)
    links_and_streams(tool, c, work, small)
    figures = []
    kill_trials(tool, c, work, ani, trials, rng, figures)
    full_disk(tool, c, work, ani, pngs[3])

    print("%-16s %6s %6s %5s %11s %8s" % ("command", "trials", "killed", "stray", "stray after",
                                          "ms"))
    for label, n, killed, stray, after, ms in figures:
        print("%-16s %6d %6d %5d %11d %8.1f" % (label, n, killed, stray, after, ms))
    return c.report("tool_outputs")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
