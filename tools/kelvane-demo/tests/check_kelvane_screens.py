#!/usr/bin/env python3
"""Runs kelvane-demo for each fax sender window under the current X display (Xvfb, 1024x768, no
window manager, black root) and checks sampled pixels of the screenshots: where the window is and
how big, the list's white field and its selected row, the glyphs of the bitmap buttons, the status
window centred on the screen. Text pixels are never compared; the language is checked on the
captions the demo prints.

    check_kelvane_screens.py DEMO OUTDIR
"""
import os
import subprocess
import sys

from PIL import Image

DEMO, OUT = sys.argv[1], sys.argv[2]
SCREEN = (1024, 768)
failures = []


def run(case, window, language):
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, "kelvane-" + case + ".png")
    cmd = [DEMO, "--window", window, "--language", str(language), "--screenshot", path]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr))
    info = {"captions": {}}
    for line in r.stdout.splitlines():
        key, _, rest = line.partition(" ")
        if key == "window":
            info["box"] = tuple(int(v) for v in rest.split())
        elif key == "title":
            info["title"] = rest
        elif key == "caption":
            name, _, text = rest.partition(" ")
            info["captions"][name] = text
    return Image.open(path).convert("RGB"), info


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))


def count(img, box, pred):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pred(img.getpixel((x, y))))


def placed(case, img, info):
    """The painted area is exactly the window the demo reports; answers it as (l, t, r, b)."""
    x, y, w, h = info["box"]
    box = img.point(lambda v: 255 if v else 0).getbbox()
    check(case, box == (x, y, x + w, y + h), "painted box %s, window %s" % (box, (x, y, x + w, y + h)))
    return (x, y, x + w, y + h)


def white(p):
    return p == (255, 255, 255)


def highlight(p):
    return p[2] > 150 and p[2] - p[0] > 80


def green(p):
    return p[1] > 100 and p[0] < 80 and p[2] < 80


def red(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


EXPECTED_TITLES = {
    ("main", 0): "Kelvane", ("main", 1): "發送傳真",
    ("option", 0): "Fax conversion options", ("option", 1): "傳真變換選項",
    ("setup", 1): "設置", ("status", 0): "Fax Status",
}

for window in ["main", "faxlist", "setup", "option", "status"]:
    for language in [0, 1, 2]:
        case = "%s-%d" % (window, language)
        img, info = run(case, window, language)
        box = placed(case, img, info)
        want = EXPECTED_TITLES.get((window, language))
        if want is not None:
            check(case, info.get("title") == want, "title %r, expected %r" % (info.get("title"), want))
        l, t, r, b = box
        if window == "main":
            # The recipient list: a white field with the first row selected.
            check(case, count(img, box, white) > (r - l) * (b - t) // 6, "no white list field")
            check(case, count(img, box, highlight) > 200, "no selected row")
            check(case, len(info["captions"]) == 6, "buttons shown: %s" % sorted(info["captions"]))
        if window == "option":
            # The bitmap buttons carry their glyphs: a green tick and a red cross in the bottom row.
            bottom = (l, b - 40, r, b)
            check(case, count(img, bottom, green) > 10, "no tick glyph")
            check(case, count(img, bottom, red) > 10, "no cross glyph")
        if window == "status":
            cx, cy = (l + r) / 2, (t + b) / 2
            check(case, abs(cx - SCREEN[0] / 2) <= 1 and abs(cy - SCREEN[1] / 2) <= 1,
                  "not centred: centre %s" % ((cx, cy),))
        if window in ("faxlist", "setup", "option") and language == 1:
            # Every caption of a traditional Chinese form is the Chinese one, not the English.
            english = run(case + "-en", window, 0)[1]["captions"]
            for name, text in info["captions"].items():
                if name != "flAction" or window != "faxlist":
                    check(case, text != english.get(name), "caption %s still %r" % (name, text))

# A language outside the three is English.
img, info = run("main-9", "main", 9)
check("main-9", info.get("title") == "Kelvane", "title %r" % info.get("title"))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all fax sender screens as expected")
