#!/usr/bin/python3
"""The tool's window on a small screen at a large desktop scale, under Xvfb.

A laptop screen of 1366 x 768 at 175 % (a font DPI of 168, or Qt's own
scale factor of 1.75) would scale the 920 x 600 window to 1610 x 1050: wider
than the screen, with Close off it. The window must open whole on the
screen, its title and Close included; at 100 % it keeps its size and opens
centred.

Exit 0 when every case holds, 1 when not, 77 (skipped) when Xvfb or xwininfo
is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from xvfb_server import start_xvfb, stop

SKIP = 77
SCREEN = (1366, 768)
# A generous bound that only proves "no hang".
APPEAR_S = 30

CASES = [
    # (name, environment, the size expected, centred, or None: any that fits).
    # A desktop reports its DPI (Xft.dpi); Xvfb's own comes from a size in
    # whole millimetres, 96.1 here, which would scale the window by 1.001.
    ("font DPI 168", {"QT_FONT_DPI": "168"}, None),
    ("scale factor 1.75", {"QT_SCALE_FACTOR": "1.75", "QT_FONT_DPI": "96"}, None),
    ("100 %", {"QT_FONT_DPI": "96"}, (920, 600)),
]


def geometry(env):
    """(x, y, width, height) of the tool's window, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                          text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "Vantrel": \("Vantrel_Tool"', line)
        if match:
            info = subprocess.run(["xwininfo", "-id", match.group(1)], env=env,
                                  capture_output=True, text=True).stdout
            if "IsViewable" not in info:
                return None
            values = [int(re.search(label + r":\s+(-?\d+)", info).group(1)) for label in
                      ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            return tuple(values)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    for program in ("Xvfb", "xwininfo"):
        if not shutil.which(program):
            print("skipped: %s is missing" % program)
            return SKIP

    try:
        xvfb, display = start_xvfb("-nolisten", "tcp", "-noreset",
                                   "-screen", "0", "%dx%dx24" % SCREEN, "-dpi", "96")
    except RuntimeError as error:
        print("FAIL: %s" % error)
        return 1
    work = tempfile.mkdtemp(prefix="window-on-screen-")
    os.chmod(work, 0o700)
    problems = []
    try:
        base = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=work)
        for name in ("QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_FONT_DPI", "WAYLAND_DISPLAY",
                     "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR"):
            base.pop(name, None)
        with open(os.path.join(work, "languageConfig.ini"), "w", encoding="ascii") as f:
            f.write("[General]\nlanguage=English\n")
        for label, settings, size in CASES:
            env = dict(base, **settings)
            # What the tool says goes with a failure: a start that ends at once
            # says why only there.
            said = tempfile.TemporaryFile()
            tool = subprocess.Popen([args.tool], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                    stderr=said, start_new_session=True)
            try:
                found = None
                deadline = time.time() + APPEAR_S
                while found is None and time.time() < deadline and tool.poll() is None:
                    time.sleep(0.1)
                    found = geometry(env)
                if found is None:
                    said.seek(0)
                    tail = said.read().decode(errors="replace").strip().splitlines()[-5:]
                    problems.append("%s: no window (the tool %s)%s" % (
                        label, "is running" if tool.poll() is None
                        else "ended with %d" % tool.returncode,
                        "".join("\n    " + line for line in tail)))
                    continue
                x, y, width, height = found
                print("%s: %d x %d at %d,%d on %d x %d" %
                      ((label, width, height, x, y) + SCREEN))
                if x < 0 or y < 0 or x + width > SCREEN[0] or y + height > SCREEN[1]:
                    problems.append("%s: the window (%d x %d at %d,%d) is not whole on the "
                                    "screen: its title or Close is off it" %
                                    (label, width, height, x, y))
                if size is not None:
                    if (width, height) != size:
                        problems.append("%s: %d x %d, not %d x %d" %
                                        ((label, width, height) + size))
                    centre = ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)
                    if (x, y) != centre:
                        problems.append("%s: at %d,%d, not centred at %d,%d" %
                                        ((label, x, y) + centre))
                elif width < 920:
                    # Shrunk to fit, never below its size at 100 %.
                    problems.append("%s: %d x %d, smaller than at 100 %%" % (label, width, height))
            finally:
                stop(tool)
    finally:
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
