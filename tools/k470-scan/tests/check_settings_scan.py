#!/usr/bin/env python3
"""Settings files end to end on the simulated K470, the window driven by K470_UI_SCRIPT under Xvfb.
Run 1: preview, advanced mode, three frames in batch mode, the frames saved to a .QPR with the save
button's step, exit (the window writes MainSettings.dat, SimpleSettings.dat and Param.dat).
Run 2: the window restores itself from those files; a preview and Scan give the three frames.
Run 3: without Param.dat the window opens with one frame; the .QPR loaded with the load button's
step and Scan give the three frames again. Each image is checked against its frame's scan rectangle
at 50 dpi.

    check_settings_scan.py K470SCAN BUILDROOT
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from sanitizer_env import sanitizer_env

SCAN, BUILDROOT = sys.argv[1], sys.argv[2]
AREA = (266, 364)  # the preview area for A4 (8.5 x 11.69 in)
FRAMES = [(20, 30, 120, 150), (140, 200, 250, 340), (30, 200, 100, 300)]
QPR_BYTES = 48 + 4404 * len(FRAMES)
failures = []


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))
    return cond


def run(case, root, steps, out):
    env = dict(os.environ, **sanitizer_env(SCAN),
               K470_ROOT=root, K470_TWAIN_DIR=os.path.join(root, "windows", "twain_32"),
               K470_DEVICE="sim", K470_CLOCK="virtual", K470_UI_SCRIPT=",".join(["wait"] * 3 + steps))
    record = out + ".json"
    r = subprocess.run([SCAN, "--ui", "show", "--timeout", "60", "--poll", "--transfer", "native", "--out", out,
                        "--json", record], env=env, capture_output=True, text=True, timeout=120)
    check(case, r.returncode == 0, "k470-scan failed (%d): %s" % (r.returncode, r.stderr[-1500:]))
    if not os.path.exists(record):
        return []
    return [e for e in json.load(open(record))["events"] if e.get("type") == "imageinfo"]


def check_frames(case, infos):
    if not check(case, len(infos) == len(FRAMES), "%d images, not %d" % (len(infos), len(FRAMES))):
        return
    for i, (info, (l, t, r, b)) in enumerate(zip(infos, FRAMES)):
        w = (r - l) * 8.5 * 50 / AREA[0]
        h = (b - t) * 11.69 * 50 / AREA[1]
        # Lines are a multiple of 4 pixels wide: the scanner drops up to 3 at the right.
        check(case, -4 <= info["width"] - w <= 1 and abs(info["length"] - h) <= 1,
              "image %d is %d x %d, its frame %.1f x %.1f" % (i, info["width"], info["length"], w, h))


tmp = tempfile.mkdtemp()
root = os.path.join(tmp, "root")
shutil.copytree(BUILDROOT, root, symlinks=True)
model = os.path.join(root, "windows", "twain_32", "K470")
for name in ("MainSettings.dat", "SimpleSettings.dat", "Preview.bmp", "Param.dat", "FilmSettings.dat"):
    if os.path.exists(os.path.join(model, name)):
        os.remove(os.path.join(model, name))
qpr = os.path.join(tmp, "three.QPR")

frames = ["frame:%d:%d:%d:%d" % FRAMES[0], "batch"] + ["frame:%d:%d:%d:%d" % f for f in FRAMES[1:]]
run("save", root, ["preview", "advanced"] + frames + ["save:" + qpr, "exit"], os.path.join(tmp, "a.bmp"))
check("save", os.path.exists(qpr) and os.path.getsize(qpr) == QPR_BYTES, "no .QPR of %d bytes" % QPR_BYTES)
for name, size in (("MainSettings.dat", 40), ("SimpleSettings.dat", 24), ("Param.dat", QPR_BYTES - 20)):
    path = os.path.join(model, name)
    check("save", os.path.exists(path) and os.path.getsize(path) == size, "%s is not %d bytes" % (name, size))
check("save", not os.path.exists(os.path.join(model, "FilmSettings.dat")), "FilmSettings.dat beside Param.dat")

check_frames("restore", run("restore", root, ["preview", "scan"], os.path.join(tmp, "b.bmp")))

os.remove(os.path.join(model, "Param.dat"))
check_frames("load", run("load", root, ["preview", "load:" + qpr, "scan"], os.path.join(tmp, "c.bmp")))

shutil.rmtree(tmp, ignore_errors=True)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
