#!/usr/bin/env python3
"""Runs k470-scan with the window shown under the current X display (Xvfb, 1024x768, no window
manager, black root), in a fresh copy of the built root, for a host that polls with MSG_PROCESSEVENT
and one that never sends an event. The window's script grabs the screen, then presses Exit. Checks:
the host heard the close request, the screenshot shows the 600x476 main window centred with its
bottom corners cut by the mask, and the window saved its two settings files.

    check_window.py K470SCAN BUILDROOT OUTDIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from sanitizer_env import sanitizer_env

SCAN, BUILDROOT, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
SCREEN = (1024, 768)
failures = []


def check(case, cond, what):
    if not cond:
        failures.append("%s: %s" % (case, what))


def run(case, mode):
    os.makedirs(OUT, exist_ok=True)
    shot = os.path.join(OUT, "k470-scan-" + case + ".png")
    if os.path.exists(shot):
        os.remove(shot)
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        shutil.copytree(BUILDROOT, root, symlinks=True)
        with open(os.path.join(root, ".k470-root"), "w") as marker:
            marker.write("K470 test root\n")
        model = os.path.join(root, "windows", "twain_32", "K470")
        record = os.path.join(tmp, "record.json")
        env = dict(os.environ, **sanitizer_env(SCAN),
                   K470_ROOT=root, K470_TWAIN_DIR=os.path.join(root, "windows", "twain_32"),
                   K470_TB01LLD="libTB01LLD_fake.so",
                   # Idle ticks for the X server to map the window before the grab (a loaded machine
                   # may need a few hundred milliseconds).
                   K470_UI_SCRIPT="wait," * 40 + "screenshot=" + shot + ",exit")
        r = subprocess.run([SCAN, "--ui", "show", "--timeout", "20", mode, "--json", record], env=env,
                           capture_output=True, text=True, timeout=60)
        check(case, r.returncode == 0, "k470-scan failed (%d): %s" % (r.returncode, r.stderr))
        events = json.load(open(record))["events"] if os.path.exists(record) else []
        heard = [e for e in events if e.get("type") == "notification" and e.get("name") == "MSG_CLOSEDSREQ"]
        check(case, len(heard) == 1, "close request not heard: %s" % heard)
        sizes = {n: os.path.getsize(os.path.join(model, n)) if os.path.exists(os.path.join(model, n)) else None
                 for n in ("MainSettings.dat", "SimpleSettings.dat")}
        check(case, sizes == {"MainSettings.dat": 40, "SimpleSettings.dat": 24}, "settings files %s" % sizes)
    if not os.path.exists(shot):
        check(case, False, "no screenshot")
        return
    img = Image.open(shot).convert("RGB")
    box = img.point(lambda v: 255 if v else 0).getbbox()
    left, top = SCREEN[0] // 2 - 300, SCREEN[1] // 2 - 238
    check(case, box == (left, top, left + 600, top + 476), "window box %s" % (box,))
    check(case, img.getpixel((left + 1, top + 474)) == (0, 0, 0), "(1,474) not cut by the mask")
    check(case, img.getpixel((left + 1, top + 1)) != (0, 0, 0), "(1,1) outside the window")


run("events", "--poll")
run("no-events", "--no-events")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
