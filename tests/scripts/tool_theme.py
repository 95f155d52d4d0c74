"""anitool theme: a folder of Windows cursors (.ani, .cur, .ico) as an Xcursor theme. The roles
from an .inf scheme (8-bit and UTF-16) or from file names, the X names and their links, the
pictures, hotspots and times of every cursor, the refusals that keep paths and themes safe, and
a theme made of corpus files.

usage: tool_theme.py ANITOOL [CORPUS_DIR]   (ANI_XCURSOR_DUMP names libXcursor's loader)"""

import os
import shutil
import stat
import struct
import subprocess
import sys

from tooltest import (SKIP, Checker, file_bytes, icon_resources, join_resource, need_tool,
                      premultiplied,
                      read_png, resource_images, scratch_dir, xcursor_dump, extracted_png)

# Role -> (main X name, some of its links), as docs/themes.md lists them.
X_NAMES = {
    "Arrow": ("left_ptr", ["default", "arrow", "top_left_arrow"]),
    "Help": ("help", ["question_arrow", "left_ptr_help", "d9ce0ab605698f320427677b458ad60b"]),
    "AppStarting": ("progress", ["left_ptr_watch", "3ecb610c1bf2410f44200f48c40d3599"]),
    "Wait": ("wait", ["watch"]),
    "Crosshair": ("crosshair", ["cross", "tcross"]),
    "IBeam": ("text", ["xterm", "ibeam"]),
    "NWPen": ("pencil", []),
    "SizeNWSE": ("nwse-resize", ["size_fdiag", "bd_double_arrow"]),
    "Hand": ("pointer", ["hand2", "pointing_hand", "e29285e634086352946a0e7090d73106"]),
    "Pin": ("pin", []),
}


# --- Xcursor files ---------------------------------------------------------------------------

class XcursorReader:
    """libXcursor's own loader (the tests' xcursor_dump), as desktops read a theme's files."""

    def __init__(self, out):
        self.out = out
        self.count = 0

    def header(self, path):
        """The loader's JSON for PATH (sizes and images without pixels), or None when it
        refuses the file."""
        return xcursor_dump(path)[1]

    def images(self, path):
        """The images of PATH in file order, each with its pixels (premultiplied RGBA bytes);
        None when the loader refuses the file."""
        self.count += 1
        frames = os.path.join(self.out, "xcursor-%d" % self.count)
        code, seen = xcursor_dump(path, frames=frames)
        if code != 0:
            return None
        images = seen["images"]
        for k, image in enumerate(images):
            image["pixels"] = file_bytes(os.path.join(frames, "%d.rgba" % k))
        return images


def pixels_close(got, want):
    """Equal to within one step of each channel: premultiplying may round either way."""
    return len(got) == len(want) and all(abs(g - w) <= 1 for g, w in zip(got, want))


class Reference:
    """What a cursor file must become: its pages (RGBA, hotspot) and steps (page, ms), as
    anitool's extract and info give them for an ANI file."""

    def __init__(self, tool, ani, out):
        record = tool.run("info", ani, "--json").json()
        folder = os.path.join(out, "ref-" + os.path.basename(ani))
        tool.run("extract", ani, "--all", "-o", folder)
        self.pages = []
        for page in record["pages"]:
            png = read_png(extracted_png(folder, page["page"]))
            self.pages.append((png.width, png.height, page["HotspotX"], page["HotspotY"],
                               premultiplied(png.rgba)))
        self.steps = [(s["page"] - 1, s["ms"]) for s in record["steps"]]

    def still(self, page, hotspot=None):
        """Page PAGE (from 0) alone, as a .cur cut from the file gives it."""
        width, height, xhot, yhot, pixels = self.pages[page]
        if hotspot is not None:
            xhot, yhot = hotspot
        return [(width, height, xhot, yhot, None, pixels)]

    def images(self):
        return [self.pages[p][:4] + (ms, self.pages[p][4]) for p, ms in self.steps]


def check_cursor(c, xcursor, path, expected, what):
    """libXcursor reads the file at PATH as EXPECTED: (width, height, xhot, yhot, delay or None,
    pixels) per image in playing order."""
    images = xcursor.images(path)
    if not c.expect(images is not None, "%s: libXcursor loads it" % what):
        return
    c.expect(len(images) == len(expected), "%s: %d images, expected %d" %
             (what, len(images), len(expected)))
    for k, (image, want) in enumerate(zip(images, expected)):
        width, height, xhot, yhot, delay, pixels = want
        got = (image["width"], image["height"], image["xhot"], image["yhot"])
        c.expect(got == (width, height, xhot, yhot), "%s image %d: size and hotspot" % (what, k),
                 (got, (width, height, xhot, yhot)))
        if delay is not None:
            c.expect(image["delay"] == delay, "%s image %d: delay" % (what, k),
                     (image["delay"], delay))
        c.expect(pixels_close(image["pixels"], pixels), "%s image %d: pixels" % (what, k))


def check_links(c, xcursor, theme, what):
    """Every link in cursors/ is relative and names a file beside it, and libXcursor reads
    through it what the file holds."""
    cursors = os.path.join(theme, "cursors")
    for name in sorted(os.listdir(cursors)):
        path = os.path.join(cursors, name)
        if not os.path.islink(path):
            continue
        target = os.readlink(path)
        if c.expect("/" not in target and os.path.isfile(os.path.join(cursors, target)),
                    "%s: link %s -> %s stays in cursors/" % (what, name, target)):
            got = xcursor.header(path)
            c.expect(got is not None and got == xcursor.header(os.path.join(cursors, target)),
                     "%s: libXcursor reads %s as %s" % (what, name, target))


def check_role(c, xcursor, theme, role, expected, what):
    main, links = X_NAMES[role]
    check_cursor(c, xcursor, os.path.join(theme, "cursors", main), expected,
                 "%s %s" % (what, main))
    for link in links:
        path = os.path.join(theme, "cursors", link)
        c.expect(os.path.islink(path) and os.readlink(path) == main,
                 "%s: %s links to %s" % (what, link, main))


def theme_name(theme):
    with open(os.path.join(theme, "index.theme"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    names = [line[5:] for line in lines if line.startswith("Name=")]
    return (lines[:1] == ["[Icon Theme]"], names[0] if names else None)


# The file by which the tool knows a build folder for its own.
BUILD_MARK = ".anitool-theme-build"


# --- fixtures --------------------------------------------------------------------------------

def write_cur(path, resource, as_icon=False):
    """A resource as a .cur file, or as an .ico (type 1; the hotspot fields then hold planes 1
    and 32 bits per pixel, as an icon's directory does)."""
    data = bytearray(resource)
    if as_icon:
        data[2] = 1
        data[10:14] = struct.pack("<HH", 1, 32)
    with open(path, "wb") as f:
        f.write(data)


def make_fixtures(tool, out):
    """Cursors to build folders from: ANI files with hotspots, times and a sequence, and the
    .cur and .ico files cut from them, with their references."""
    frames = os.path.join(out, "frames")
    if tool.run("demo-frames", frames).code != 0:
        return None
    spinner = [os.path.join(frames, "spinner-%d.png" % k) for k in range(1, 5)]
    fx = {}
    busy = os.path.join(out, "busy.ani")
    tool.run("create", busy, *spinner, "--bits", 32, "--delay", 50, "--hotspot", "16,16")
    tool.run("set", busy, "--sequence", "1,2,3,4,3")
    tool.run("set", busy, "--page", 3, "--delay", 200)
    fx["busy"] = (busy, Reference(tool, busy, out))
    pages = os.path.join(out, "pages.ani")
    tool.run("create", pages, *spinner[:2], "--bits", 32, "--hotspot", "3,4")
    tool.run("set", pages, "--page", 2, "--hotspot", "7,1")
    reference = Reference(tool, pages, out)
    chunks = icon_resources(pages)
    fx["arrow.cur"] = (chunks[0], reference.still(0))
    fx["link.cur"] = (chunks[1], reference.still(1))
    fx["text.ico"] = (chunks[1], reference.still(1, hotspot=(16, 16)))  # an icon: its centre
    return fx


def build_folder(folder, fx, names):
    """FOLDER with the fixtures under NAMES: {file name: fixture key}."""
    os.makedirs(folder, exist_ok=True)
    for name, key in names.items():
        source = fx[key][0]
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(source, bytes):
            write_cur(path, source, as_icon=key.endswith(".ico"))
        else:
            shutil.copyfile(source, path)


def dead_pid():
    """The id of a process that has ended."""
    dead = subprocess.Popen(["true"])
    dead.wait()
    return dead.pid


def make_leftover(folder):
    """A build folder as a killed run leaves it: its mark, and part of a cursors/."""
    os.makedirs(os.path.join(folder, "cursors"))
    with open(os.path.join(folder, BUILD_MARK), "w") as f:
        f.write("anitool theme: a theme being built; removed when done\n")
    with open(os.path.join(folder, "cursors", "left_ptr"), "wb") as f:
        f.write(b"Xcur")


def expected_of(fx, key):
    ref = fx[key][1]
    return ref.images() if isinstance(ref, Reference) else ref


INF = r"""; A cursor scheme as Windows' control panel installs it
[Version]
signature="$CHICAGO$"

[DefaultInstall]
CopyFiles = Scheme.Cur
AddReg    = Scheme.Reg, Wreg

[DestinationDirs]
Scheme.Cur = 10,"%CUR_DIR%"

[Scheme.Reg]
HKCU,"Control Panel\Cursors\Schemes","%SCHEME_NAME%",,"%10%\%CUR_DIR%\%pointer%,%10%\%CUR_DIR%\%help%,%10%\%CUR_DIR%\%work%,%10%\%CUR_DIR%\%busy%,,%10%\%CUR_DIR%\%text%,,,,,%10%\%CUR_DIR%\%dgn1%,,,,%10%\%CUR_DIR%\%link%"

[wreg]
HKCU,"Control Panel\Cursors",,0x00020000,"%SCHEME_NAME%"
hkcu,"Control Panel\Cursors",pin,0x00020000,"%10%\%CUR_DIR%\%pin%"

[Scheme.Cur]
%pointer%
%busy%

[Strings]
CUR_DIR     = "Cursors\Neon Dreams"
SCHEME_NAME = "Neon Dreams"
pointer     = "Arrow.CUR"     ; the folder holds arrow.cur
help        = "help.ani"
work        = "busy.ani"
busy        = "busy.ani"
text        = "text.ico"
dgn1        = "diagonal.ani"
link        = "link.cur"
pin         = "pin.ani"
"""


def check_inf_theme(c, tool, xcursor, out, fx):
    folder = os.path.join(out, "Neon")
    build_folder(folder, fx, {"arrow.cur": "arrow.cur", "help.ani": "busy", "busy.ani": "busy",
                              "text.ico": "text.ico", "diagonal.ani": "busy",
                              "link.cur": "link.cur", "pin.ani": "busy", "extra.ani": "busy"})
    variants = [("8-bit", INF.replace("\n", "\r\n").encode("cp1252")),
                # UTF-16 with its mark, as Windows' editors save it; sections and keys in
                # other cases.
                ("UTF-16", b"\xff\xfe" + INF.replace("[Strings]", "[STRINGS]")
                 .replace("[Scheme.Reg]", "[scheme.reg]").replace("\n", "\r\n")
                 .encode("utf-16-le"))]
    for label, inf in variants:
        with open(os.path.join(folder, "neon.inf"), "wb") as f:
            f.write(inf)
        theme = os.path.join(out, "theme-" + label)
        run = tool.run("theme", folder, "-o", theme)
        what = "theme from an %s .inf" % label
        if not c.exited(run, 0, what):
            continue
        c.expect("skipped extra.ani: no role" in run.err, what + ": the unnamed file is listed",
                 run)
        c.expect(theme_name(theme) == (True, "Neon Dreams"), what + ": index.theme's name",
                 theme_name(theme))
        for role, key in [("Arrow", "arrow.cur"), ("Help", "busy"), ("AppStarting", "busy"),
                          ("Wait", "busy"), ("IBeam", "text.ico"), ("SizeNWSE", "busy"),
                          ("Hand", "link.cur"), ("Pin", "busy")]:
            check_role(c, xcursor, theme, role, expected_of(fx, key), "%s: %s" % (what, role))
        check_links(c, xcursor, theme, what)
        # Roles the scheme leaves empty get no file.
        c.expect(not os.path.exists(os.path.join(theme, "cursors", "crosshair")),
                 what + ": no crosshair for an empty entry")
        left = sorted(os.listdir(theme))
        c.expect(left == ["cursors", "index.theme"], what + ": nothing else in the theme", left)


def check_file_names(c, tool, xcursor, out, fx):
    folder = os.path.join(out, "names")
    build_folder(folder, fx, {"Normal Select.cur": "arrow.cur", "aero_busy.ani": "busy",
                              "working.ani": "busy", "Text.ICO": "text.ico", "dgn1.ani": "busy",
                              "wait.ani": "busy", "random.ani": "busy"})
    with open(os.path.join(folder, "readme.txt"), "w") as f:
        f.write("not a cursor\n")
    theme = os.path.join(out, "theme-names")
    run = tool.run("theme", folder, "-o", theme, "--name", "By\nNames")
    if not c.exited(run, 0, "theme by file names"):
        return
    for role, key in [("Arrow", "arrow.cur"), ("Wait", "busy"), ("AppStarting", "busy"),
                      ("IBeam", "text.ico"), ("SizeNWSE", "busy")]:
        check_role(c, xcursor, theme, role, expected_of(fx, key), "by names: " + role)
    check_links(c, xcursor, theme, "by names")
    c.expect("skipped random.ani: no role" in run.err, "an unmatched file is listed", run)
    c.expect("skipped wait.ani" in run.err, "a second file for a taken role is listed", run)
    c.expect("readme.txt" not in run.err, "files that are no cursors are passed over quietly", run)
    c.expect(theme_name(theme) == (True, "By Names"),
             "--name, on one line of index.theme", theme_name(theme))


def check_bad_entries(c, tool, out, fx):
    """Entries that climb out of the folder, name a missing file or a file that does not load:
    left out with a warning, the rest of the theme made, exit status 1."""
    root = os.path.join(out, "bad")
    folder = os.path.join(root, "win")
    build_folder(folder, fx, {"arrow.cur": "arrow.cur", "busy.ani": "busy"})
    build_folder(root, fx, {"secret.ani": "busy"})
    with open(os.path.join(folder, "broken.cur"), "wb") as f:
        f.write(b"\0\0\2\0\1\0" + b"\xff" * 40)
    with open(os.path.join(folder, "huge.cur"), "wb") as f:
        f.write(b"\0\0\2\0\1\0")
        f.truncate(17 << 20)
    with open(os.path.join(folder, "scheme.inf"), "w") as f:
        f.write('[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","Bad",,'
                '"arrow.cur,..\\secret.ani,broken.cur,huge.cur,,C:\\Windows\\Cursors\\busy.ani,'
                ',missing.ani"\n')
    theme = os.path.join(out, "theme-bad")
    run = tool.run("theme", folder, "-o", theme)
    c.exited(run, 1, "a scheme with bad entries")
    for needle in ["climbs out of its folder", "broken.cur", "huge.cur", "missing.ani"]:
        c.expect(needle in run.err, "bad entries: the warning names " + needle, run)
    cursors = os.path.join(theme, "cursors")
    made = sorted(n for n in os.listdir(cursors) if not os.path.islink(os.path.join(cursors, n))) \
        if os.path.isdir(cursors) else None
    c.expect(made == ["left_ptr", "text"], "bad entries: the good ones are made", made)

    # Nothing that loads: no theme folder at all.
    theme = os.path.join(out, "theme-none")
    with open(os.path.join(folder, "scheme.inf"), "w") as f:
        f.write('[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","Bad",,"broken.cur"\n')
    run = tool.run("theme", folder, "-o", theme)
    c.exited(run, 1, "a scheme of which nothing loads")
    c.expect(not os.path.exists(theme), "nothing loads: no theme folder is left")


def check_theme_folder(c, tool, out, fx):
    """An existing theme is refused, replaced with --force (its cursors/ and index.theme only);
    a dead run's build folder is cleared; the theme may not lie in the Windows folder."""
    folder = os.path.join(out, "keep")
    build_folder(folder, fx, {"arrow.cur": "arrow.cur"})
    theme = os.path.join(out, "theme-keep")
    c.exited(tool.run("theme", folder, "-o", theme), 0, "first theme")
    notes = os.path.join(theme, "notes.txt")
    with open(notes, "w") as f:
        f.write("mine\n")
    before = file_bytes(os.path.join(theme, "cursors", "left_ptr"))

    build_folder(folder, fx, {"busy.ani": "busy"})
    os.remove(os.path.join(folder, "arrow.cur"))
    run = tool.run("theme", folder, "-o", theme)
    c.exited(run, 1, "an existing theme without --force")
    c.expect("--force" in run.err, "the refusal says how to replace it", run)
    c.expect(file_bytes(os.path.join(theme, "cursors", "left_ptr")) == before,
             "a refused run leaves the theme as it was")

    # A build folder of a process that has ended, as a kill leaves it.
    dead = dead_pid()
    make_leftover(os.path.join(theme, ".building-%d" % dead))
    run = tool.run("theme", folder, "-o", theme, "--force")
    c.exited(run, 0, "--force")
    names = sorted(os.listdir(os.path.join(theme, "cursors")))
    c.expect("wait" in names and "left_ptr" not in names,
             "--force: cursors/ is the new theme's only", names)
    c.expect(sorted(os.listdir(theme)) == ["cursors", "index.theme", "notes.txt"],
             "--force keeps other files and clears the dead run's folder", os.listdir(theme))

    # A theme whose index.theme cannot be replaced (a folder stands there): the new cursors/
    # goes again and the theme stays as it was.
    blocked = os.path.join(out, "theme-blocked")
    c.exited(tool.run("theme", folder, "-o", blocked), 0, "a theme to block")
    os.remove(os.path.join(blocked, "index.theme"))
    os.makedirs(os.path.join(blocked, "index.theme", "x"))
    before = sorted(os.listdir(os.path.join(blocked, "cursors")))
    build_folder(folder, fx, {"arrow.cur": "arrow.cur"})
    run = tool.run("theme", folder, "-o", blocked, "--force")
    c.exited(run, 1, "--force onto a theme whose index.theme is a folder")
    c.expect(sorted(os.listdir(os.path.join(blocked, "cursors"))) == before and
             sorted(os.listdir(blocked)) == ["cursors", "index.theme"],
             "a run that fails at the end leaves the theme as it was", os.listdir(blocked))
    os.remove(os.path.join(folder, "arrow.cur"))

    # A folder holding only a dead run's build folder is no theme: made without --force.
    fresh = os.path.join(out, "theme-fresh")
    make_leftover(os.path.join(fresh, ".building-%d" % dead))
    c.exited(tool.run("theme", folder, "-o", fresh), 0, "a folder with a dead run's build only")

    for target, what in [(folder, "the Windows folder itself"),
                         (os.path.join(folder, "x"), "a folder inside the Windows folder")]:
        run = tool.run("theme", folder, "-o", target, "--force")
        c.exited(run, 1, "theme into " + what)
    c.expect(sorted(os.listdir(folder)) == ["busy.ani"], "the Windows folder is untouched",
             os.listdir(folder))


# --- hostile folders --------------------------------------------------------------------------

def tree_state(root):
    """Everything under ROOT as it stands, read without following links or opening anything
    but regular files: {relative path: (kind, target or bytes)}; None when ROOT is absent."""
    root = os.fsencode(root)
    if not os.path.lexists(root):
        return None
    state = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                entry = ("link", os.readlink(path))
            elif stat.S_ISREG(mode):
                entry = ("file", file_bytes(path))
            else:
                entry = ("other", stat.S_IFMT(mode))
            state[os.path.relpath(path, root)] = entry
    return state


def run_raw(tool, *args, timeout=30):
    """anitool with its output as bytes (names need not be UTF-8); (code, out, err), code None
    when it hangs."""
    try:
        proc = subprocess.run([tool.path] + [os.fsencode(str(a)) if not isinstance(a, bytes)
                                             else a for a in args],
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"", b"(timed out)"
    return proc.returncode, proc.stdout, proc.stderr


def hostile_cases(fx):
    """(what, build(case), --force, exit status, needles in stderr (bytes), needles in stdout,
    the theme's main files afterwards or None when the theme must stay as it was).
    build(case) fills case.win (the Windows folder), may fill case.outside and make case.theme,
    and returns nothing. Each comment says what the old command did."""

    def cursors(case, names):
        build_folder(case.win, fx, names)

    def link(case, name, target):
        os.symlink(target, os.path.join(case.win, name))

    def outside_cursor(case):
        build_folder(case.outside, fx, {"secret.cur": "arrow.cur"})
        return os.path.join(case.outside, "secret.cur")

    def link_out(case):
        cursors(case, {"busy.ani": "busy"})
        link(case, "arrow.cur", os.path.relpath(outside_cursor(case), case.win))

    def system_links(case):
        cursors(case, {"busy.ani": "busy"})
        link(case, "pointer.cur", "/etc/passwd")
        link(case, "neon.inf", "/proc/self/status")

    def scheme_link_out(case):
        cursors(case, {"busy.ani": "busy"})
        link(case, "arrow.cur", outside_cursor(case))
        with open(os.path.join(case.win, "s.inf"), "w") as f:
            f.write('[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","S",,'
                    '"arrow.cur,,,busy.ani"\n')

    def links_inside(case):
        cursors(case, {"real.cur": "arrow.cur", "sub/arrow.cur": "arrow.cur"})
        link(case, "link.cur", "real.cur")  # Hand
        link(case, "arrow.cur", "../win/real.cur")  # resolves into the folder itself
        link(case, "busy.cur", "sub/arrow.cur")  # a file of a subfolder is not the folder's

    def special_entries(case):
        cursors(case, {"arrow.cur": "arrow.cur"})
        os.mkfifo(os.path.join(case.win, "busy.ani"))
        os.makedirs(case.outside)
        os.mkfifo(os.path.join(case.outside, "fifo"))
        link(case, "wait.ani", os.path.join(case.outside, "fifo"))
        link(case, "help.ani", "missing.ani")
        with open(os.path.join(case.win, "s.inf"), "w") as f:
            f.write('[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","S",,'
                    '"arrow.cur,help.ani,,busy.ani"\n')

    def control_names(case):
        cursors(case, {"arrow\n.cur": "arrow.cur", "\x1b[2Jx.ani": "busy"})
        with open(os.path.join(os.fsencode(case.win), b"\xff\xfe\x1b]0;t\x07.ani"), "wb") as f:
            f.write(b"RIFF")

    def control_inf(case):
        cursors(case, {"arrow.cur": "arrow.cur"})
        with open(os.path.join(case.win, "s.inf"), "wb") as f:
            f.write(b'[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","S\x1b[31m",,'
                    b'"arrow.cur,\x1b]0;owned\x07.ani,\xe2\x80\xaeina.ruc"\n')

    def user_build_folder(case):
        cursors(case, {"busy.ani": "busy"})
        build_folder(case.theme, fx, {"notes.txt": "busy"})
        mine = os.path.join(case.theme, ".building-%d" % dead_pid())
        os.makedirs(os.path.join(mine, "cursors"))
        with open(os.path.join(mine, "cursors", "mine.txt"), "w") as f:
            f.write("a user's folder\n")

    def big_inf(case):
        cursors(case, {"busy.ani": "busy"})
        with open(os.path.join(case.win, "big.inf"), "w") as f:
            f.write('[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","S",,"busy.ani"\n')
            f.write(";" * (1 << 20))

    def many_entries(case):
        cursors(case, {"busy.ani": "busy"})
        for k in range(10000):
            open(os.path.join(case.win, "f%05d.txt" % k), "w").close()

    passwd = os.path.isfile("/etc/passwd") and os.path.isdir("/proc/self")
    return [
        # Old: the cursor outside was converted into cursors/left_ptr, exit 0.
        ("a link out of the folder", link_out, False, 1,
         [b"skipped arrow.cur: a link out of "], [b"Wait: busy.ani"], ["wait"]),
        # Old: /etc/passwd was opened and read as a cursor (refused as one), /proc/self/status
        # read as an .inf.
        ("links to system files", system_links if passwd else None, False, 1,
         [b"skipped neon.inf: a link out of ", b"skipped pointer.cur: a link out of "],
         [], ["wait"]),
        # Old: the scheme's Arrow was the cursor outside.
        ("a scheme entry that links out", scheme_link_out, False, 1,
         [b"s.inf: Arrow: arrow.cur: a link out of "], [b"Wait: busy.ani (from s.inf)"],
         ["wait"]),
        # Links that stay in the folder are followed; one into a subfolder is not (old: it
        # was, and Wait was made of it).
        ("links inside the folder", links_inside, False, 1,
         [b"skipped busy.cur: a link out of "],
         [b"Arrow: arrow.cur (by its name)", b"Hand: link.cur (by its name)"],
         ["left_ptr", "pointer"]),
        # Old: the FIFO was "no file busy.ani" in the folder; the link to a FIFO and the
        # dangling link were passed over without a word.
        ("FIFOs and a dangling link", special_entries, False, 1,
         [b"s.inf: Wait: busy.ani: not a regular file, left out",
          b"s.inf: Help: help.ani: a link that leads nowhere, left out",
          b"skipped wait.ani: a link out of "], [b"Arrow: arrow.cur"], ["left_ptr"]),
        # Old: the names went to the terminal raw (ESC clearing the screen, a newline splitting
        # the line, bytes that are no UTF-8).
        ("control bytes in file names", control_names, False, 0,
         [b"skipped \\xff\\xfe\\x1b]0;t\\x07.ani: no role", b"skipped \\x1b[2Jx.ani: no role"],
         [b"Arrow: arrow\\n.cur (by its name)"], ["left_ptr"]),
        # Old: the .inf's entry went to the terminal raw, a right-to-left override too.
        ("control bytes in the .inf", control_inf, False, 1,
         [b"no file \\x1b]0;owned\\x07.ani in ", b"no file \\u202eina.ruc in "],
         [b'theme "S [31m"'], ["left_ptr"]),
        # Old: the user's .building-PID (a dead process id) was deleted, then the run refused.
        ("a user's folder named like a build folder", user_build_folder, False, 1,
         [b"exists; --force replaces"], [], None),
        # Old: deleted with --force; now only a folder with the tool's mark goes.
        ("--force and a user's folder named like a build folder", user_build_folder, True, 0,
         [], [b"Wait: busy.ani"], ["wait"]),
        # Old: "cannot be read as an .inf file, ignored", exit 0.
        ("an .inf over 1 MiB", big_inf, False, 1,
         [b"big.inf: larger than the 1 MiB an .inf file may be; ignored"],
         [b"Wait: busy.ani (by its name)"], ["wait"]),
        # Old: every name was listed and held, however many.
        ("a folder of more than 10000 entries", many_entries, False, 1,
         [b"holds more than 10000 entries"], [], None),
    ]


class HostileCase:
    def __init__(self, root):
        self.win = os.path.join(root, "win")
        self.outside = os.path.join(root, "outside")
        self.theme = os.path.join(root, "theme")


def check_hostile_folders(c, tool, out, fx):
    """Windows folders built to mislead the command: it reads only the folder's own regular
    files, prints what they name escaped, and removes nothing it did not make."""
    for k, (what, build, force, code, err_needles, out_needles, made) in \
            enumerate(hostile_cases(fx)):
        if build is None:
            print("skipped: %s (no /etc/passwd or /proc)" % what)
            continue
        case = HostileCase(os.path.join(out, "hostile-%d" % k))
        build(case)
        win_before = tree_state(case.win)
        theme_before = tree_state(case.theme)
        outside_before = tree_state(case.outside)
        args = ["theme", case.win, "-o", case.theme] + (["--force"] if force else [])
        got, stdout, stderr = run_raw(tool, *args)
        detail = (got, stdout, stderr)
        c.expect(got == code, "%s: exit status %s, expected %d" % (what, got, code), detail)
        for needle in err_needles:
            c.expect(needle in stderr, "%s: stderr says %r" % (what, needle), detail)
        for needle in out_needles:
            c.expect(needle in stdout, "%s: stdout says %r" % (what, needle), detail)
        c.expect(b"\x1b" not in stdout + stderr and b"\x07" not in stdout + stderr,
                 "%s: no control byte reaches the terminal" % what, detail)
        c.expect(len(stdout.splitlines()) == (len(made) + 1 if made else 0),
                 "%s: one stdout line per cursor and the last" % what, detail)
        c.expect(tree_state(case.win) == win_before, "%s: the Windows folder is unchanged" % what)
        c.expect(tree_state(case.outside) == outside_before, "%s: nothing outside changes" % what)
        if made is None:
            c.expect(tree_state(case.theme) == theme_before,
                     "%s: the theme folder is as it was, byte for byte" % what)
            continue
        cursors = os.path.join(case.theme, "cursors")
        files = sorted(n for n in os.listdir(cursors)
                       if not os.path.islink(os.path.join(cursors, n))) \
            if os.path.isdir(cursors) else None
        c.expect(files == sorted(made), "%s: the theme's cursors" % what, files)
        if theme_before is not None:
            kept = {p: e for p, e in theme_before.items()
                    if not p.startswith((b"cursors", b"index.theme"))}
            now = tree_state(case.theme)
            c.expect(all(now.get(p) == e for p, e in kept.items()),
                     "%s: the theme folder's other files stay" % what, sorted(kept))


def check_racing_runs(c, tool, out, fx):
    """Two runs making the same theme folder at once: one makes it, the other refuses plainly
    (old: about one race in three printed "cannot make THEME: Success")."""
    first = os.path.join(out, "race-a")
    second = os.path.join(out, "race-b")
    build_folder(first, fx, {"busy.ani": "busy", "arrow.cur": "arrow.cur"})
    build_folder(second, fx, {"link.cur": "link.cur"})
    for k in range(20):
        theme = os.path.join(out, "race-theme-%d" % k)
        runs = [subprocess.Popen([tool.path, "theme", folder, "-o", theme, "--name", name],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for folder, name in [(first, "A"), (second, "B")]]
        results = [(run.wait(timeout=60), run.stdout.read(), run.stderr.read()) for run in runs]
        for run in runs:
            run.stdout.close()
            run.stderr.close()
        codes = sorted(code for code, _, _ in results)
        if not c.expect(codes in ([0, 0], [0, 1]), "race %d: one run at least makes it" % k,
                        results):
            continue
        for code, _, err in results:
            c.expect(code == 0 or b"is being built by another run" in err or
                     b"exists; --force" in err, "race %d: the loser says why" % k, results)
        # The theme is one run's whole: the other's cursors never mix into it.
        name = theme_name(theme)[1]
        files = sorted(n for n in os.listdir(os.path.join(theme, "cursors"))
                       if not os.path.islink(os.path.join(theme, "cursors", n)))
        want = {"A": ["left_ptr", "wait"], "B": ["pointer"]}.get(name)
        c.expect(files == want and sorted(os.listdir(theme)) == ["cursors", "index.theme"],
                 "race %d: the theme is one run's" % k, (name, files, os.listdir(theme)))


def check_corpus_theme(c, tool, xcursor, out, corpus):
    """A theme of real cursors, grouped with an .inf as a download of them would be."""
    if not corpus or not os.path.isdir(corpus):
        print("no corpus: the corpus theme is skipped")
        return
    picks = [("Arrow", "1neru1__normal.ani"), ("Help", "anoriqq__help.ani"),
             ("AppStarting", "anoriqq__work.ani"), ("Wait", "anoriqq__busy.ani"),
             ("SizeNWSE", "anoriqq__dgn1.ani"), ("Hand", "anoriqq__link.ani"),
             ("IBeam", "lkyuca__lbeam.ani")]
    picks = [(role, name) for role, name in picks if os.path.isfile(os.path.join(corpus, name))]
    if not picks:
        print("corpus files missing: the corpus theme is skipped")
        return
    folder = os.path.join(out, "corpus")
    os.makedirs(folder)
    order = ["Arrow", "Help", "AppStarting", "Wait", "Crosshair", "IBeam", "NWPen", "No",
             "SizeNS", "SizeWE", "SizeNWSE", "SizeNESW", "SizeAll", "UpArrow", "Hand"]
    by_role = dict(picks)
    for name in by_role.values():
        shutil.copyfile(os.path.join(corpus, name), os.path.join(folder, name.upper()))
    # .cur files cut from corpus frames: a resource of three images (32, 48 and a PNG of 64
    # pixels), and one of a 256-pixel PNG.
    cuts = [("Crosshair", "makipom__tap.ani", "cross.cur"), ("NWPen", "montag178__hand.ani",
                                                             "pen.cur")]
    cuts = [cut for cut in cuts if os.path.isfile(os.path.join(corpus, cut[1]))]
    for role, name, cur in cuts:
        write_cur(os.path.join(folder, cur), icon_resources(os.path.join(corpus, name))[0])
        by_role[role] = cur
    entries = ",".join("%%10%%\\Cursors\\Real\\%s" % by_role[r] if r in by_role else ""
                       for r in order)
    with open(os.path.join(folder, "install.inf"), "w") as f:
        f.write('[Scheme.Reg]\nHKCU,"Control Panel\\Cursors\\Schemes","Real",,"%s"\n' % entries)
    theme = os.path.join(out, "theme-corpus")
    run = tool.run("theme", folder, "-o", theme)
    c.exited(run, 0, "the corpus theme")
    for role, name in picks:
        main = X_NAMES[role][0]
        path = os.path.join(theme, "cursors", main)
        reference = Reference(tool, os.path.join(corpus, name), out)
        check_cursor(c, xcursor, path, reference.images(), "corpus %s (%s)" % (main, name))
    for role, name, cur in cuts:
        main = X_NAMES[role][0]
        reference = Reference(tool, os.path.join(corpus, name), out)
        # The first image's size, then each further size ascending, each image as a .cur of it
        # alone gives it.
        images = resource_images(icon_resources(os.path.join(corpus, name))[0])
        further = []
        for k, image in enumerate(images[1:], 1):
            alone = os.path.join(out, "%s-image%d" % (cur, k))
            write_cur(alone + ".cur", join_resource([image]))
            tool.run("to-xcursor", alone + ".cur", "-o", alone + ".xcursor")
            got = xcursor.images(alone + ".xcursor") or []
            further += [(im["width"], im["height"], im["xhot"], im["yhot"], None, im["pixels"])
                        for im in got]
        expected = reference.still(0) + sorted(
            (im for im in further if max(im[:2]) != max(reference.still(0)[0][:2])),
            key=lambda im: max(im[:2]))
        check_cursor(c, xcursor, os.path.join(theme, "cursors", main), expected,
                     "corpus %s (%s, page 1 as %s)" % (main, name, cur))
    check_links(c, xcursor, theme, "the corpus theme")


def main():
    tool = need_tool(sys.argv)
    dump = os.environ.get("ANI_XCURSOR_DUMP", "")
    if not os.access(dump, os.X_OK):
        print("libXcursor's loader is not built (ANI_XCURSOR_DUMP)")
        return SKIP
    c = Checker()
    out = scratch_dir("ani-theme-")
    xcursor = XcursorReader(out)
    fx = make_fixtures(tool, out)
    if fx is None:
        print("anitool demo-frames failed")
        return 1
    check_inf_theme(c, tool, xcursor, out, fx)
    check_file_names(c, tool, xcursor, out, fx)
    check_bad_entries(c, tool, out, fx)
    check_theme_folder(c, tool, out, fx)
    check_hostile_folders(c, tool, out, fx)
    check_racing_runs(c, tool, out, fx)
    check_corpus_theme(c, tool, xcursor, out, sys.argv[2] if len(sys.argv) > 2 else "")
    return c.report("tool_theme")


if __name__ == "__main__":
    sys.exit(main())
