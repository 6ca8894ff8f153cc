#!/usr/bin/env python3
"""Reference values of the adjustment pages' geometry, computed here independently of the C++ code:
the tone curve's cubic fit (full pivoting on whole parts, truncated entries), the curve box's value
and pixel mappings, and the colour wheel's point and hue/saturation mappings (with the 32-bit float
steps the page takes). One record per line: a kind, its inputs, then '=', then the expected values.

    gen_adjust_golden.py OUT
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def trunc(v):
    return int(math.trunc(v))


def fit(p1, p2):
    if p1[0] >= p2[0]:
        return None
    xs = [0.0, float(p1[0]), float(p2[0]), 255.0]
    a = [[x ** j for j in range(4)] for x in xs]
    b = [0.0, float(p1[1]), float(p2[1]), 255.0]
    perm = [0, 1, 2]
    for k in range(3):
        best, pr, pc = -1.0, k, k
        for i in range(k, 4):
            for j in range(k, 4):
                m = abs(math.trunc(a[i][j]))
                if m > best:
                    best, pr, pc = m, i, j
        if best < 1e-15:
            return None
        for row in a:
            row[k], row[pc] = row[pc], row[k]
        perm[k] = pc
        a[k], a[pr] = a[pr], a[k]
        b[k], b[pr] = b[pr], b[k]
        for j in range(k + 1, 4):
            a[k][j] /= a[k][k]
        b[k] /= a[k][k]
        for i in range(k + 1, 4):
            for j in range(k + 1, 4):
                a[i][j] -= a[i][k] * a[k][j]
            b[i] -= a[i][k] * b[k]
    if abs(math.trunc(a[3][3])) < 1e-15:
        return None
    b[3] /= a[3][3]
    for i in (2, 1, 0):
        for j in range(i + 1, 4):
            b[i] -= a[i][j] * b[j]
    for k in (2, 1, 0):
        b[k], b[perm[k]] = b[perm[k]], b[k]
    c0, c1, c2, c3 = b
    out = []
    for v in range(256):
        y = v * c3 * v * v + v * c2 * v + v * c1 + c0
        out.append(min(255, max(0, trunc(y))))
    return out


def value_to_client(x, y):
    left, top, right, bottom = 38, 14, 167, 142
    px = left + (x // 2) * 129 // 127
    py = bottom - (y // 2) * 128 // 127
    if px == right:
        px = right - 1
    if px == left:
        px = left + 1
    if py == top:
        py = top + 1
    if py == bottom:
        py = bottom - 1
    return px, py


def client_to_value(px, py):
    x = trunc((px - 38) * 127.0 * 2.0 / 122.0)
    y = trunc((142 - py) * 127.0 * 2.0 / 122.0 - 2.0)
    return min(254, max(1, x)), min(254, max(1, y))


def point_to_hue_sat(px, py):
    dx = px - 62 - 56
    dy = 56 - (py - 11)
    dist = f32(math.sqrt(dx * dx + dy * dy))
    sat = trunc(f32(f32(255.0 * dist) / 56.0))
    if dx == 0:
        return (90 if dy > 0 else 270 if dy < 0 else 0), sat
    h = trunc(math.atan(dy / dx) * 360.0 / 2.0 / 3.1415926)
    if dx < 0:
        h += 180
    if dx > 0 and dy < 0:
        h += 360
    return h, sat


def hue_sat_to_point(hue, sat):
    r = 56 * sat // 255
    a = hue * 6.2831852 / 360.0
    return trunc(56 + (math.cos(a) * r + 62)), trunc(67 - math.sin(a) * r)


def main():
    lines = []
    for p1, p2 in [((80, 120), (180, 220)), ((80, 80), (180, 180)), ((30, 200), (60, 220)), ((100, 20), (200, 60)),
                   ((1, 254), (254, 1)), ((120, 128), (130, 126)), ((247, 10), (249, 250))]:
        c = fit(p1, p2)
        lines.append('fit %d %d %d %d = %s' % (p1 + p2 + (' '.join(map(str, c)) if c else 'none',)))
    for x in range(0, 256, 17):
        for y in range(0, 256, 23):
            lines.append('v2c %d %d = %d %d' % ((x, y) + value_to_client(x, y)))
    for px in range(30, 175, 11):
        for py in range(5, 150, 13):
            lines.append('c2v %d %d = %d %d' % ((px, py) + client_to_value(px, py)))
    for px in range(62, 175, 7):
        for py in range(11, 124, 9):
            lines.append('p2hs %d %d = %d %d' % ((px, py) + point_to_hue_sat(px, py)))
    for hue in range(0, 361, 15):
        for sat in (0, 64, 128, 200, 255):
            lines.append('hs2p %d %d = %d %d' % ((hue, sat) + hue_sat_to_point(hue, sat)))
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
