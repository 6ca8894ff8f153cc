#!/usr/bin/env python3
"""Settings files end to end on the simulated K470, the window driven by K470_UI_SCRIPT under Xvfb.
Run 1: preview, advanced mode, three frames in batch mode, the frames saved to a .QPR with the save
button's step, exit (the window writes MainSettings.dat, SimpleSettings.dat and Param.dat).
Run 2: the window restores itself from those files; a preview and Scan give the three frames.
Run 3: without Param.dat the window opens with one frame; the .QPR loaded with the load button's
step and Scan give the three frames again. Each image is checked against its frame's scan rectangle
at 50 dpi. In runs 2 and 3 the batch dialog is open beside the window with a job per frame (sampled
on a screenshot).
Film: a negative strip in the holder, film mode with automatic crop, a film preview and the first
cell turned right, exit: FilmSettings.dat (its cells' records) and FilmImage0.tif are written, Param.dat
is not. The next start puts the cells back from those files, so Scan alone delivers the first cell's
frame, turned as the cell was left (standing: higher than wide).

    check_settings_scan.py K470SCAN BUILDROOT SCREENSHOTS
"""
import json
import os
import struct
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from sanitizer_env import sanitizer_env

SCAN, BUILDROOT, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
SCREEN = (1024, 768)
# The window is centred on the screen and the batch column stands left of it; its job list is at
# (6, 32), 188 x 380, in the column.
MAIN = ((SCREEN[0] - 600) // 2, (SCREEN[1] - 476) // 2)
LIST = (MAIN[0] - 200 + 6, MAIN[1] + 32)
SLOT_BLUE = (123, 172, 238)
AREA = (266, 364)  # the preview area for A4 (8.5 x 11.69 in)
FRAMES = [(20, 30, 120, 150), (140, 200, 250, 340), (30, 200, 100, 300)]
QPR_BYTES = 48 + 4404 * len(FRAMES)
failures = []


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))
    return cond


def run(case, root, steps, out, film=None):
    env = dict(os.environ, **sanitizer_env(SCAN),
               K470_ROOT=root, K470_TWAIN_DIR=os.path.join(root, "windows", "twain_32"),
               K470_DEVICE="sim", K470_CLOCK="virtual", K470_UI_SCRIPT=",".join(["wait"] * 3 + steps))
    if film:
        env["K470_SIM_FILM"] = film
    record = out + ".json"
    r = subprocess.run([SCAN, "--ui", "show", "--timeout", "60", "--poll", "--transfer", "native", "--out", out,
                        "--json", record], env=env, capture_output=True, text=True, timeout=120)
    check(case, r.returncode == 0, "k470-scan failed (%d): %s" % (r.returncode, r.stderr[-1500:]))
    if not os.path.exists(record):
        return []
    return [e for e in json.load(open(record))["events"] if e.get("type") == "imageinfo"]


def check_batch_dialog(case, shot):
    """The list's background beside the thumbnails, and thumbnails down the list's picture column."""
    if not check(case, os.path.exists(shot), "no screenshot"):
        return
    img = Image.open(shot).convert("RGB")
    check(case, img.getpixel((LIST[0] + 160, LIST[1] + 60)) == SLOT_BLUE,
          "no job list at %s: %s" % (LIST, img.getpixel((LIST[0] + 160, LIST[1] + 60))))
    drawn = sum(1 for y in range(380) if img.getpixel((LIST[0] + 50, LIST[1] + y)) != SLOT_BLUE)
    check(case, drawn > 150, "only %d of 380 pixels of the thumbnail column are thumbnails" % drawn)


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
with open(os.path.join(root, ".k470-root"), "w") as marker:
    marker.write("K470 test root\n")
model = os.path.join(root, "windows", "twain_32", "K470")
qpr = os.path.join(tmp, "three.QPR")

frames = ["frame:%d:%d:%d:%d" % FRAMES[0], "batch"] + ["frame:%d:%d:%d:%d" % f for f in FRAMES[1:]]
run("save", root, ["preview", "advanced"] + frames + ["save:" + qpr, "exit"], os.path.join(tmp, "a.bmp"))
check("save", os.path.exists(qpr) and os.path.getsize(qpr) == QPR_BYTES, "no .QPR of %d bytes" % QPR_BYTES)
for name, size in (("MainSettings.dat", 40), ("SimpleSettings.dat", 24), ("Param.dat", QPR_BYTES - 20)):
    path = os.path.join(model, name)
    check("save", os.path.exists(path) and os.path.getsize(path) == size, "%s is not %d bytes" % (name, size))
check("save", not os.path.exists(os.path.join(model, "FilmSettings.dat")), "FilmSettings.dat beside Param.dat")

os.makedirs(SHOTS, exist_ok=True)
shot = os.path.join(SHOTS, "settings-restore-batch.png")
check_frames("restore", run("restore", root, ["preview", "shot:" + shot, "scan"], os.path.join(tmp, "b.bmp")))
check_batch_dialog("restore", shot)

os.remove(os.path.join(model, "Param.dat"))
shot = os.path.join(SHOTS, "settings-load-batch.png")
check_frames("load", run("load", root, ["preview", "load:" + qpr, "shot:" + shot, "scan"],
                         os.path.join(tmp, "c.bmp")))
check_batch_dialog("load", shot)

# Film cells through FilmSettings.dat.
for name in ("MainSettings.dat", "SimpleSettings.dat", "Preview.bmp", "Param.dat", "FilmSettings.dat"):
    if os.path.exists(os.path.join(model, name)):
        os.remove(os.path.join(model, name))
run("film-save", root, ["advanced", "source:neg", "autocrop:1", "filmpreview", "rotate:right", "exit"],
    os.path.join(tmp, "d.bmp"), film="neg")
film_file = os.path.join(model, "FilmSettings.dat")
if check("film-save", os.path.exists(film_file), "no FilmSettings.dat"):
    data = open(film_file, "rb").read()
    host, cells, current = struct.unpack_from("<iii", data)
    check("film-save", cells >= 1 and len(data) == 12 + 4456 * cells and current == 0,
          "FilmSettings.dat: %d bytes, %d cells, current %d" % (len(data), cells, current))
    # The first cell's orientation words (after 4 crop floats and the scan rectangle): a quarter
    # turn right of the film's three.
    flip, mirror, turns = struct.unpack_from("<iii", data, 12 + 16 + 16)
    check("film-save", turns == 0, "cell 0 keeps %d quarter turns" % turns)
check("film-save", os.path.exists(os.path.join(model, "FilmImage0.tif")), "no FilmImage0.tif")
check("film-save", not os.path.exists(os.path.join(model, "Param.dat")), "Param.dat beside FilmSettings.dat")
infos = run("film-restore", root, ["scan"], os.path.join(tmp, "e.bmp"), film="neg")
if check("film-restore", len(infos) == 1, "%d images, not 1" % len(infos)):
    check("film-restore", infos[0]["width"] < infos[0]["length"],
          "the frame is %d x %d: not turned as its cell" % (infos[0]["width"], infos[0]["length"]))

shutil.rmtree(tmp, ignore_errors=True)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
