"""Helpers of the tool-level tests: running anitool and reading its JSON, PNG files in and out
(standard library only), Xcursor pixels and libXcursor's view of a file, and a small checker
that collects failures instead of stopping at the first."""

import atexit
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77


class Run:
    """One finished anitool run."""

    def __init__(self, args, proc):
        self.args = args
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return "anitool %s -> %d\nstdout: %s\nstderr: %s" % (
            " ".join(self.args), self.code, self.out.strip(), self.err.strip())


class Tool:
    def __init__(self, path):
        self.path = path

    def run(self, *args, timeout=60):
        args = [str(a) for a in args]
        proc = subprocess.run([self.path] + args, capture_output=True, text=True,
                              timeout=timeout)
        return Run(args, proc)


class Checker:
    """Collects failed expectations; report() prints them and gives the exit status."""

    def __init__(self):
        self.failures = []
        self.checks = 0

    def expect(self, condition, what, detail=None):
        self.checks += 1
        if not condition:
            self.failures.append(what + ("\n    " + str(detail) if detail is not None else ""))
        return bool(condition)

    def exited(self, run, code, what):
        """The run exited with `code` (a negative code from Python would mean a signal)."""
        return self.expect(run.code == code, "%s: exit status %d, expected %d" %
                           (what, run.code, code), run)

    def report(self, name):
        for failure in self.failures:
            print("FAIL: " + failure)
        print("%s: %d checks, %d failed" % (name, self.checks, len(self.failures)))
        return 1 if self.failures else 0


_scratch = []


def scratch_dir(prefix):
    """A new temporary folder, removed when the test ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    if not _scratch:
        atexit.register(lambda: [shutil.rmtree(p, ignore_errors=True) for p in _scratch])
    _scratch.append(path)
    return path


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def manifest_images(folder):
    """The image lines of the manifest `extract --all` wrote in FOLDER, in order, as dicts of
    size, x, y, file, ms, page, bits, png (page and bits None without their #@ image line)."""
    images = []
    pending = None
    with open(os.path.join(folder, "manifest.cursor"), encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("#@ image "):
                words = line.split()
                pending = (int(words[2]), int(words[3]), "png" in words[4:])
            elif line and not line.startswith("#"):
                size, x, y, name, ms = line.split()
                page, bits, png = pending or (None, None, False)
                images.append({"size": int(size), "x": int(x), "y": int(y), "file": name,
                               "ms": int(ms), "page": page, "bits": bits, "png": png})
                pending = None
    return images


def extracted_png(folder, page):
    """The PNG `extract --all` wrote into FOLDER of page PAGE's first image: the manifest's
    line, or page-NN.png when the manifest is missing (a page failed)."""
    if os.path.exists(os.path.join(folder, "manifest.cursor")):
        for image in manifest_images(folder):
            if image["page"] == page:
                return os.path.join(folder, image["file"])
    for name in sorted(os.listdir(folder)):
        stem = name[len("page-"):-len(".png")] if name.startswith("page-") else ""
        if name.endswith(".png") and stem.isdigit() and int(stem) == page:
            return os.path.join(folder, name)
    return os.path.join(folder, "page-%02d.png" % page)


def info(tool, ani):
    """anitool info --json of ANI, or None when it fails."""
    run = tool.run("info", ani, "--json")
    return run.json() if run.code == 0 else None


def steps_of(record):
    """An info record's steps as (page from 1, jiffies)."""
    return [(s["page"], s["jiffies"]) for s in record["steps"]]


def hotspots_of(record):
    """An info record's pages' hotspots as (x, y)."""
    return [(p["HotspotX"], p["HotspotY"]) for p in record["pages"]]


# --- Xcursor -------------------------------------------------------------------------------------

def premultiplied(rgba):
    """Straight RGBA bytes as premultiplied ones, as Xcursor holds them."""
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        a = out[i + 3]
        for k in range(3):
            out[i + k] = (out[i + k] * a + 127) // 255
    return bytes(out)


def xcursor_dump(path, size=None, frames=None):
    """libXcursor's view of PATH through the tests' loader (ANI_XCURSOR_DUMP): (exit code, its
    JSON or None). With FRAMES, image I's premultiplied RGBA bytes land in FRAMES/I.rgba."""
    args = [os.environ["ANI_XCURSOR_DUMP"], path]
    if size is not None:
        args += ["--size", str(size)]
    if frames is not None:
        os.makedirs(frames, exist_ok=True)
        args += ["--frames", frames]
    proc = subprocess.run(args, capture_output=True, text=True, timeout=60)
    return proc.returncode, (json.loads(proc.stdout) if proc.returncode == 0 else None)


# --- PNG -----------------------------------------------------------------------------------------

def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, color_type, bit_depth, rows, palette=None, trns=None,
              phys=None):
    """Writes a PNG from raw scanlines (bytes per row, no filter byte), any colour type."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    data = b"\x89PNG\r\n\x1a\n"
    data += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0))
    if palette is not None:
        data += _chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        data += _chunk(b"tRNS", bytes(trns))
    if phys is not None:
        data += _chunk(b"pHYs", struct.pack(">IIB", phys[0], phys[1], 1))
    data += _chunk(b"IDAT", zlib.compress(raw))
    data += _chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def write_rgba_png(path, width, height, rgba):
    rows = [rgba[y * width * 4:(y + 1) * width * 4] for y in range(height)]
    write_png(path, width, height, 6, 8, rows)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


class Png:
    def __init__(self):
        self.width = self.height = 0
        self.color_type = self.bit_depth = 0
        self.rgba = b""
        self.phys = None  # (x, y, unit)
        self.chunks = []


def read_png(path):
    """Reads the PNGs anitool writes: 8-bit RGBA, not interlaced. Anything else is refused, so a
    test also notices a writer that changed its output format."""
    data = file_bytes(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    png = Png()
    idat = b""
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        png.chunks.append(kind.decode("latin-1"))
        if kind == b"IHDR":
            png.width, png.height, png.bit_depth, png.color_type, _, _, interlace = \
                struct.unpack(">IIBBBBB", body)
            if (png.bit_depth, png.color_type, interlace) != (8, 6, 0):
                raise ValueError("%s: not 8-bit RGBA without interlace" % path)
        elif kind == b"pHYs":
            png.phys = struct.unpack(">IIB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = png.width * 4
    out = bytearray()
    prev = bytearray(stride)
    pos = 0
    for _ in range(png.height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            ul = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, ul)) & 0xFF
        out += line
        prev = line
    png.rgba = bytes(out)
    return png


def first_difference(a, b, width):
    """(x, y, a_pixel, b_pixel) of the first differing RGBA pixel, or None."""
    for i in range(0, min(len(a), len(b)), 4):
        if a[i:i + 4] != b[i:i + 4]:
            return (i // 4 % width, i // 4 // width, tuple(a[i:i + 4]), tuple(b[i:i + 4]))
    if len(a) != len(b):
        return ("length", len(a), len(b))
    return None


def sanitized(tool):
    """Whether the build beside anitool is sanitized: AddressSanitizer reserves more address
    space than any limit worth setting, so such a build runs without one."""
    cache = os.path.join(os.path.dirname(os.path.abspath(tool.path)), "CMakeCache.txt")
    try:
        with open(cache) as f:
            return any(line.startswith("ANI_SANITIZE:") and line.strip().endswith("=ON")
                       for line in f)
    except OSError:
        return False


def need_tool(argv):
    if len(argv) < 2 or not os.access(argv[1], os.X_OK):
        print("anitool not found: %s" % (argv[1:] or ""))
        sys.exit(SKIP)
    return Tool(argv[1])


def made_fixtures(prefix, program=None):
    """The fixture program's files (ANI_FIXTURES, or PROGRAM) in a new scratch folder: (folder,
    fx) with fx(name) the path of NAME.ani; None when the program is not built."""
    program = program or os.environ.get("ANI_FIXTURES", "")
    if not program or not os.access(program, os.X_OK):
        return None
    folder = scratch_dir(prefix)
    subprocess.run([program, folder], check=True, capture_output=True)
    return folder, lambda name: os.path.join(folder, name + ".ani")


# --- cursor resources and ANI files made here ----------------------------------------------------

def icon_resources(ani):
    """The icon chunks' payloads (cursor resources) of an ANI file, in order."""
    data = file_bytes(ani)
    out = []

    def walk(at, end):
        while at + 8 <= end:
            kind = data[at:at + 4]
            (size,) = struct.unpack("<I", data[at + 4:at + 8])
            if kind in (b"RIFF", b"LIST"):
                walk(at + 12, at + 8 + size)
            elif kind == b"icon":
                out.append(data[at + 8:at + 8 + size])
            at += 8 + size + (size & 1)

    walk(0, len(data))
    return out


def resource_images(resource):
    """A resource's images as (directory entry of 16 bytes, image bytes), in directory order."""
    (count,) = struct.unpack_from("<H", resource, 4)
    images = []
    for k in range(count):
        entry = resource[6 + 16 * k:22 + 16 * k]
        size, offset = struct.unpack_from("<II", entry, 8)
        images.append((entry, resource[offset:offset + size]))
    return images


def join_resource(images, kind=2):
    """One resource of IMAGES ((entry, bytes) pairs), each entry's size and offset set anew."""
    head = struct.pack("<HHH", 0, kind, len(images))
    directory = b""
    body = b""
    at = 6 + 16 * len(images)
    for entry, data in images:
        directory += entry[:8] + struct.pack("<II", len(data), at + len(body))
        body += data
    return head + directory + body


def ani_of_resources(resources, jiffies):
    """An ANI file's bytes: one page per resource, each shown once for its jiffies (a rate
    table), in order."""
    def chunk(kind, data):
        return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)

    n = len(resources)
    anih = struct.pack("<9I", 36, n, n, 0, 0, 0, 1, jiffies[0], 1)
    frames = b"fram" + b"".join(chunk(b"icon", r) for r in resources)
    body = (b"ACON" + chunk(b"anih", anih) + chunk(b"rate", struct.pack("<%dI" % n, *jiffies)) +
            chunk(b"LIST", frames))
    return b"RIFF" + struct.pack("<I", len(body)) + body
