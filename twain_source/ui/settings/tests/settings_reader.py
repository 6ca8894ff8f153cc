#!/usr/bin/env python3
"""An independent reader of the settings files we write (.QPR, Param.dat, FilmSettings.dat).

It knows the layouts only from their description and the known state only from its formulas, and
checks every field of the golden files in the folder given on the command line.
"""
import math
import struct
import sys
from pathlib import Path


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def i(self):
        (v,) = struct.unpack_from("<i", self.data, self.pos)
        self.pos += 4
        return v

    def f(self):
        (v,) = struct.unpack_from("<f", self.data, self.pos)
        self.pos += 4
        return v

    def raw(self):
        (v,) = struct.unpack_from("<I", self.data, self.pos)
        self.pos += 4
        return v

    def s(self):
        n = self.data[self.pos]
        self.pos += 1
        v = self.data[self.pos:self.pos + n].decode("cp1252")
        self.pos += n
        return v

    def end(self):
        assert self.pos == len(self.data), f"{len(self.data) - self.pos} bytes left"


failures = []


def check(what, got, want):
    if isinstance(want, float):
        ok = math.isclose(got, want, rel_tol=0, abs_tol=1e-6)
    else:
        ok = got == want
    if not ok:
        failures.append(f"{what}: read {got!r}, expected {want!r}")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def expected_task(k, film):
    bits = [1, 8, 16, 24, 48]
    custom = k % 2 == 1
    t = {
        "source": k % 3, "modeIndex": (k + 1) % 5, "bitsPerPixel": bits[k % 5],
        "xRes": 10 if custom else 4, "yRes": 10 if custom else 4, "customDpi": 600 + k if custom else 0,
        "descreen": k % 4, "autoCrop": k % 2, "autoLevel": (k + 1) % 2, "fitted": 1, "adjusted": k % 2,
        "threshold": 100 + k, "sharpness": k % 3,
    }
    if film:
        t["size"] = k % 3
    return t


def check_task(r, k, film, where):
    want = expected_task(k, film)
    names = ["source", "modeIndex", "bitsPerPixel", "xRes", "yRes"] + (["size"] if film else []) + [
        "customDpi", "descreen", "autoCrop", "autoLevel", "fitted", "adjusted"]
    for n in names:
        check(f"{where}.{n}", r.i(), want[n])
    for i in range(256):
        for c in range(4):
            check(f"{where}.curve[{c}][{i}]", r.i(), (i * (c + 1) + k) % 256)
    for c in range(4):
        w = f"{where}.ch{c}"
        check(w + ".p1", (r.i(), r.i()), (10 + c + k, 20 + c))
        check(w + ".p2", (r.i(), r.i()), (200 - c, 210 - c - k))
        check(w + ".outShadow", r.i(), c + k)
        check(w + ".outHighlight", r.i(), 250 - c)
        check(w + ".inShadow", r.i(), 5 + c)
        check(w + ".inHighlight", r.i(), 240 + c)
        check(w + ".lightness", r.i(), 100 + c)
        check(w + ".hue", r.i(), 30 * c + k)
        check(w + ".saturation", r.i(), 10 * c)
        check(w + ".brightness", r.i(), -20 + c + k)
        check(w + ".contrast", r.i(), 15 - c)
        check(w + ".gamma", r.f(), 2.5 - 0.5 * c)
        check(w + ".levelsGamma", r.f(), 1.25 + 0.25 * c)
    check(where + ".threshold", r.i(), want["threshold"])
    if film:
        check(where + ".spare", [r.raw() for _ in range(4)], [0x3F000000 + k, 0x7FC00001, 0xFFFFFFFF, k])
    check(where + ".sharpness", r.i(), want["sharpness"])


def check_single(path, colour, header=True):
    r = Reader(path.read_bytes())
    w = path.name
    if header:
        check(w + ".title", r.s(), "Velkaro K470")
        check(w + ".version", r.s(), "Ver2.0")
    check(w + ".common", [r.i() for _ in range(6)], [0, 0, 0, 1, 1, 0])
    check(w + ".frame", [r.i() for _ in range(4)], [10, 20, 200, 300])
    check(w + ".general", [r.i() for _ in range(13)], [0, 10, 1, colour, 2, 0, 1, 600, 2, 0, 1, 0, 0])
    if colour == 0:
        check(w + ".threshold", r.i(), 140)
        check(w + ".page", r.i(), 2)
        r.end()
        return
    channels = 1 if colour in (1, 2) else 4
    if channels == 1:
        check(w + ".bri/con/gamma/threshold", (r.i(), r.i(), r.f(), r.i()), (-10, 5, 2.5, 77))
        check(w + ".sharpness", r.i(), 2)
    else:
        for c in range(4):
            check(f"{w}.ch{c}.bri/con/gamma", (r.i(), r.i(), r.f()), (-10 + c, 5 + c, 2.5 - 0.5 * c))
        check(w + ".threshold/sharpness", (r.i(), r.i()), (77, 2))
    for c in range(channels):
        check(f"{w}.ch{c}.points", [r.i() for _ in range(4)], [60 + c, 70 + c, 190 - c, 200 - c])
        check(f"{w}.ch{c}.curve", [r.i() for _ in range(256)], [(255 - i + c) % 256 for i in range(256)])
    for c in range(channels):
        check(f"{w}.ch{c}.levels", [r.i() for _ in range(4)], [c, 255 - c, 2 + c, 250 - c])
        check(f"{w}.ch{c}.midtone", r.f(), 127.5 + c)
    for c in range(channels):
        check(f"{w}.ch{c}.hsl", [r.i() for _ in range(3)], [10 * c, 20 + c, 128 - c])
    check(w + ".flags", [r.i() for _ in range(3)], [1, 0, 1])
    check(w + ".page", r.i(), 1)
    r.end()


def check_multi(path, n):
    r = Reader(path.read_bytes())
    w = path.name
    check(w + ".title", r.s(), "Velkaro K470")
    check(w + ".version", r.s(), "Ver2.0")
    check(w + ".common", [r.i() for _ in range(6)], [0, 1, 0, 0, 0, 1])
    check(w + ".n", r.i(), n)
    for k in range(n):
        # top, bottom, left, right
        check(f"{w}.frame{k}.rect", [r.i() for _ in range(4)], [20 + 30 * k, 120 + 30 * k, 10 + 20 * k, 60 + 20 * k])
        check_task(r, k, False, f"{w}.frame{k}")
    r.end()


def check_film(path, n):
    r = Reader(path.read_bytes())
    w = path.name
    check(w + ".head", [r.i() for _ in range(3)], [0, n, 1 if n > 1 else n - 1])
    for k in range(n):
        check(f"{w}.cell{k}.crop", [r.f() for _ in range(4)], [0.125, 0.25, 0.875, 0.75])
        check(f"{w}.cell{k}.rect", [r.i() for _ in range(4)], [100 * k, 50, 100 * k + 400, 650])
        check(f"{w}.cell{k}.orientation/valid", [r.i() for _ in range(4)], [k % 2, 1, 3, 1])
        check_task(r, k, True, f"{w}.cell{k}")
    r.end()


def main():
    folder = Path(sys.argv[1])
    check_single(folder / "qpr_colour.qpr", 3)
    check_single(folder / "qpr_grey.qpr", 1)
    check_single(folder / "qpr_bw.qpr", 0)
    check_single(folder / "param_colour.dat", 3, header=False)
    check_multi(folder / "qpr_multi3.qpr", 3)
    check_film(folder / "film_2.dat", 2)
    for f in failures[:20]:
        print(f)
    print(f"read 6 files, {len(failures)} fields disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
