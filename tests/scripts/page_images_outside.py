"""Pages of several images (sizes, depths, hotspots) and PNG images, written by the codec's save
(tests/outside/page_images_fixtures.cpp), as outside readers and the tool see them:

- gdk-pixbuf's ANI loader shows the largest image of a page of bitmaps, pixel for pixel. Pages
  holding PNG images are not given to it: it refuses a page of one PNG image ("Compressed icons
  are not supported") and shows a blank or garbled picture for a page of PNG and bitmap images.
- Pillow's ICO reader, handed the page's resource as an icon (idType 1, and each entry's planes
  and bit count, which hold the hotspot in a cursor, set as an icon has them), reads every image,
  bitmap and PNG, with exactly the pixels saved.
- The project's own gdk-pixbuf loader module (through gdk-pixbuf's public API) shows the largest
  image of every page, PNG ones included, pixel for pixel.
- anitool info --json lists every image with its size, depth and form; anitool check finds
  nothing; anitool extract gives the page's first image back.

usage: page_images_outside.py ANITOOL"""

import io
import os
import struct
import subprocess
import sys

from corpus_pillow import frame_payloads
from tooltest import Checker, need_tool, read_png, scratch_dir

try:
    from PIL import IcoImagePlugin
except ImportError:
    IcoImagePlugin = None


def differing(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 4) if a[i:i + 4] != b[i:i + 4])


def main(argv):
    tool = need_tool(argv)
    c = Checker()
    work = scratch_dir("anitool-images-")
    made = subprocess.run([os.environ["ANI_PAGE_IMAGES_FIXTURES"], work], capture_output=True,
                          text=True)
    if not c.expect(made.returncode == 0, "the fixtures are written", made.stderr):
        return c.report("page_images_outside")
    images = {}  # name -> [(k, width, height, bits, png, hotx, hoty)]
    for line in made.stdout.split("\n"):
        if line:
            name, *fields = line.split()
            images.setdefault(name, []).append(tuple(int(f) for f in fields))

    for name, shapes in images.items():
        ani = os.path.join(work, name + ".ani")
        expected = {k: open(os.path.join(work, "%s-%d.rgba" % (name, k)), "rb").read()
                    for (k, *_rest) in shapes}

        run = tool.run("info", ani, "--json")
        if c.exited(run, 0, name + ": info"):
            listed = run.json()["pages"][0]["images"]
            c.expect([(i["Width"], i["Height"], i["BitsPerPixel"], i["png"]) for i in listed] ==
                     [(w, h, b, bool(p)) for (_k, w, h, b, p, _x, _y) in shapes],
                     name + ": info lists every image", listed)
        run = tool.run("check", ani)
        c.exited(run, 0, name + ": check")
        c.expect("ok" in run.out and "warn" not in run.out.lower(), name + ": check finds nothing",
                 run.out)
        out = os.path.join(work, name + "-first.png")
        if c.exited(tool.run("extract", ani, "-o", out), 0, name + ": extract"):
            png = read_png(out)
            c.expect(png.rgba == expected[1], name + ": extract gives the first image")

        if IcoImagePlugin is not None:
            resource = bytearray(frame_payloads(open(ani, "rb").read())[0])
            resource[2] = 1
            for k, (_k, _w, _h, bits, _p, _x, _y) in enumerate(shapes):
                struct.pack_into("<HH", resource, 6 + 16 * k + 4, 1, bits)
            ico = IcoImagePlugin.IcoFile(io.BytesIO(bytes(resource)))
            by_size = {(w, h): (k, b, p) for (k, w, h, b, p, _x, _y) in shapes}
            c.expect(len(ico.entry) == len(shapes), name + ": Pillow sees every image",
                     len(ico.entry))
            for i in range(len(ico.entry)):
                frame = ico.frame(i).convert("RGBA")
                k, bits, is_png = by_size[frame.size]
                want = expected[k]
                got = frame.tobytes()
                c.expect(got == want, "%s: Pillow reads image %d (%d x %d, %d bits%s)" %
                         (name, k, frame.size[0], frame.size[1], bits, ", PNG" if is_png else ""),
                         "%d pixels differ" % differing(got, want))
        else:
            print("Pillow is missing: its reading is not compared")

    checker = os.environ.get("ANI_GDK_CHECK")
    if checker:
        for name, shapes in images.items():
            if any(p for (_k, _w, _h, _b, p, _x, _y) in shapes):
                continue  # gdk-pixbuf's loader reads no PNG images
            k, w, h = max(((k, w, h) for (k, w, h, *_rest) in shapes), key=lambda s: s[1] * s[2])
            frames = os.path.join(work, name + "-gdk")
            os.mkdir(frames)
            run = subprocess.run([checker, os.path.join(work, name + ".ani"), "1", frames],
                                 capture_output=True, text=True)
            if c.expect(run.returncode == 0, name + ": gdk-pixbuf loads it", run.stderr):
                c.expect(run.stdout.split()[3:5] == [str(w), str(h)],
                         name + ": gdk-pixbuf shows the largest image", run.stdout)
                got = open(os.path.join(frames, "step-1.rgba"), "rb").read()
                want = open(os.path.join(work, "%s-%d.rgba" % (name, k)), "rb").read()
                c.expect(got == want, name + ": gdk-pixbuf's pixels are the largest image's",
                         "%d pixels differ" % differing(got, want))
    else:
        print("no gdk-pixbuf checker: gdk-pixbuf is not compared")

    module_check = os.environ.get("ANI_PIXBUF_CHECK")
    if module_check:
        env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=os.environ["ANI_PIXBUF_CACHE"])
        for name, shapes in images.items():
            k, w, h = max(((k, w, h) for (k, w, h, *_rest) in shapes), key=lambda s: s[1] * s[2])
            frames = os.path.join(work, name + "-module")
            os.mkdir(frames)
            run = subprocess.run([module_check, "anim", os.path.join(work, name + ".ani"), "1",
                                  frames], capture_output=True, text=True, env=env)
            if c.expect(run.returncode == 0, name + ": our gdk-pixbuf module loads it",
                        run.stderr + run.stdout):
                c.expect(run.stdout.split()[3:5] == [str(w), str(h)],
                         name + ": our module shows the largest image", run.stdout)
                got = open(os.path.join(frames, "step-1.rgba"), "rb").read()
                want = open(os.path.join(work, "%s-%d.rgba" % (name, k)), "rb").read()
                c.expect(got == want, name + ": our module's pixels are the largest image's",
                         "%d pixels differ" % differing(got, want))
    else:
        print("no gdk-pixbuf module: the module is not compared")
    return c.report("page_images_outside")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
