#!/usr/bin/env python3
"""The main window from preview to scan on the simulated K470, driven by K470_UI_SCRIPT: a preview,
advanced mode, frame 0 drawn, batch mode, frame 1 drawn, frame 1 set to grey, a screenshot, Scan.
Runs k470-scan with the window shown (Xvfb, 1024x768, no window manager) in a fresh copy of the
built root, for a host that polls with MSG_PROCESSEVENT and one that never sends an event, and by
the native, memory and file transfers. Checks: two images, frame 0 in 24-bit colour and frame 1 in
8-bit grey, each the size of its frame's scan rectangle at 50 dpi and holding the chart's pixels of
that rectangle (Preview.bmp, the unadjusted 50-dpi preview, is the reference); the screenshot shows
the preview in the window's preview area and both frame outlines; the memory transfer gives the
native pixels; the file transfer's images pass the same checks of kind, size and content. With
--no-screenshots (an offscreen platform) the screen is neither grabbed nor checked.

    check_preview_scan.py K470SCAN BUILDROOT OUTDIR [--no-screenshots]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageStat

from sanitizer_env import sanitizer_env

SCAN, BUILDROOT, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
SHOTS = "--no-screenshots" not in sys.argv
SCREEN = (1024, 768)
AREA = (30, 89, 296, 453)  # the preview area in window pixels, 266 x 364 for A4 (8.5 x 11.69 in)
FRAMES = [(20, 30, 120, 150), (140, 200, 250, 340)]
failures = []


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))
    return cond


def script(shot):
    steps = ["wait"] * 3 + ["preview", "advanced", "frame:%d:%d:%d:%d" % FRAMES[0], "batch",
                            "frame:%d:%d:%d:%d" % FRAMES[1], "colour:1"]
    if shot:
        steps.append("shot:" + shot)
    return ",".join(steps + ["scan"])


def scan_window(frame):
    """A frame's scan rectangle at 50 dpi in pixels, as the preview area maps to the page."""
    l, t, r, b = frame
    w, h = 8.5 * 50 / (AREA[2] - AREA[0]), 11.69 * 50 / (AREA[3] - AREA[1])
    return l * w, t * h, (r - l) * w, (b - t) * h


def run(case, mode, transfer):
    os.makedirs(OUT, exist_ok=True)
    shot = os.path.join(OUT, "preview-scan-" + case + ".png") if SHOTS else ""
    if shot and os.path.exists(shot):
        os.remove(shot)
    tmp = tempfile.mkdtemp()
    root = os.path.join(tmp, "root")
    shutil.copytree(BUILDROOT, root, symlinks=True)
    with open(os.path.join(root, ".k470-root"), "w") as marker:
        marker.write("K470 test root\n")
    model = os.path.join(root, "windows", "twain_32", "K470")
    record = os.path.join(tmp, "record.json")
    out = os.path.join(tmp, "f.bmp")
    env = dict(os.environ, **sanitizer_env(SCAN),
               K470_ROOT=root, K470_TWAIN_DIR=os.path.join(root, "windows", "twain_32"),
               K470_DEVICE="sim", K470_CLOCK="virtual", K470_UI_SCRIPT=script(shot))
    r = subprocess.run([SCAN, "--ui", "show", "--timeout", "60", mode, "--transfer", transfer, "--out", out,
                        "--json", record], env=env, capture_output=True, text=True, timeout=120)
    check(case, r.returncode == 0, "k470-scan failed (%d): %s" % (r.returncode, "\n".join(l for l in r.stderr.splitlines() if not l.startswith(" ") and "Sampl" not in l and "Decid" not in l and "Lamp" not in l)[-1500:]))
    infos = [e for e in json.load(open(record))["events"] if e.get("type") == "imageinfo"] \
        if os.path.exists(record) else []
    check(case, [(i["bitsPerPixel"], i["pixelType"]) for i in infos] == [(24, 2), (8, 1)],
          "image kinds %s" % infos)
    images = []
    for i, name in enumerate(("f.bmp", "f-2.bmp")):
        path = os.path.join(tmp, name)
        if not check(case, os.path.exists(path), "no image %d" % i):
            continue
        images.append(Image.open(path))
        images[-1].load()
    reference = os.path.join(model, "Preview.bmp")
    if check(case, os.path.exists(reference), "no Preview.bmp") and len(images) == 2:
        page = Image.open(reference).convert("RGB")
        for i, (img, frame) in enumerate(zip(images, FRAMES)):
            x, y, w, h = scan_window(frame)
            # Grey lines are a multiple of 4 pixels wide: the scanner drops up to 3 at the right.
            slack = 4 if i == 1 else 1
            check(case, -slack <= img.size[0] - w <= 1 and abs(img.size[1] - h) <= 1,
                  "image %d is %s, its frame %.1f x %.1f" % (i, img.size, w, h))
            check(case, img.mode == ("RGB" if i == 0 else "L"), "image %d mode %s" % (i, img.mode))
            # The same 50-dpi pixels as the preview's, within a pixel of placement and a few levels.
            # The scan is matched to sRGB and sharpened, the preview is not: a mean difference of
            # 20 levels allows that, while the chart's bars a few pixels off differ by far more.
            def diff(dx, dy):
                box = (round(x) + dx, round(y) + dy, round(x) + dx + img.size[0], round(y) + dy + img.size[1])
                ref = page.crop(box)
                ref = ref.split()[1] if img.mode == "L" else ref
                return sum(ImageStat.Stat(ImageChops.difference(img, ref)).mean) / len(ref.getbands())
            best = min(diff(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            check(case, best < 20.0, "image %d differs from the chart by %.1f levels" % (i, best))
            off = min(diff(dx, dy) for dx, dy in ((6, 0), (-6, 0), (0, 6), (0, -6)))
            check(case, off > 2 * best, "image %d: 6 pixels off matches as well (%.1f vs %.1f)" % (i, off, best))
    if shot:
        check_shot(case, shot)
    shutil.rmtree(tmp, ignore_errors=True)
    return images


def check_shot(case, shot):
    if not check(case, os.path.exists(shot), "no screenshot"):
        return
    img = Image.open(shot).convert("RGB")
    left, top = SCREEN[0] // 2 - 300, SCREEN[1] // 2 - 238
    ax, ay = left + AREA[0], top + AREA[1]
    # The preview, not the view's background: white paper and the chart's dark bars.
    area = img.crop((ax, ay, left + AREA[2], top + AREA[3])).convert("L")
    lo, hi = area.getextrema()
    check(case, lo < 60 and hi > 230, "preview area %s..%s" % (lo, hi))
    # Each frame's outline: dark dots along its bottom edge, over the preview's white lower part.
    # The outline is dotted, one pixel in three, on one of the rows just inside the frame's bottom.
    for i, (l, t, r, b) in enumerate(FRAMES):
        dark = max(sum(1 for x in range(l + 2, r - 2) if sum(img.getpixel((ax + x, ay + y))) < 300)
                   for y in (b - 3, b - 2, b - 1))
        check(case, dark >= (r - l - 4) // 4, "frame %d outline: %d dark pixels on its bottom edge" % (i, dark))
        above = sum(1 for x in range(l + 2, r - 2) if sum(img.getpixel((ax + x, ay + b + 3))) < 300)
        check(case, i == 0 or above < dark // 4, "frame %d: the row below its outline is dark too" % i)


native = run("events", "--poll", "native")
run("no-events", "--no-events", "native")
SHOTS = False
# Each run scans the simulated glass anew (its sensor noise moves samples by a level or two), so the
# memory transfer's pixels must equal the native ones but for that noise. The file transfer takes the
# same checks of kind, size and content; its pixels are not the native ones, because the file transfer
# never sharpens while native and memory apply the task's sharpness (1 here, the panel's default).
# Without sharpening the file holds the native pixels (the protocol's tests check that).
memory = run("memory", "--poll", "memory")
for i, (a, b) in enumerate(zip(native, memory)):
    same = a.size == b.size and a.mode == b.mode
    mean = sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / len(a.getbands()) if same else 255
    check("memory", same and mean < 1.0, "image %d differs from the native transfer's by %.2f levels" % (i, mean))
run("file", "--poll", "file")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
