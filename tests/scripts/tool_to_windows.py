"""anitool theme --to-windows: X cursor themes as Windows cursor folders with an install.inf, and
back. Themes made with the real xcursorgen and by `theme` from a fixture pack go to Windows and
back through `theme`, which reads the install.inf with the tool's own .inf reader: the same
roles, sizes, hotspots, times and pixels (within premultiplying's rounding), read by libXcursor.
Also the .inf's sections, names made safe for Windows, the output folder's rules, the names no
role takes, the shadow drawn for X (--shadow), and real cursors round the same way.

usage: tool_to_windows.py ANITOOL [CORPUS_DIR]   (ANI_XCURSOR_DUMP names libXcursor's loader)"""

import io
import math
import os
import shutil
import stat
import struct
import subprocess
import sys

try:
    from PIL import IcoImagePlugin
except ImportError:
    IcoImagePlugin = None

from tooltest import (SKIP, Checker, file_bytes, icon_resources, join_resource, need_tool,
                      ani_of_resources, resource_images, scratch_dir, write_rgba_png, xcursor_dump)

# Windows' order of a scheme's list, as install.inf gives it.
ROLES = ["Arrow", "Help", "AppStarting", "Wait", "Crosshair", "IBeam", "NWPen", "No", "SizeNS",
         "SizeWE", "SizeNWSE", "SizeNESW", "SizeAll", "UpArrow", "Hand", "Pin", "Person"]


def pattern(side, seed):
    """Straight RGBA of SIDE x SIDE: soft and opaque alphas, colours that round differently."""
    alphas = (0, 1, 77, 128, 200, 254, 255)
    out = bytearray()
    for i in range(side * side):
        a = alphas[(i + seed) % len(alphas)]
        out += bytes(((i * 37 + seed * 11) & 255, (i * 91 + seed) & 255, (255 - i * 13) & 255, a))
    return bytes(out)


def xcursorgen(folder, name, lines):
    """An Xcursor file made by xcursorgen from LINES: (size, xhot, yhot, seed, delay or None)."""
    config = []
    for k, (size, xhot, yhot, seed, delay) in enumerate(lines):
        png = os.path.join(folder, "%s-%d.png" % (name, k))
        write_rgba_png(png, size, size, pattern(size, seed))
        config.append("%d %d %d %s%s" % (size, xhot, yhot, png,
                                         "" if delay is None else " %d" % delay))
    cfg = os.path.join(folder, name + ".cfg")
    with open(cfg, "w") as f:
        f.write("\n".join(config) + "\n")
    out = os.path.join(folder, name)
    subprocess.run(["xcursorgen", cfg, out], check=True, capture_output=True)
    return out


def cursor_view(path, folder):
    """libXcursor's view of PATH: {size: [(width, height, xhot, yhot, delay, pixels)]}, pixels
    premultiplied; None when it refuses the file."""
    code, seen = xcursor_dump(path)
    if code != 0:
        return None
    view = {}
    for size in seen["sizes"]:
        frames = os.path.join(folder, "%s-%d" % (os.path.basename(path), size))
        shutil.rmtree(frames, ignore_errors=True)
        code, images = xcursor_dump(path, size=size, frames=frames)
        if code != 0:
            return None
        view[size] = [(im["width"], im["height"], im["xhot"], im["yhot"], im["delay"],
                       file_bytes(os.path.join(frames, "%d.rgba" % k)))
                      for k, im in enumerate(images["images"])]
    return view


def same_view(c, got, want, what):
    """Two views alike: sizes, images in order with their hotspots and delays, pixels within
    one step of premultiplying's rounding."""
    if not c.expect(got is not None and want is not None, what + ": libXcursor reads both"):
        return
    c.expect(sorted(got) == sorted(want), what + ": the same sizes", (sorted(got), sorted(want)))
    for size in sorted(set(got) & set(want)):
        # A still cursor's delay means nothing (xcursorgen writes 50, theme 0).
        def heads(images):
            return [im[:4] + ((im[4],) if len(images) > 1 else ()) for im in images]
        c.expect(heads(got[size]) == heads(want[size]),
                 "%s, size %d: images, hotspots and delays" % (what, size),
                 (heads(got[size]), heads(want[size])))
        close = all(len(a[5]) == len(b[5]) and all(abs(x - y) <= 1 for x, y in zip(a[5], b[5]))
                    for a, b in zip(got[size], want[size]))
        c.expect(close, "%s, size %d: pixels within premultiplying's rounding" % (what, size))


def read_inf(path):
    """install.inf as text (UTF-16 with its mark, or ASCII), and its sections: {name: [lines]}."""
    data = file_bytes(path)
    text = data[2:].decode("utf-16-le") if data[:2] == b"\xff\xfe" else data.decode("ascii")
    sections = {}
    current = None
    for line in text.split("\r\n"):
        if line.startswith(";") or not line.strip():
            continue
        if line.startswith("["):
            current = line.strip("[]")
            sections[current] = []
        else:
            sections[current].append(line)
    return text, sections


def inf_unquote(value):
    """A quoted .inf value as its text: "" is ", %% is %."""
    value = value.strip()
    assert value[0] == '"' and value[-1] == '"', value
    return value[1:-1].replace('""', '"').replace("%%", "%")


def inf_strings(sections):
    return {line.split("=", 1)[0].strip(): inf_unquote(line.split("=", 1)[1])
            for line in sections.get("Strings", [])}


def theme_name(theme):
    with open(os.path.join(theme, "index.theme"), encoding="utf-8") as f:
        return [line[5:] for line in f.read().splitlines() if line.startswith("Name=")][0]


def tree_state(root):
    """Everything under ROOT, read without following links: {relative path: (kind, content)}."""
    if not os.path.lexists(root):
        return None
    state = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                state[os.path.relpath(path, root)] = ("link", os.readlink(path))
            elif stat.S_ISREG(mode):
                state[os.path.relpath(path, root)] = ("file", file_bytes(path))
            else:
                state[os.path.relpath(path, root)] = ("dir", None)
    return state


# --- an X theme made with xcursorgen ---------------------------------------------------------

def make_xtheme(folder, name="Round Trip"):
    """A theme of xcursorgen files: {X name: role} of those a role takes; others beside them."""
    cursors = os.path.join(folder, "cursors")
    os.makedirs(cursors)
    # Three sizes, three frames, each size and frame its own hotspot; times a jiffy keeps.
    xcursorgen(cursors, "wait", [(side, f + side // 8, f + side // 6, 10 * f + side, delay)
                                 for f, delay in enumerate((50, 100, 150))
                                 for side in (24, 32, 48)])
    # A still cursor of three sizes (64 a PNG image in Windows), and a link to it under another
    # of its role's names.
    xcursorgen(cursors, "left_ptr", [(32, 1, 2, 7, None), (48, 3, 4, 8, None),
                                     (64, 5, 6, 9, None)])
    os.symlink("left_ptr", os.path.join(cursors, "default"))
    # Another picture under a lower-ranked name of the role: told, not taken.
    xcursorgen(cursors, "arrow", [(32, 5, 5, 9, None)])
    # The role's own X name outranks an alias met first by name.
    xcursorgen(cursors, "left_ptr_watch", [(32, 0, 0, 3, None)])
    xcursorgen(cursors, "progress", [(32, 9, 9, 4, None)])
    xcursorgen(cursors, "text", [(16, 8, 8, 5, None)])
    # Sizes that disagree in frames: 32 has four, 48 two, spread over 32's steps.
    xcursorgen(cursors, "pointer", [(32, f, f, f, 100) for f in range(4)] +
               [(48, f + 1, f + 2, 20 + f, 300) for f in range(2)])
    # No role: listed, not lost.
    xcursorgen(cursors, "zoom-in", [(32, 1, 1, 6, None)])
    for config in os.listdir(cursors):
        if config.endswith((".cfg", ".png")):
            os.remove(os.path.join(cursors, config))
    with open(os.path.join(folder, "index.theme"), "w") as f:
        f.write("[Icon Theme]\nName=%s\nComment=made by the test\n" % name)
    return {"left_ptr": "Arrow", "progress": "AppStarting", "wait": "Wait", "text": "IBeam",
            "pointer": "Hand"}


def check_xcursorgen_theme(c, tool, out):
    source = os.path.join(out, "xtheme")
    taken = make_xtheme(source)
    pack = os.path.join(out, "pack")
    run = tool.run("theme", "--to-windows", source, "-o", pack)
    c.exited(run, 0, "--to-windows of an xcursorgen theme")
    files = {"Arrow": "Arrow.cur", "AppStarting": "AppStarting.cur", "Wait": "Wait.ani",
             "IBeam": "IBeam.cur", "Hand": "Hand.ani"}
    c.expect(sorted(os.listdir(pack)) == sorted(list(files.values()) + ["install.inf"]),
             "still cursors as .cur, animated ones as .ani, and install.inf; nothing else",
             sorted(os.listdir(pack)))
    c.expect("skipped zoom-in: no role" in run.err, "a name of no role is listed", run)
    c.expect("skipped arrow: Arrow is left_ptr" in run.err,
             "another picture of a taken role is listed", run)
    c.expect("default" not in run.err and "left_ptr_watch" in run.err,
             "a link to the taken file is no loss; the lower-ranked alias is", run)
    c.expect("size 48 has 2 images where size 32 has 4" in run.err,
             "sizes that disagree in frames are noted", run)
    json_run = tool.run("theme", "--to-windows", source, "-o", pack, "--force", "--json")
    c.expect(json_run.code == 0 and json_run.json().get("unmapped") == ["zoom-in"],
             "--json lists the names no role takes", json_run)

    # Every size kept in the .cur, each image its own hotspot; 64 pixels PNG-compressed.
    with open(os.path.join(pack, "Arrow.cur"), "rb") as f:
        cur = f.read()
    images = resource_images(cur)
    c.expect([(e[0], struct.unpack_from("<HH", e, 4), data[:4] == b"\x89PNG")
              for e, data in images] ==
             [(32, (1, 2), False), (48, (3, 4), False), (64, (5, 6), True)],
             "Arrow.cur: every size with its hotspot, 64 as PNG", [e.hex() for e, _ in images])
    check_pillow(c, cur, cursor_view(os.path.join(source, "cursors", "left_ptr"), out),
                 "Arrow.cur")

    # The .inf's sections, as the .inf format has them, in Windows' role order.
    text, sections = read_inf(os.path.join(pack, "install.inf"))
    c.expect(sections.get("Version") == ['signature="$CHICAGO$"'], "[Version]", text)
    c.expect(sections.get("DefaultInstall") == ["CopyFiles = Scheme.Cur", "AddReg = Scheme.Reg"],
             "[DefaultInstall]", text)
    c.expect(sections.get("DestinationDirs") == ['Scheme.Cur = 10,"%CUR_DIR%"'],
             "[DestinationDirs]", text)
    want = ",".join("%%10%%\\%%CUR_DIR%%\\%%%s%%" % r if r in files else "" for r in ROLES)
    c.expect(sections.get("Scheme.Reg") ==
             ['HKCU,"Control Panel\\Cursors\\Schemes","%SCHEME_NAME%",,"' + want + '"'],
             "[Scheme.Reg]: the scheme's list in Windows' order", text)
    c.expect(sorted(sections.get("Scheme.Cur", [])) == sorted('"%s"' % f for f in files.values()),
             "[Scheme.Cur] lists every file", text)
    strings = inf_strings(sections)
    c.expect(strings.get("CUR_DIR") == "Cursors\\Round Trip" and
             strings.get("SCHEME_NAME") == "Round Trip" and
             all(strings.get(role) == name for role, name in files.items()), "[Strings]", strings)

    # Back through theme, which reads the scheme with the tool's .inf reader: every role as it
    # was, each size, hotspot, time and pixel.
    back = os.path.join(out, "xback")
    run = tool.run("theme", pack, "-o", back)
    c.exited(run, 0, "theme of the pack")
    for name, role in taken.items():
        c.expect("%s: %s (from install.inf) -> cursors/%s" % (role, files[role], name) in run.out,
                 "%s taken from install.inf" % role, run)
    c.expect(theme_name(back) == "Round Trip", "the theme's name comes back")
    for name in taken:
        got = cursor_view(os.path.join(back, "cursors", name), out)
        want_view = cursor_view(os.path.join(source, "cursors", name), out)
        if name == "pointer":
            # 48's two images spread over 32's four steps, at 32's times.
            if c.expect(got and want_view and sorted(got) == [32, 48], "pointer: both sizes",
                        got and sorted(got)):
                c.expect(got[32] == want_view[32], "pointer: size 32 as it was")
                spread = [want_view[48][k][:4] + (100,) + want_view[48][k][5:]
                          for k in (0, 0, 1, 1)]
                same_view(c, {48: got[48]}, {48: spread}, "pointer size 48")
            continue
        same_view(c, got, want_view, name)


def check_pillow(c, cur, view, what):
    """Pillow's ICO reader, handed the .cur as an icon (type 1; each entry's planes and bit
    count, a cursor's hotspot, as an icon has them), reads every image, bitmap and PNG, with the
    source's pixels (premultiplied, within the rounding)."""
    if IcoImagePlugin is None:
        print("no Pillow: the .cur files are not read by it")
        return
    data = bytearray(cur)
    data[2] = 1
    count = struct.unpack_from("<H", data, 4)[0]
    for k in range(count):
        struct.pack_into("<HH", data, 6 + 16 * k + 4, 1, 32)
    ico = IcoImagePlugin.IcoFile(io.BytesIO(bytes(data)))
    c.expect(len(ico.entry) == len(view), what + ": Pillow sees every image", len(ico.entry))
    for k in range(len(ico.entry)):
        frame = ico.frame(k).convert("RGBA")
        want = view.get(frame.size[0])
        got = premultiply(frame.tobytes())
        c.expect(want is not None and len(got) == len(want[0][5]) and
                 all(abs(a - b) <= 1 for a, b in zip(got, want[0][5])),
                 "%s: Pillow reads the %d-pixel image as the theme had it" % (what, frame.size[0]))


# --- an X theme made by `theme` from a Windows pack ------------------------------------------

def make_windows_pack(tool, folder):
    """A pack of hand-built cursors: an animation of two sizes with a sequence and times of its
    own, a .cur of two sizes, a .cur of one."""
    os.makedirs(folder)
    work = folder + "-work"
    os.makedirs(work)

    def ani(name, side, spots, seeds):
        pngs = []
        for k, seed in enumerate(seeds):
            png = os.path.join(work, "%s-%d.png" % (name, k))
            write_rgba_png(png, side, side, pattern(side, seed))
            pngs.append(png)
        path = os.path.join(work, name + ".ani")
        assert tool.run("create", path, *pngs, "--bits", 32).code == 0
        for k, spot in enumerate(spots, 1):
            assert tool.run("set", path, "--page", k, "--hotspot", "%d,%d" % spot).code == 0
        return path

    small = ani("small", 32, [(1, 2), (3, 4), (5, 6)], (1, 2, 3))
    large = ani("large", 48, [(7, 8), (9, 10), (11, 12)], (4, 5, 6))
    pages = [join_resource(resource_images(a) + resource_images(b))
             for a, b in zip(icon_resources(small), icon_resources(large))]
    busy = os.path.join(folder, "busy.ani")
    with open(busy, "wb") as f:
        f.write(ani_of_resources(pages, [3, 6, 9]))
    assert tool.run("set", busy, "--sequence", "1,2,3,2").code == 0
    with open(os.path.join(folder, "normal.cur"), "wb") as f:
        f.write(pages[1])
    with open(os.path.join(folder, "text.cur"), "wb") as f:
        f.write(icon_resources(small)[2])


def check_theme_made_theme(c, tool, out):
    windows = os.path.join(out, "windows")
    make_windows_pack(tool, windows)
    first = os.path.join(out, "x1")
    c.exited(tool.run("theme", windows, "-o", first), 0, "theme of the fixture pack")
    pack = os.path.join(out, "pack1")
    run = tool.run("theme", "--to-windows", first, "-o", pack)
    c.exited(run, 0, "--to-windows of a theme made by theme")
    c.expect("skipped" not in run.err, "a theme's links are no loss", run)
    c.expect(sorted(os.listdir(pack)) == ["Arrow.cur", "IBeam.cur", "Wait.ani", "install.inf"],
             "its roles as files", sorted(os.listdir(pack)))
    second = os.path.join(out, "x2")
    c.exited(tool.run("theme", pack, "-o", second), 0, "theme of the pack made")
    c.expect(theme_name(second) == theme_name(first), "the name comes back")
    for name in ("wait", "left_ptr", "text"):
        same_view(c, cursor_view(os.path.join(second, "cursors", name), out),
                  cursor_view(os.path.join(first, "cursors", name), out), "x1 -> x2 " + name)
    view = cursor_view(os.path.join(second, "cursors", "wait"), out)
    c.expect(view and sorted(view) == [32, 48] and
             [im[2:5] for im in view[48]] ==
             [(7, 8, 50), (9, 10, 100), (11, 12, 150), (9, 10, 100)],
             "wait: both sizes, the sequence, the times and the large size's hotspots",
             view and {size: [im[:5] for im in images] for size, images in view.items()})


# --- names --------------------------------------------------------------------------------------

def check_names(c, tool, out):
    cases = [
        # (index.theme's name, CUR_DIR's folder, the .inf in UTF-16)
        ("Plain", "Plain", False),
        ('a<b>c:d"e/f\\g|h?i*j', "a_b_c_d_e_f_g_h_i_j", False),
        ("CON", "_CON", False),
        ("lpt1.theme", "_lpt1.theme", False),
        ("COM10", "COM10", False),
        ("trail. .", "trail", False),
        ("100%", "100%", False),
        ("tab\there", "tab here", False),
        ("x" * 100, "x" * 64, False),
        ("...", "cursors", False),
        ("Ünïcødé 主题", "Ünïcødé 主题", True),
    ]
    for n, (name, folder, wide) in enumerate(cases):
        source = os.path.join(out, "names%d" % n)
        os.makedirs(os.path.join(source, "cursors"))
        xcursorgen(os.path.join(source, "cursors"), "text", [(16, 1, 1, n, None)])
        with open(os.path.join(source, "index.theme"), "w", encoding="utf-8") as f:
            f.write("[Icon Theme]\nName=%s\n" % name)
        pack = os.path.join(out, "names%d-pack" % n)
        what = "name %r" % name
        if not c.exited(tool.run("theme", "--to-windows", source, "-o", pack), 0, what):
            continue
        inf = os.path.join(pack, "install.inf")
        c.expect((file_bytes(inf)[:2] == b"\xff\xfe") == wide,
                 what + ": UTF-16 with its mark only beyond ASCII")
        shown = name.replace("\t", " ")
        strings = inf_strings(read_inf(inf)[1])
        c.expect(strings.get("CUR_DIR") == "Cursors\\" + folder, what + ": the folder", strings)
        c.expect(strings.get("SCHEME_NAME") == shown, what + ": the scheme's name", strings)
        back = os.path.join(out, "names%d-back" % n)
        c.exited(tool.run("theme", pack, "-o", back), 0, what + ": theme of it")
        c.expect(os.path.exists(back) and theme_name(back) == shown,
                 what + ": the tool's reader gives the name back")


# --- the output folder, and what is not read -------------------------------------------------

def check_folders(c, tool, out):
    source = os.path.join(out, "fsource")
    os.makedirs(os.path.join(source, "cursors"))
    cursors = os.path.join(source, "cursors")
    xcursorgen(cursors, "left_ptr", [(32, 1, 1, 1, None)])

    pack = os.path.join(out, "fpack")
    os.makedirs(pack)
    with open(os.path.join(pack, "notes.txt"), "w") as f:
        f.write("the user's")
    before = tree_state(pack)
    run = tool.run("theme", "--to-windows", source, "-o", pack)
    c.exited(run, 1, "a folder not made by the tool")
    c.expect("--force" in run.err and tree_state(pack) == before,
             "refused unchanged, saying how to replace", run)
    run = tool.run("theme", "--to-windows", source, "-o", pack, "--force")
    c.exited(run, 0, "--force")
    c.expect(sorted(os.listdir(pack)) == ["Arrow.cur", "install.inf", "notes.txt"],
             "--force writes the pack and keeps the user's files", os.listdir(pack))
    # A link where a file of the pack goes is never replaced by a file.
    os.remove(os.path.join(pack, "Arrow.cur"))
    os.symlink("notes.txt", os.path.join(pack, "Arrow.cur"))
    before = tree_state(pack)
    run = tool.run("theme", "--to-windows", source, "-o", pack, "--force")
    c.exited(run, 1, "a link in place of Arrow.cur")
    c.expect(tree_state(pack) == before, "the pack is left as it was", run)

    refused = [
        ("the pack inside the theme", source, os.path.join(source, "pack")),
        ("the theme inside the pack", source, os.path.join(cursors, "..", "..")),
    ]
    linked = os.path.join(out, "flinked")
    os.makedirs(linked)
    os.symlink(os.path.abspath(cursors), os.path.join(linked, "cursors"))
    refused.append(("cursors/ a link out of the theme", linked, os.path.join(out, "fpack2")))
    empty = os.path.join(out, "fempty")
    os.makedirs(os.path.join(empty, "cursors"))
    xcursorgen(os.path.join(empty, "cursors"), "zoom-in", [(32, 1, 1, 1, None)])
    refused.append(("no cursor of a role", empty, os.path.join(out, "fpack3")))
    for what, theme, target in refused:
        state = tree_state(source)
        c.exited(tool.run("theme", "--to-windows", theme, "-o", target), 1, what)
        c.expect(tree_state(source) == state, what + ": the theme is left as it was")
        if not target.startswith(source) and "fpack" in target:
            c.expect(not os.path.lexists(target), what + ": nothing written", target)

    # A link out of the theme is not followed; a damaged file gives way to the role's next name.
    hostile = os.path.join(out, "fhostile")
    hc = os.path.join(hostile, "cursors")
    os.makedirs(hc)
    os.symlink("/etc/passwd", os.path.join(hc, "hand2"))
    with open(os.path.join(hc, "wait"), "wb") as f:
        f.write(b"Xcur" + b"\xff" * 40)
    xcursorgen(hc, "watch", [(32, 2, 2, 2, None)])
    xcursorgen(hc, "text", [(32, 2, 2, 3, None)])
    pack = os.path.join(out, "fpack4")
    run = tool.run("theme", "--to-windows", hostile, "-o", pack)
    c.exited(run, 1, "a link out and a damaged file")
    c.expect("hand2: a link out of" in run.err and "wait" in run.err, "both told", run)
    c.expect(os.path.isdir(pack) and sorted(os.listdir(pack)) ==
             ["IBeam.cur", "Wait.cur", "install.inf"], "the rest written, watch for Wait",
             os.path.isdir(pack) and os.listdir(pack))


# --- the shadow ---------------------------------------------------------------------------------

def shadowed(rgba, side):
    """The shadow as docs/themes.md gives it: alpha moved by side/16 (at least 1), blurred by a
    Gaussian of sigma side/32 (at least 0.5) cut at 3 sigma, half opaque, black under the
    picture."""
    offset = max(1, int(math.floor(side / 16 + 0.5)))
    sigma = max(0.5, side / 32)
    radius = int(math.ceil(sigma * 3))
    kernel = [math.exp(-k * k / (2 * sigma * sigma)) for k in range(-radius, radius + 1)]
    total = sum(kernel)
    kernel = [k / total for k in kernel]
    moved = [[0.0] * side for _ in range(side)]
    for y in range(offset, side):
        for x in range(offset, side):
            moved[y][x] = rgba[((y - offset) * side + x - offset) * 4 + 3] / 255

    def blur(get):
        return [[sum(kernel[k + radius] * get(y, x, k) for k in range(-radius, radius + 1))
                 for x in range(side)] for y in range(side)]

    across = blur(lambda y, x, k: moved[y][x + k] if 0 <= x + k < side else 0)
    down = blur(lambda y, x, k: across[y + k][x] if 0 <= y + k < side else 0)
    out = bytearray(rgba)
    for y in range(side):
        for x in range(side):
            p = (y * side + x) * 4
            a = rgba[p + 3] / 255
            s = min(1.0, down[y][x]) * 0.5
            o = a + s * (1 - a)
            if o > 0:
                for k in range(3):
                    out[p + k] = int(math.floor(rgba[p + k] * a / o + 0.5))
                out[p + 3] = int(math.floor(o * 255 + 0.5))
    return bytes(out)


def premultiply(rgba):
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        for k in range(3):
            out[i + k] = (out[i + k] * out[i + 3] + 127) // 255
    return bytes(out)


def check_shadow(c, tool, out):
    for side in (32, 64):
        # An opaque square and a soft one over nothing: the shadow falls down-right of both.
        rgba = bytearray(side * side * 4)
        for y in range(side // 8, side // 3):
            for x in range(side // 8, side // 3):
                rgba[(y * side + x) * 4:(y * side + x) * 4 + 4] = bytes((200, 40, 10, 255))
        for y in range(side // 2, side // 2 + 4):
            for x in range(side // 2, side // 2 + 4):
                rgba[(y * side + x) * 4:(y * side + x) * 4 + 4] = bytes((10, 200, 40, 128))
        png = os.path.join(out, "shadow-%d.png" % side)
        write_rgba_png(png, side, side, bytes(rgba))
        ani = os.path.join(out, "shadow-%d.ani" % side)
        c.exited(tool.run("create", ani, png, "--bits", 32, "--hotspot", "3,4"), 0, "the fixture")
        plain = os.path.join(out, "plain-%d.xcursor" % side)
        shadow = os.path.join(out, "shadow-%d.xcursor" % side)
        c.exited(tool.run("to-xcursor", ani, "-o", plain), 0, "to-xcursor without --shadow")
        c.exited(tool.run("to-xcursor", ani, "-o", shadow, "--shadow"), 0, "to-xcursor --shadow")
        got = cursor_view(shadow, out)
        want = premultiply(shadowed(bytes(rgba), side))
        if not c.expect(got and list(got) == [side], "%d: one size, as without" % side, got):
            continue
        image = got[side][0]
        c.expect(image[:4] == (side, side, 3, 4), "%d: size and hotspot kept" % side, image[:4])
        c.expect(all(abs(a - b) <= 2 for a, b in zip(image[5], want)),
                 "%d: the shadow as documented, scaled with the size" % side)
        c.expect(cursor_view(plain, out)[side][0][5] == premultiply(bytes(rgba)),
                 "%d: no shadow without --shadow" % side)

    # theme --shadow: the same shadow in every cursor of the theme.
    windows = os.path.join(out, "shadow-pack")
    os.makedirs(windows)
    shutil.copy(os.path.join(out, "shadow-32.ani"), os.path.join(windows, "busy.ani"))
    theme = os.path.join(out, "shadow-theme")
    c.exited(tool.run("theme", windows, "-o", theme, "--shadow"), 0, "theme --shadow")
    c.expect(file_bytes(os.path.join(theme, "cursors", "wait")) ==
             file_bytes(os.path.join(out, "shadow-32.xcursor")),
             "theme --shadow writes what to-xcursor --shadow does")


def check_corpus(c, tool, out, corpus):
    """Real cursors as a pack, its theme to Windows and back: the two X themes alike."""
    if not corpus or not os.path.isdir(corpus):
        print("no corpus: the corpus round trip is skipped")
        return
    # (file name in the pack, corpus file, X name): a sequence, 8-bit pages, three sizes a
    # page with PNG images, a single page.
    picks = [("normal.ani", "1neru1__normal.ani", "left_ptr"),
             ("busy.ani", "anoriqq__busy.ani", "wait"),
             ("link.ani", "makipom__tap.ani", "pointer"),
             ("ibeam.ani", "lkyuca__lbeam.ani", "text")]
    picks = [p for p in picks if os.path.isfile(os.path.join(corpus, p[1]))]
    if not picks:
        print("corpus files missing: the corpus round trip is skipped")
        return
    windows = os.path.join(out, "corpus-pack")
    os.makedirs(windows)
    for name, source, _ in picks:
        shutil.copyfile(os.path.join(corpus, source), os.path.join(windows, name))
    first = os.path.join(out, "corpus-x1")
    c.exited(tool.run("theme", windows, "-o", first), 0, "corpus: theme")
    pack = os.path.join(out, "corpus-windows")
    c.exited(tool.run("theme", "--to-windows", first, "-o", pack), 0, "corpus: --to-windows")
    second = os.path.join(out, "corpus-x2")
    c.exited(tool.run("theme", pack, "-o", second), 0, "corpus: theme of the pack")
    for _, source, xname in picks:
        same_view(c, cursor_view(os.path.join(second, "cursors", xname), out),
                  cursor_view(os.path.join(first, "cursors", xname), out),
                  "corpus %s (%s)" % (xname, source))


def main():
    tool = need_tool(sys.argv)
    if "ANI_XCURSOR_DUMP" not in os.environ or shutil.which("xcursorgen") is None:
        print("libXcursor's reader or xcursorgen is missing")
        sys.exit(SKIP)
    c = Checker()
    out = scratch_dir("anitool-to-windows-")
    check_xcursorgen_theme(c, tool, out)
    check_theme_made_theme(c, tool, out)
    check_names(c, tool, out)
    check_folders(c, tool, out)
    check_shadow(c, tool, out)
    check_corpus(c, tool, out, sys.argv[2] if len(sys.argv) > 2 else "")
    return c.report("tool_to_windows")


if __name__ == "__main__":
    sys.exit(main())
