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
