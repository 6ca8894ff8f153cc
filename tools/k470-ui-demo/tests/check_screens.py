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


def preview_run(case, *args):
    """Runs the preview demo; returns the screenshot and the paint's target rectangle it printed."""
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, case + ".png")
    cmd = [DEMO, "--window", "preview", "--screenshot", path, *args]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr))
    target = None
    for line in r.stdout.splitlines():
        if line.startswith("composition"):
            target = [int(v) for v in line.split()[6:10]]
    return Image.open(path).convert("RGB"), target


@case
def preview():
    name = "preview"
    # The chart preview at zoom 2 with three frames (zoom-1 preview pixels) and both rulers, inches.
    frames = [(10, 10, 60, 60), (70, 20, 120, 80), (20, 100, 110, 160)]
    img, _ = preview_run(name, "--zoom", "2", "--units", "in",
                         "--frames", ",".join("%d:%d:%d:%d" % f for f in frames))
    box = bbox(img)
    check(name, box is not None and box[2] - box[0] == 278 and box[3] - box[1] == 376, "window box %s" % (box,))
    x0, y0 = box[0], box[1]
    at = lambda x, y: img.getpixel((x0 + x, y0 + y))
    strip, ink = (163, 226, 255), (30, 61, 145)
    # The horizontal ruler along the top (from x 12), the vertical one down the left (from y 12).
    check(name, at(12 + 14, 4) == strip, "horizontal ruler strip %s" % (at(26, 4),))
    check(name, at(4, 12 + 14) == strip, "vertical ruler strip %s" % (at(4, 26),))
    # Tick 0 of each ruler is a long one: ink from the inner edge outwards.
    check(name, at(12, 6) == ink, "horizontal long tick %s" % (at(12, 6),))
    check(name, at(8, 12) == ink, "vertical long tick %s" % (at(8, 12),))
    # Each frame's outline (black, dotted) on its left and top edges at zoom 2 (fractions of 266 x 364
    # against the 504 x 700 extent), drawn in the view at (12, 12).
    for (l, t, r, b) in frames:
        L, T, R = l * 504 // 266, t * 700 // 364, r * 504 // 266
        left = [at(12 + L, 12 + T + k) for k in range(2, 12)]
        top = [at(12 + L + k, 12 + T) for k in range(2, 12)]
        check(name, (0, 0, 0) in left and (0, 0, 0) in top, "no outline of frame %s at (%d, %d)" % ((l, t, r, b), L, T))
    # The chart's paper between the bars, not the window's grey.
    check(name, luma(at(12 + 120, 12 + 285)) > 200, "preview not painted: %s" % (at(132, 297),))

    # At the largest scroll the last drawn column is the image's last column (and nothing past it).
    edge = os.path.join(OUT, "preview_edge.bmp")
    pic = Image.new("RGB", (424, 584), (200, 200, 200))
    for y in range(584):
        pic.putpixel((423, y), (255, 0, 0))
        pic.putpixel((422, y), (0, 0, 255))
    pic.save(edge)
    img, target = preview_run("preview_scroll_max", "--image", edge, "--zoom", "2", "--scroll", "max")
    box = bbox(img)
    check(name, target is not None, "the demo printed no composition")
    if target and box:
        px = img.getpixel((box[0] + 12 + target[2] - 1, box[1] + 12 + 40))
        check(name, px == (255, 0, 0), "last drawn column %s, expected the image's last (255, 0, 0)" % (px,))


@case
def film():
    """Frame cells over the simulated strip: grey cells, a red 2-pixel border on the highlighted one
    only, and each view box showing its frame (the chart's grey steps and patches, not the cell grey)."""
    for film_kind in ("neg", "pos"):
        name = "film_" + film_kind
        os.makedirs(OUT, exist_ok=True)
        path = os.path.join(OUT, name + ".png")
        cmd = [DEMO, "--window", "film", "--film", film_kind, "--cells", "5", "--select", "1", "--highlight", "2",
               "--screenshot", path]
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr))
        img = Image.open(path).convert("RGB")
        lines = [l.split() for l in r.stdout.splitlines() if l.startswith("cell ")]
        window = [l.split() for l in r.stdout.splitlines() if l.startswith("window ")]
        check(name, len(lines) == 5 and window, "the demo printed %d cells" % len(lines))
        if not window:
            continue
        wx, wy = int(window[0][1]), int(window[0][2])
        red = (255, 0, 0)
        for l in lines:
            i = int(l[1])
            cl, ct, cr, cb = [int(v) for v in l[2:6]]
            vl, vt, vr, vb = [int(v) for v in l[7:11]]
            at = lambda x, y: img.getpixel((wx + x, wy + y))
            check(name, at(cl + 1, ct + 1) == (232, 232, 232), "cell %d background %s" % (i, at(cl + 1, ct + 1)))
            mid = (ct + cb) // 2
            border = [at(cl + 2, mid), at(cl + 3, mid), at(cr - 3, mid), at(cr - 2, mid)]
            if i == 2:
                check(name, all(p == red for p in border), "cell 2 border %s" % (border,))
                check(name, at(cl + 4, mid) == (232, 232, 232), "cell 2 border wider than 2 pixels")
            else:
                check(name, red not in border, "cell %d has a red border %s" % (i, border))
            # The frame inside the view box: the lightest grey step near the top left, the darkest
            # step and the patches' saturated colours further right.
            w, h = vr - vl, vb - vt
            light = at(vl + w * 100 // 560, vt + h * 70 // 360)
            dark = at(vl + w * 480 // 560, vt + h * 70 // 360)
            blue = at(vl + w * 400 // 560, vt + h * 190 // 360)
            check(name, luma(light) > 200 and luma(dark) < 80, "cell %d frame steps %s %s" % (i, light, dark))
            check(name, blue[2] > blue[0] + 60 and blue[2] > blue[1] + 60, "cell %d blue patch %s" % (i, blue))


def face_box(case, img, left, top, x, y, w, h, what):
    """A button picture stretched over (x, y, w, h): light edge at its top-left, shadow at its bottom-right."""
    tl = img.getpixel((left + x, top + y))
    br = img.getpixel((left + x + w - 1, top + y + h - 1))
    inside = img.getpixel((left + x + 4, top + y + 4))
    check(case, luma(tl) > luma(inside) + 15 and luma(br) < luma(inside) - 15,
          "%s face not at (%d,%d) %dx%d: edge %s / %s, inside %s" % (what, x, y, w, h, tl, br, inside))


@case
def confirm():
    name = "confirm"
    img = shot(name, "confirm")
    left, top = centred(name, img, 410, 220)
    face_box(name, img, left, top, 57, 178, 110, 33, "OK")
    face_box(name, img, left, top, 249, 178, 110, 33, "Cancel")
    check(name, dark_pixels(img, left + 81, top + 122, 12, 12) == 0, "check box not empty")
    ticked = shot("confirm_ticked", "confirm", "--click", "87,128")
    check(name, dark_pixels(ticked, left + 81, top + 122, 12, 12) > 6, "check box not ticked after a click")
    check(name, bbox(ticked) == bbox(img), "the window moved or changed size after the click")


@case
def resolution():
    name = "resolution"
    low = shot(name, "resolution", "--state", "value=50")
    left, top = centred(name, low, 400, 175)
    face_box(name, low, left, top, 145, 120, 110, 33, "OK")
    # The slider: laid out at (133, 85) 132 wide, it takes (138, 85) 122 wide; the thumb (7 wide) at
    # x 0 for the minimum and 115 for the maximum.
    high = shot("resolution_max", "resolution", "--state", "value=24000")
    thumb_low = low.getpixel((left + 141, top + 94))
    check(name, high.getpixel((left + 256, top + 94)) == thumb_low, "thumb not at the right end at 24000")
    check(name, high.getpixel((left + 141, top + 94)) != thumb_low, "thumb still at the left end at 24000")
    check(name, low.getpixel((left + 256, top + 94)) != thumb_low, "thumb at the right end at 50")


@case
def about():
    img = shot("about", "about")
    centred("about", img, 245, 210)


@case
def info():
    img = shot("info", "info")
    centred("info", img, 300, 100)


@case
def main_window():
    shots = {}
    for mode in ("simple", "advanced"):
        name = "main_" + mode
        img = shot(name, "main", "--state", "mode=" + mode)
        left, top = centred(name, img, 600, 476)
        at = lambda x, y, img=img: img.getpixel((left + x, top + y))
        # The bottom corners are rounded away, the top ones are square.
        check(name, at(1, 474) == (0, 0, 0), "bottom-left corner not cut by the mask: %s" % (at(1, 474),))
        check(name, at(1, 1) != (0, 0, 0), "top-left corner cut by the mask")
        shots[mode] = at
    simple, advanced = shots["simple"], shots["advanced"]
    # The photo task button's light top-left edge shows in simple mode only.
    check("main_simple", simple(332, 187) == (255, 255, 255), "task button not shown: %s" % (simple(332, 187),))
    check("main_advanced", advanced(332, 187) != (255, 255, 255), "task button shown in advanced mode")
    # The status strip's first frame (its top-left at (32, 458)) is painted in advanced mode only.
    check("main_advanced", luma(advanced(32, 458)) < 160, "no status strip: %s" % (advanced(32, 458),))
    check("main_simple", simple(32, 458) == (212, 208, 199), "status strip in simple mode: %s" % (simple(32, 458),))

@case
def tasks():
    img = shot("tasks", "tasks")
    centred("tasks", img, 500, 340)


@case
def batch():
    name = "batch"
    img = shot(name, "batch", "--jobs", "3", "--select", "1")
    left, top = centred(name, img, 200, 476)
    # The job list's content starts inside its 1-pixel border at (6, 32).
    at = lambda x, y: img.getpixel((left + 7 + x, top + 33 + y))
    for slot in range(3):
        y = slot * 150
        check(name, at(60, y + 10) == (123, 172, 238), "slot %d background %s" % (slot, at(60, y + 10)))
        green = at(2, y + 60) == (18, 153, 27)
        check(name, green == (slot == 1), "slot %d selection edge %s" % (slot, at(2, y + 60)))


PANEL_FACE = (58, 110, 165)   # the function buttons' normal face (accent palette)
DARK_FACE = (70, 72, 80)      # Close, Setting, Default and Cancel (dark palette)
SKIN = (212, 208, 199)        # the windows' background


def panel_shot(case, window, *extra):
    """The button panel's windows read the registry: each case gets a root of its own."""
    import tempfile
    old = os.environ.get("K470_ROOT")
    with tempfile.TemporaryDirectory() as root:
        os.environ["K470_ROOT"] = root
        try:
            return shot(case, window, *extra)
        finally:
            if old is None:
                del os.environ["K470_ROOT"]
            else:
                os.environ["K470_ROOT"] = old


# The panel strip's buttons: (left, top, width, height) and the normal face colour.
PANEL_BUTTONS = [(485, 1, 70, 23, DARK_FACE)] + [(x, 36, 76, 76, PANEL_FACE) for x in (14, 90, 166, 242, 389)] + [
    (318, 36, 71, 76, PANEL_FACE), (465, 36, 71, 76, DARK_FACE)]


@case
def panel():
    name = "panel"
    # The pointer on the background (it starts at the screen's centre, over a button).
    img = panel_shot(name, "panel", "--move", "6,60")
    left, top = centred(name, img, 556, 120)
    at = lambda x, y, img=img: img.getpixel((left + x, top + y))
    check(name, at(6, 60) == SKIN, "background %s" % (at(6, 60),))
    band = at(300, 10)
    check(name, band[2] > band[0] + 40, "no drag band at the top: %s" % (band,))
    for (x, y, w, h, face) in PANEL_BUTTONS:
        # A point of the face clear of the centred label, and a corner the round region leaves out.
        fx, fy = (x + w // 2, y + 10) if h > 30 else (x + 8, y + h // 2)
        check(name, at(fx, fy) == face, "button at (%d, %d): face %s, expected %s" % (x, y, at(fx, fy), face))
        if h > 30:
            check(name, at(x + 1, y + 1) == SKIN, "button at (%d, %d): corner %s not cut by its region"
                  % (x, y, at(x + 1, y + 1)))
    # The pointer over the Ocr button: its hover face, lighter than the normal one.
    img2 = panel_shot("panel_hover", "panel", "--move", "427,74")
    hover = img2.getpixel((left + 427, top + 46))
    check(name, luma(hover) > luma(PANEL_FACE) + 5, "Ocr hover face %s not lighter than %s" % (hover, PANEL_FACE))
    check(name, img2.getpixel((left + 52, top + 46)) == PANEL_FACE, "File face changed with the pointer on Ocr")


@case
def buttonsetup():
    name = "buttonsetup"
    img = panel_shot(name, "buttonsetup", "--move", "6,120")
    left, top = centred(name, img, 350, 463)
    at = lambda x, y, img=img: img.getpixel((left + x, top + y))
    check(name, at(6, 120) == SKIN, "background %s" % (at(6, 120),))
    check(name, at(279 + 8, 12) == DARK_FACE, "Close face %s" % (at(287, 12),))
    for (x, face, what) in ((44, DARK_FACE, "Default"), (136, PANEL_FACE, "Apply"), (228, DARK_FACE, "Cancel")):
        check(name, at(x + 4, 397 + 12) == face, "%s face %s, expected %s" % (what, at(x + 4, 409), face))
        check(name, at(x, 397) == SKIN, "%s corner %s not cut by its region" % (what, at(x, 397)))
    for (x, y) in ((29, 317), (199, 317), (199, 181), (29, 181)):
        check(name, at(x + 60, y + 8) != SKIN, "no combo at (%d, %d)" % (x, y))
    img2 = panel_shot("buttonsetup_hover", "buttonsetup", "--move", "172,409")
    hover = img2.getpixel((left + 140, top + 409))
    check(name, luma(hover) > luma(PANEL_FACE) + 5, "Apply hover face %s not lighter than %s" % (hover, PANEL_FACE))


@case
def scanto():
    # The scan-to dialogs: one design, each with its own background, Scan at the bottom right.
    for window, usedate_y in (("file", 318), ("app", 310), ("ocr", 318), ("email", 318), ("fax", 318)):
        shots = {}
        for usedate in ("0", "1"):
            name = "scanto_%s_usedate%s" % (window, usedate)
            img = panel_shot(name, window, "--usedate", usedate, "--move", "6,120")
            left, top = centred(name, img, 350, 463)
            at = lambda x, y, img=img: img.getpixel((left + x, top + y))
            shots[usedate] = (img, left, top)
            check(name, at(6, 120) == SKIN, "background %s" % (at(6, 120),))
            check(name, at(279 + 8, 12) == DARK_FACE, "Close face %s" % (at(287, 12),))
            check(name, at(265 + 37, 407 + 6) == PANEL_FACE, "Scan face %s" % (at(302, 413),))
            check(name, at(265, 407) == SKIN, "Scan corner %s not cut by its region" % (at(265, 407),))
            for (x, face, what) in ((34, DARK_FACE, "Default"), (109, PANEL_FACE, "Apply"), (183, DARK_FACE, "Cancel"),
                                    (257, DARK_FACE, "Browse")):
                y = 284 if what == "Browse" else 397
                check(name, at(x + 4, y + 12) == face, "%s face %s, expected %s" % (what, at(x + 4, y + 12), face))
            # The combos sit on the background's labels, the edits are white.
            for y in (127, 150, 172, 195, 268):
                check(name, at(107 + 140, y + 8) != SKIN, "no combo at y %d" % y)
            check(name, at(107 + 140, 248 + 8) == (255, 255, 255), "file name edit %s" % (at(247, 256),))
            if window == "app":
                check(name, at(30 + 220, 368 + 8) == (255, 255, 255), "link edit %s" % (at(250, 376),))
                check(name, at(257 + 4, 363 + 12) == DARK_FACE, "Link face %s" % (at(261, 375),))
            else:
                check(name, at(257 + 4, 363 + 12) == SKIN, "a Link button outside the Application dialog")
        # The use-date toggle: its ticked picture has more dark pixels than the empty one.
        counts = {u: dark_pixels(img, left + 28, top + usedate_y, 22, 22) for u, (img, left, top) in shots.items()}
        check("scanto_" + window, counts["1"] > counts["0"] + 10, "use-date toggle: dark pixels %s" % (counts,))


@case
def copy():
    # The copy dialog: the scan lists above, the brightness slider and edit, the two size choices, the
    # printer side below, and the family's buttons.
    shots = {}
    for fit in ("0", "1"):
        name = "copy_fit%s" % fit
        img = panel_shot(name, "copy", "--fit", fit, "--move", "6,120")
        left, top = centred(name, img, 350, 463)
        at = lambda x, y, img=img: img.getpixel((left + x, top + y))
        shots[fit] = (img, left, top)
        check(name, at(6, 120) == SKIN, "background %s" % (at(6, 120),))
        check(name, at(279 + 8, 12) == DARK_FACE, "Close face %s" % (at(287, 12),))
        check(name, at(265 + 37, 407 + 6) == PANEL_FACE, "Scan face %s" % (at(302, 413),))
        for (x, face, what) in ((34, DARK_FACE, "Default"), (109, PANEL_FACE, "Apply"), (183, DARK_FACE, "Cancel")):
            check(name, at(x + 4, 397 + 12) == face, "%s face %s, expected %s" % (what, at(x + 4, 409), face))
        for y in (113, 135, 157, 179, 283, 319, 337, 355):
            check(name, at(107 + 140, y + 8) != SKIN, "no combo at y %d" % y)
        check(name, at(107 + 100, 301 + 9) == (255, 255, 255), "copies edit %s" % (at(207, 310),))
        check(name, at(272 + 30, 204 + 9) == (255, 255, 255), "brightness edit %s" % (at(302, 213),))
        check(name, at(114 + 66, 203 + 9) != SKIN, "no slider channel at its place %s" % (at(180, 212),))
    # The chosen size shows the ticked picture: more dark pixels than the other.
    def ticks(fit, x):
        img, left, top = shots[fit]
        return dark_pixels(img, left + x, top + 233, 15, 15)
    check("copy", ticks("0", 246) > ticks("0", 119) + 5, "actual size not shown as chosen: %s vs %s" % (ticks("0", 246), ticks("0", 119)))
    check("copy", ticks("1", 119) > ticks("1", 246) + 5, "fit not shown as chosen: %s vs %s" % (ticks("1", 119), ticks("1", 246)))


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
