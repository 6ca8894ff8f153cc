#!/usr/bin/env python3
"""Independent reference for the tone-table builders: recomputes every table from the written
formulas in plain Python (IEEE doubles, explicit float32 rounding) and writes them as a binary file.

Record: name (NUL-terminated ASCII), depth (1 byte: 8 or 16), then 256 or 65536 little-endian entries.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.inf if a > 0 else -math.inf
    return a / b


def clamp_trunc(x, top):
    if math.isnan(x):
        return 0
    if x > top:
        return top
    if x < 0:
        return 0
    return int(x)


def identity(depth):
    return list(range(256 if depth == 8 else 65536))


def top_of(t):
    return 255 if len(t) == 256 else 65535


def brightness(t, o):
    top = top_of(t)
    o = o * 256 if top == 65535 else o
    return [min(max(v + o, 0), top) for v in t]


def mean_lum(pixels, depth):
    n = len(pixels)
    s = 0.0
    for r, g, b in pixels:
        if depth == 8:
            s += (19 * r + 38 * g + 7 * b) / 64.0
        else:
            s += float((19 * r + 38 * g + 7 * b) // 64)
    return int((float(n // 2) + s) / float(n))


def contrast(t, pixels, a):
    top = top_of(t)
    depth = 8 if top == 255 else 16
    m0 = mean_lum(pixels, depth)
    if a < 0:
        den = 127.0 if depth == 8 else 32768.0
        num = a + 127 if depth == 8 else 256 * a + 32768
        return [clamp_trunc(math.ceil(m0 + ((v - m0) * num) / den), top) for v in t]
    k = f32(255.0 / (255 - 2 * a)) if depth == 8 else f32(65535.0 / (65535 - 512 * a))
    c = f32(m0 - m0 * k)
    return [clamp_trunc(math.ceil(k * v + c), top) for v in t]


def gamma(t, g):
    top = top_of(t)
    inv = 1.0 / f32(g)
    return [clamp_trunc(math.ceil(math.pow(v / float(top), inv) * top), top) for v in t]


def scaled(t, level):
    return 256.0 * level if top_of(t) == 65535 else float(level)


def input_shadow(t, s):
    top = top_of(t)
    s = scaled(t, s)
    return [clamp_trunc(div((v - s) * top, top - s), top) for v in t]


def input_highlight(t, h):
    top = top_of(t)
    h = scaled(t, h)
    return [clamp_trunc(div(v * float(top), h), top) for v in t]


def output_shadow(t, s):
    top = top_of(t)
    s = scaled(t, s)
    return [clamp_trunc(v + (top - v) / float(top) * s, top) for v in t]


def output_highlight(t, h):
    top = top_of(t)
    h = 256 * h if top == 65535 else h
    return [clamp_trunc(float(h * v) / top, top) for v in t]


def stretch(t, lo, hi):
    top = top_of(t)
    f = 256 if top == 65535 else 1
    lo, hi = lo * f, hi * f
    return [clamp_trunc(div((v - lo) * float(top), float(hi - lo)), top) for v in t]


def scale(t, factor):
    top = top_of(t)
    f = f32(factor)
    return [clamp_trunc(float(math.trunc(v * f)), top) for v in t]


def invert(t):
    top = top_of(t)
    return [top - v for v in t]


def threshold(t, th):
    top = top_of(t)
    if top == 255:
        k = 255.0
        c = f32(th - 255.0 * th)
        # equal to the threshold is black
        return [0 if v == th else clamp_trunc(math.ceil(k * v + c), top) for v in t]
    k = 128.24853515625
    c = f32(256.0 * th - 256.0 * k * th)
    return [clamp_trunc(math.ceil(k * v + c), top) for v in t]


def lut8to16(s, d):
    d = list(d)
    for i in range(1, 256):
        for j in range(256):
            d[(i - 1) * 256 + j] = 255 * s[i - 1] + (s[i] - s[i - 1]) * j
    return d


def lut16to8(s, d):
    d = list(d)
    for k in range(255):
        a = s[256 * k + 255] // 256
        b = s[256 * k + 256] // 256
        q = abs(b - a) // 255
        d[k] = a + (q if b >= a else -q)
    return d


def from_curve(t, curve):
    t8 = [c & 0xFF for c in curve]
    if len(t) == 256:
        return t8
    return lut8to16(t8, t)


PIX8 = [(10, 20, 30), (200, 100, 50), (255, 255, 255), (0, 0, 0), (90, 180, 45)]
PIX16 = [(r * 257, min(g * 257 + 3, 65535), b * 257) for r, g, b in PIX8]
CURVE = [min(255, int(255 * (i / 255.0) ** 0.5 + 0.5)) for i in range(256)]
CURVE_DOWN = [255 - i for i in range(256)]


def cases():
    for d in (8, 16):
        I = lambda: identity(d)
        pix = PIX8 if d == 8 else PIX16
        yield f'brightness+127/{d}', d, brightness(I(), 127)
        yield f'brightness-127/{d}', d, brightness(I(), -127)
        for a in (-127, -50, 0, 50, 127):
            yield f'contrast{a}/{d}', d, contrast(I(), pix, a)
        for g in (0.1, 0.45, 1.0, 2.2, 10.0):
            yield f'gamma{g}/{d}', d, gamma(I(), g)
        for s in (0, 30, 255):
            yield f'inshadow{s}/{d}', d, input_shadow(I(), s)
        for h in (0, 200, 255):
            yield f'inhighlight{h}/{d}', d, input_highlight(I(), h)
        yield f'outshadow40/{d}', d, output_shadow(I(), 40)
        yield f'outhighlight200/{d}', d, output_highlight(I(), 200)
        yield f'outhighlight255/{d}', d, output_highlight(I(), 255)
        yield f'stretch10-20/{d}', d, stretch(I(), 10, 20)
        yield f'stretch20-20/{d}', d, stretch(I(), 20, 20)
        yield f'scale1.5/{d}', d, scale(I(), 1.5)
        yield f'scale0.3/{d}', d, scale(I(), 0.3)
        yield f'invert/{d}', d, invert(I())
        for th in (0, 128, 255):
            yield f'threshold{th}/{d}', d, threshold(I(), th)
        yield f'curve/{d}', d, from_curve(I(), CURVE)
        yield f'curvedown/{d}', d, from_curve(I(), CURVE_DOWN)
        yield f'chain/{d}', d, contrast(gamma(brightness(I(), 20), 2.2), pix, 30)
    yield 'lut16to8gamma', 8, lut16to8(gamma(identity(16), 2.2), identity(8))
    yield 'lut16to8invert', 8, lut16to8(invert(identity(16)), identity(8))


def main():
    with open(sys.argv[1], 'wb') as f:
        for name, depth, table in cases():
            f.write(name.encode() + b'\0')
            f.write(bytes([depth]))
            f.write(struct.pack('<%d%s' % (len(table), 'B' if depth == 8 else 'H'), *table))


if __name__ == '__main__':
    main()
