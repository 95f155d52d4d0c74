"""anitool's edits under SIGKILL and in parallel: an edit killed at a random moment leaves the
file as it was or as the finished edit makes it, byte for byte, and no stray file in its folder;
the same for the rewrite of a file in another layout (repair, and an edit that rewrites it);
twenty appends of one file at once give twenty more pages, or a plain refusal for each one that
did not happen.

usage: tool_crash.py ANITOOL [TRIALS]   (TRIALS kills per edit, default 24)"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time

from tooltest import Checker, file_bytes, need_tool, scratch_dir, write_rgba_png


def noisy_image(path, width, height, seed):
    """A PNG of random opaque colours: far more than 256, so that it is saved at 24 bits."""
    rng = random.Random(seed)
    rgba = bytearray()
    for _ in range(width * height):
        rgba += bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256), 255))
    write_rgba_png(path, width, height, bytes(rgba))
    return path


def others(folder, name):
    return sorted(n for n in os.listdir(folder) if n != name)


def kill_trials(tool, c, work, original, args, trials, rng, figures):
    """Runs the edit once to the end for the new bytes and its duration, then `trials` times
    killed after a random part of that duration."""
    label = " ".join(os.path.basename(str(a)) for a in args)
    old = file_bytes(original)
    folder = os.path.join(work, "clean")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "cursor.ani")
    shutil.copyfile(original, target)
    started = time.monotonic()
    run = tool.run(*[target if a == "FILE" else a for a in args])
    duration = time.monotonic() - started
    if not c.exited(run, 0, label + " (not killed)"):
        return
    new = file_bytes(target)
    c.expect(new != old, label + ": the edit changes the file")
    shutil.rmtree(folder)

    killed = damaged = stray = stray_after = as_old = 0
    for trial in range(trials):
        folder = os.path.join(work, "kill-%d" % trial)
        os.makedirs(folder)
        target = os.path.join(folder, "cursor.ani")
        shutil.copyfile(original, target)
        argv = [tool.path] + [target if a == "FILE" else str(a) for a in args]
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, duration * 1.1))
        proc.send_signal(signal.SIGKILL)
        code = proc.wait()
        killed += code == -signal.SIGKILL
        now = file_bytes(target)
        as_old += now == old
        if now != old and now != new:
            damaged += 1
            c.expect(False, "%s killed: the file is neither the old nor the new one" % label,
                     "%d bytes, old %d, new %d" % (len(now), len(old), len(new)))
        left = others(folder, "cursor.ani")
        stray += bool(left)
        # A name left in the instant between link and rename is removed by the next edit.
        if left:
            tool.run("delete", target, "--page", 999)
            stray_after += bool(others(folder, "cursor.ani"))
        shutil.rmtree(folder)
    c.expect(stray_after == 0, label + ": a stray file outlives the next edit", stray_after)
    figures.append((label, trials, killed, as_old, damaged, stray, stray_after, duration * 1000))


def rate_after_list(source, target):
    """SOURCE with its rate table moved behind the frame list, as many real files have it: a
    layout the edits rewrite."""
    data = file_bytes(source)
    chunks, at = [], 12
    while at + 8 <= len(data):
        (size,) = struct.unpack("<I", data[at + 4:at + 8])
        chunks.append(data[at:at + 8 + size + (size & 1)])
        at += 8 + size + (size & 1)
    rate = [k for k in chunks if k[:4] == b"rate"]
    rest = [k for k in chunks if k[:4] != b"rate"]
    body = b"ACON" + b"".join(rest + rate)
    with open(target, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return target


def parallel_appends(tool, c, work, png, count, figures):
    folder = os.path.join(work, "parallel")
    os.makedirs(folder)
    target = os.path.join(folder, "cursor.ani")
    c.exited(tool.run("create", target, png), 0, "create the file for parallel appends")
    procs = [subprocess.Popen([tool.path, "append", target, png], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) for _ in range(count)]
    results = [(p.wait(timeout=120), p.stdout.read(), p.stderr.read()) for p in procs]
    for p in procs:
        p.stdout.close()
        p.stderr.close()
    succeeded = [r for r in results if r[0] == 0]
    refused = [r for r in results if r[0] != 0]
    for code, out, err in refused:
        c.expect("another edit" in err or "changed by another program" in err,
                 "a refused append says why", err)
    info = tool.run("info", target, "--json")
    pages = info.json()["TotalPages"] if info.code == 0 else 0
    c.expect(pages == 1 + len(succeeded), "every append that reported success is in the file",
             "%d pages after %d successes" % (pages, len(succeeded)))
    numbers = sorted(int(out.split("page ")[1].split()[0]) for _, out, _ in succeeded)
    c.expect(numbers == list(range(2, 2 + len(succeeded))),
             "each success names the page it added, once", numbers)
    check = tool.run("check", target)
    c.exited(check, 0, "the file of parallel appends loads whole")
    c.expect(not others(folder, "cursor.ani"), "parallel appends leave no stray file",
             others(folder, "cursor.ani"))
    figures.append(("%d parallel appends" % count, len(succeeded), len(refused),
                    1 + len(succeeded) - pages))


def main(argv):
    tool = need_tool(argv)
    trials = int(argv[2]) if len(argv) > 2 else 24
    c = Checker()
    rng = random.Random(12)
    work = scratch_dir("anitool-crash-")
    images = os.path.join(work, "images")
    os.makedirs(images)
    pngs = [noisy_image(os.path.join(images, "p%d.png" % i), 255, 255, i) for i in range(12)]
    original = os.path.join(work, "original.ani")
    c.exited(tool.run("create", original, *pngs), 0, "create the large file")
    png = pngs[0]

    figures = []
    for args in (["insert", "FILE", png, "--page", 1],
                 ["delete", "FILE", "--page", 1],
                 ["append", "FILE", png],
                 ["replace", "FILE", png, "--page", 1, "--bits", 8],
                 ["set", "FILE", "--sequence", "3,1,2,12", "--delay", 80],
                 ["create", "FILE", png, png]):
        kill_trials(tool, c, work, original, args, trials, rng, figures)
    # The rewrite of a file in another layout, alone and under an edit.
    moved = rate_after_list(original, os.path.join(work, "moved.ani"))
    for args in (["repair", "FILE"], ["set", "FILE", "--delay", 50],
                 ["insert", "FILE", png, "--page", 2], ["delete", "FILE", "--page", 2]):
        kill_trials(tool, c, work, moved, args, trials, rng, figures)
    parallel = []
    parallel_appends(tool, c, work, pngs[1], 20, parallel)

    print("size: %d bytes, %d pages" % (os.path.getsize(original), len(pngs)))
    print("%-36s %6s %6s %4s %7s %5s %11s %8s" % ("edit", "trials", "killed", "old", "damaged",
                                                  "stray", "stray after", "ms"))
    for label, n, killed, as_old, damaged, stray, after, ms in figures:
        print("%-36s %6d %6d %4d %7d %5d %11d %8.1f" % (label, n, killed, as_old, damaged, stray,
                                                       after, ms))
    for label, ok, refused, lost in parallel:
        print("%s: %d succeeded, %d refused, %d lost" % (label, ok, refused, lost))
        c.expect(lost == 0, "no append that reported success is lost", lost)
    return c.report("tool_crash")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
