#!/usr/bin/python3
# Writes the BMP fixtures made by an independent writer (Pillow). The pixel patterns are the ones
# the reader tests recompute; run again only if the patterns change.
from PIL import Image

W, H = 13, 7

def grey(x, y): return (x * 7 + y * 13) % 256
def rgb(x, y): return ((x * 5) % 256, (y * 9) % 256, ((x + y) * 3) % 256)
def bit(x, y): return 1 if (x + 2 * y) % 3 == 0 else 0

img = Image.new("1", (W, H))
img.putdata([255 if bit(x, y) else 0 for y in range(H) for x in range(W)])
img.save("pillow_1bit.bmp")

img = Image.new("L", (W, H))
img.putdata([grey(x, y) for y in range(H) for x in range(W)])
img.save("pillow_8bit.bmp")

img = Image.new("P", (W, H))
img.putpalette([c for i in range(256) for c in ((i * 3) % 256, 255 - i, (i * 11) % 256)])
img.putdata([grey(x, y) for y in range(H) for x in range(W)])
img.save("pillow_8bit_palette.bmp")

img = Image.new("RGB", (W, H))
img.putdata([rgb(x, y) for y in range(H) for x in range(W)])
img.save("pillow_24bit.bmp")
