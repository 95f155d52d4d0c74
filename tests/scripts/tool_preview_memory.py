"""anitool preview within its memory bound: hostile cursors previewed as WebP, GIF, sheet and web
page under an address-space limit of the documented peak plus the process's own baseline. Each
run succeeds with its output written, or is refused (exit 1, a reason, no output, the input
unchanged): never killed by an allocation that failed.

usage: tool_preview_memory.py ANITOOL"""

import os
import resource
import struct
import subprocess
import sys
import zlib

from tooltest import (SKIP, Checker, ani_of_resources, file_bytes, need_tool, sanitized,
                      scratch_dir)

MIB = 1 << 20
# The peak docs/robustness.md promises for a preview, and what anitool maps before it does
# anything (its libraries, malloc's first arena): a preview of a 2-page cursor fails below about
# 28 MiB of address space.
DOCUMENTED_PEAK = 320 * MIB
BASELINE = 32 * MIB
LIMIT = DOCUMENTED_PEAK + BASELINE


def png(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def resource_of(png_bytes, hotspot=(0, 0)):
    """A cursor resource of one 256 x 256 PNG image (0 in the directory's sizes)."""
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, hotspot[0], hotspot[1], len(png_bytes), 22)
    return struct.pack("<HHH", 0, 2, 1) + entry + png_bytes


def solid(n):
    return bytes(((n * 37) % 256, (n * 91) % 256, (n * 53) % 256, 255)) * (256 * 256)


def noise(seed):
    # Fixed noise, so that a failure repeats: xorshift, 4 bytes at a time.
    out = bytearray()
    x = seed * 2654435761 & 0xFFFFFFFF or 1
    for _ in range(256 * 256):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out += struct.pack("<I", x)
    return bytes(out)


def write_ani(path, resources):
    with open(path, "wb") as f:
        f.write(ani_of_resources(resources, [3] * len(resources)))
    return path


def under_limit(args):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    return subprocess.run(args, preexec_fn=limit, capture_output=True, text=True, timeout=300)


def main(argv):
    tool = need_tool(argv)
    if sanitized(tool):
        print("an AddressSanitizer build maps terabytes of shadow memory: no limit applies")
        return SKIP
    c = Checker()
    folder = scratch_dir("anitool-preview-memory-")
    one = write_ani(os.path.join(folder, "one.ani"), [resource_of(png(256, 256, solid(1)))])
    many = write_ani(os.path.join(folder, "many.ani"),
                     [resource_of(png(256, 256, solid(n))) for n in range(500)])
    # 600 pages of 256 x 256 are 150 MiB of pictures: more than a preview holds.
    too_many = write_ani(os.path.join(folder, "too-many.ani"),
                         [resource_of(png(256, 256, solid(n))) for n in range(600)])
    # Noise at opposite hotspots: a 511-pixel canvas of colours no palette holds exactly.
    noisy = write_ani(os.path.join(folder, "noisy.ani"),
                      [resource_of(png(256, 256, noise(1))),
                       resource_of(png(256, 256, noise(2)), (255, 255))])

    ok, refused = "written", "refused"
    # (cursor, scale, expected per kind: webp, gif, sheet, html). Before the bound, under this
    # limit: one page at --scale 16 (4096 x 4096) failed in libwebp (361 MB peak without a
    # limit; now refused before anything is drawn); the 500-page sheet was killed by
    # std::bad_alloc (386 MB); 600 pages were held whatever their size.
    cases = [
        (one, 16, (refused, ok, ok, ok)),
        (many, 1, (ok, ok, ok, ok)),
        (too_many, 1, (refused, refused, refused, refused)),
        (noisy, 4, (ok, ok, ok, ok)),
        (noisy, 8, (refused, ok, ok, ok)),
    ]
    for ani, scale, expected in cases:
        before = file_bytes(ani)
        for kind, want in zip(("webp", "gif", "sheet", "html"), expected):
            out = os.path.join(folder, "out." + ("png" if kind == "sheet" else kind))
            if os.path.exists(out):
                os.remove(out)
            args = [tool.path, "preview", ani, "-o", out, "--scale", str(scale)]
            args += ["--sheet"] if kind == "sheet" else []
            run = under_limit(args)
            what = "%s --scale %d as %s" % (os.path.basename(ani), scale, kind)
            detail = (run.returncode, run.stderr.strip())
            if want == ok:
                c.expect(run.returncode == 0 and os.path.getsize(out) > 0,
                         what + ": written within the limit", detail)
            else:
                c.expect(run.returncode == 1 and not os.path.exists(out),
                         what + ": refused, nothing written", detail)
                c.expect("--scale" in run.stderr or "128 MiB" in run.stderr,
                         what + ": the refusal names the bound", detail)
        c.expect(file_bytes(ani) == before, os.path.basename(ani) + ": the input is unchanged")
    c.expect(set(os.listdir(folder)) <=
             {"one.ani", "many.ani", "too-many.ani", "noisy.ani", "out.webp", "out.gif", "out.png",
              "out.html"}, "nothing is left beside the outputs", os.listdir(folder))
    return c.report("tool_preview_memory")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
