#!/usr/bin/env python3
"""Runs k470-ui-demo for each window state under the current X display (Xvfb, 1024x768, no window
manager, black root) and checks sampled pixels of the screenshots: where the window is and how big,
which corners a mask cuts away, and the colours that tell one state from another. Text pixels are
never compared: fonts differ from machine to machine.

    check_screens.py DEMO OUTDIR [CASE...]
"""
import os
import subprocess
import sys

from PIL import Image

DEMO, OUT = sys.argv[1], sys.argv[2]
ONLY = set(sys.argv[3:])
SCREEN = (1024, 768)
failures = []


def shot(case, window, *extra):
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, case + ".png")
    cmd = [DEMO, "--window", window, "--screenshot", path, *extra]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr))
    return Image.open(path).convert("RGB")


def bbox(img):
    """The box of everything that is not the black root window."""
    return img.point(lambda v: 255 if v else 0).getbbox()


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))


def luma(px):
    return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]


def dark_pixels(img, x0, y0, w, h, limit=90):
    return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if luma(img.getpixel((x, y))) < limit)


def centred(case, img, w, h):
    box = bbox(img)
    left, top = (SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2
    check(case, box == (left, top, left + w, top + h), "window box %s, expected %s" % (box, (left, top, left + w, top + h)))
    return left, top


CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


@case
def controls():
    name = "controls"
    img = shot(name, "controls")
    left, top = centred(name, img, 400, 200)
    at = lambda x, y: img.getpixel((left + x, top + y))
    # Rounded corners: the root shows through outside the mask, the window inside it.
    check(name, at(0, 0) == (0, 0, 0) and at(399, 199) == (0, 0, 0), "corners not cut by the mask")
    check(name, at(200, 100) != (0, 0, 0), "window centre not painted")
    # Normal against pressed look (same face style): the pressed one is darker.
    normal, pressed, disabled = at(25, 45), at(150, 45), at(275, 45)
    check(name, luma(pressed) < luma(normal) - 10, "pressed face %s not darker than normal %s" % (pressed, normal))
    # Disabled without a picture of its own: its normal picture (the blue OK face).
    check(name, disabled[2] > disabled[0] + 40, "disabled face %s is not its normal (blue) picture" % (disabled,))
    # Empty box; slider at its minimum: thumb at the left end of the track (x 138).
    check(name, dark_pixels(img, left + 22, top + 102, 12, 12) == 0, "check box not empty")
    thumb_min = at(140, 149)
    img2 = shot("controls_ticked_max", "controls", "--click", "28,108", "--state", "slider=24000")
    at2 = lambda x, y: img2.getpixel((left + x, top + y))
    check(name, dark_pixels(img2, left + 22, top + 102, 12, 12) > 6, "check box not ticked after the click")
    check(name, at2(140, 149) != thumb_min, "thumb still at the left end at the maximum")
    check(name, at2(256, 149) == thumb_min, "thumb not at the right end (x 253..260) at the maximum")


def adjust_shot(case, page, *states):
    args = ["--state", "page=" + page]
    for st in states:
        args += ["--state", st]
    img = shot(case, "adjust", *args)
    left, top = centred(case, img, 245, 210)
    # Points of the page (below the tool buttons) in screen pixels.
    return img, (lambda x, y: img.getpixel((left + x, top + 40 + y))), left, top + 40


@case
def adjust_pages():
    img, at, _, _ = adjust_shot("adjust_basic", "basic")
    check("adjust_basic", at(185, 45) == (212, 208, 199), "page background %s" % (at(185, 45),))
    img, at, _, _ = adjust_shot("adjust_levels", "levels")
    check("adjust_levels", at(60, 125) == (163, 226, 255), "output strip %s" % (at(60, 125),))
    check("adjust_levels", at(60, 30) == (163, 226, 255), "input strip %s" % (at(60, 30),))
    img, at, _, _ = adjust_shot("adjust_hsb", "hsb")
    check("adjust_hsb", at(70, 128) == (10, 43, 132), "lightness strip %s" % (at(70, 128),))
    rim0, rim120 = at(168, 67), at(93, 24)
    check("adjust_hsb", rim0[0] > rim0[1] + 60 and rim0[0] > rim0[2] + 60, "wheel at 0 degrees not red: %s" % (rim0,))
    check("adjust_hsb", rim120[1] > rim120[0] + 60 and rim120[1] > rim120[2] + 60,
          "wheel at 120 degrees not green: %s" % (rim120,))
    img, at, x0, y0 = adjust_shot("adjust_curve", "curve", "curve=80,120,180,220")
    # The curve passes through both points' client places (78, 82) and (129, 32).
    for (x, y) in ((78, 82), (129, 32)):
        check("adjust_curve", dark_pixels(img, x0 + x - 1, y0 + y - 1, 3, 3) > 0, "no curve ink at (%d, %d)" % (x, y))
    check("adjust_curve", dark_pixels(img, x0 + 100, y0 + 100, 3, 3) == 0, "ink where the curve does not pass")


def main():
    for name, fn in CASES.items():
        if ONLY and name not in ONLY:
            continue
        try:
            fn()
        except Exception as e:  # a crash of the demo is a failure of its case
            failures.append("%s: %s" % (name, e))
    for f in failures:
        print("FAIL", f)
    print("screenshots in", OUT)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
