# Reads an image file with Pillow (an SVG: the PNG embedded in it) and prints
# "FORMAT MODE WIDTH HEIGHT XDPI YDPI"; writes its pixels as RGB bytes to the second argument.
import base64
import io
import re
import sys

from PIL import Image

path, out = sys.argv[1], sys.argv[2]
if path.endswith(".svg"):
    text = open(path).read()
    found = re.search(r"data:image/png;base64,([A-Za-z0-9+/=]+)", text)
    if not found:
        sys.exit("no embedded PNG in " + path)
    im = Image.open(io.BytesIO(base64.b64decode(found.group(1))))
else:
    im = Image.open(path)
dpi = im.info.get("dpi", (0, 0))
print(im.format, im.mode, im.size[0], im.size[1], round(dpi[0]), round(dpi[1]))
open(out, "wb").write(im.convert("RGB").tobytes())
