# Reads GNOME Shell's screenshots (PNG, 8-bit RGB or RGBA) with nothing beyond the standard library.
#   icon.py drawn BEFORE AFTER X Y W H ICON_DIR STATE
# Exits 0 when, inside the box X, Y, W, H of the AFTER shot, the tray icon shows the colour of the
# icon image STATE.png from ICON_DIR: enough strongly coloured pixels that were not there in the
# BEFORE shot, most of them nearer in hue to that image than to any other tray icon image.
# Prints what it counted either way, so a failure says what was seen instead.
import colorsys
import glob
import math
import os
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    pos, idat = 8, b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace != 0 or colour not in (2, 6):
        raise ValueError(f"{path}: only 8-bit, non-interlaced RGB or RGBA is read here")
    bpp = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def pixel(image, x, y):
    _, _, bpp, rows = image
    return tuple(rows[y][x * bpp:x * bpp + bpp])


def strong_hue(rgb):
    """The hue of a clearly coloured pixel, None for greys, darks and faint ones."""
    h, s, v = colorsys.rgb_to_hsv(*(c / 255 for c in rgb[:3]))
    return h if s > 0.45 and v > 0.35 else None


def hue_gap(a, b):
    d = abs(a - b)
    return min(d, 1 - d)


def icon_hue(path):
    """The mean hue of the image's opaque, strongly coloured pixels (hue taken on a circle)."""
    image = read_png(path)
    width, height, bpp, _ = image
    xs = ys = 0.0
    for y in range(0, height, max(1, height // 64)):
        for x in range(0, width, max(1, width // 64)):
            p = pixel(image, x, y)
            if bpp == 4 and p[3] < 200:
                continue
            h = strong_hue(p)
            if h is not None:
                xs += math.cos(2 * math.pi * h)
                ys += math.sin(2 * math.pi * h)
    return (math.atan2(ys, xs) / (2 * math.pi)) % 1.0


def drawn(before, after, x0, y0, w, h, icon_dir, state):
    hues = {os.path.basename(p)[:-4]: icon_hue(p) for p in glob.glob(os.path.join(icon_dir, "*.png"))}
    if state not in hues:
        print(f"no icon image {state}.png in {icon_dir}")
        return False
    old, new = read_png(before), read_png(after)
    counts = dict.fromkeys(hues, 0)
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            p = pixel(new, x, y)
            hue = strong_hue(p)
            if hue is None or p[:3] == pixel(old, x, y)[:3]:
                continue
            counts[min(hues, key=lambda name: hue_gap(hues[name], hue))] += 1
    print("new coloured pixels in the box, by nearest icon: "
          + ", ".join(f"{name} {n}" for name, n in sorted(counts.items())))
    others = sum(n for name, n in counts.items() if name != state)
    return counts[state] >= 12 and counts[state] > 3 * others


if __name__ == "__main__":
    if sys.argv[1] != "drawn":
        sys.exit(f"unknown command {sys.argv[1]}")
    before, after, x, y, w, h, icon_dir, state = sys.argv[2:10]
    sys.exit(0 if drawn(before, after, int(x), int(y), int(w), int(h), icon_dir, state) else 1)
