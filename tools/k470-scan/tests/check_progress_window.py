#!/usr/bin/env python3
"""The scan's progress window for a host without Qt of its own that hides the source's window: k470-scan
with --ui hide on the simulated K470, in a fresh copy of the built root. With a screen (Xvfb, 1024x768,
no window manager, black root) the 400 x 160 progress window shows in the middle of the screen while
the scan runs (the screen is grabbed until it does) and the image arrives; with no screen at all none
is made and the image arrives all the same.

    check_progress_window.py K470SCAN BUILDROOT OUTDIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from sanitizer_env import sanitizer_env

SCAN, BUILDROOT, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
SCREEN = (1024, 768)
SIZE = (400, 160)
failures = []


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))
    return cond


def shows_progress(shot):
    """The progress window's face at the middle of the screen, where the black root is otherwise."""
    img = Image.open(shot).convert("RGB")
    left, top = SCREEN[0] // 2 - SIZE[0] // 2, SCREEN[1] // 2 - SIZE[1] // 2
    corners = [(left + 3, top + 3), (left + SIZE[0] - 4, top + 3), (left + 3, top + SIZE[1] - 4)]
    return all(sum(img.getpixel(p)) > 450 for p in corners) and sum(img.getpixel((left - 4, top - 4))) < 30


def run(case, with_screen):
    tmp = tempfile.mkdtemp()
    root = os.path.join(tmp, "root")
    shutil.copytree(BUILDROOT, root, symlinks=True)
    with open(os.path.join(root, ".k470-root"), "w") as marker:
        marker.write("K470 test root\n")
    out = os.path.join(tmp, "page.bmp")
    env = dict(os.environ, **sanitizer_env(SCAN), K470_ROOT=root,
               K470_TWAIN_DIR=os.path.join(root, "windows", "twain_32"), K470_DEVICE="sim", K470_CLOCK="virtual")
    if not with_screen:
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
    scan = subprocess.Popen([SCAN, "--ui", "hide", "--timeout", "120", "--dpi", "300", "--out", out], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seen = False
    shot = os.path.join(OUT, "progress-hidden-ui.png")
    while with_screen and not seen and scan.poll() is None:
        grab = subprocess.run(["import", "-window", "root", shot], capture_output=True)
        seen = grab.returncode == 0 and shows_progress(shot)
        time.sleep(0.02)
    _, err = scan.communicate(timeout=180)
    check(case, scan.returncode == 0, "k470-scan failed (%d): %s" % (scan.returncode, err[-1500:]))
    if with_screen:
        check(case, seen, "no progress window on the screen during the scan")
    check(case, os.path.exists(out) and os.path.getsize(out) > 1000000, "no page")
    shutil.rmtree(tmp, ignore_errors=True)


os.makedirs(OUT, exist_ok=True)
run("screen", True)
run("no-screen", False)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
