"""Reads the desktop shell's screenshots for the KDE tests (system python, GdkPixbuf).

  shot.py icon BEFORE AFTER X0 Y0 X1 Y1 ICON.png...
      Where the tray icon is drawn: the box of pixels inside the area X0,Y0-X1,Y1 (end exclusive)
      that have one of the icons' colours in AFTER but not in BEFORE. Prints "x0 y0 x1 y1".
  shot.py popover BEFORE AFTER
      Where the popover is: the one large rectangle that AFTER has and BEFORE has not (the desktop
      behind it is a plain colour). Prints "x0 y0 x1 y1".
  shot.py menu BEFORE AFTER
      Where a menu opened: its box, the middle of its first entry and how many entries it has.
      Prints "x0 y0 x1 y1 entry_x entry_y entries".
  shot.py same A B
      Whether two screenshots are identical (exit status).
Exit status 1, with the reason on stderr, when nothing fits.
"""
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


class Shot:
    def __init__(self, path):
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.width, self.height = pixbuf.get_width(), pixbuf.get_height()
        self.stride, self.channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
        self.data = pixbuf.get_pixels()

    def at(self, x, y):
        i = y * self.stride + x * self.channels
        return self.data[i], self.data[i + 1], self.data[i + 2]


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)


def icon_colours(paths):
    """The mean colour of each icon's opaque pixels: each icon is drawn in one colour."""
    colours = []
    for path in paths:
        shot = Shot(path)
        if shot.channels != 4:
            fail(f"{path} has no alpha channel")
        total, sums = 0, [0, 0, 0]
        step = max(1, shot.width // 100)  # a sample is plenty for a mean
        for y in range(0, shot.height, step):
            for x in range(0, shot.width, step):
                i = y * shot.stride + x * 4
                if shot.data[i + 3] > 240:
                    total += 1
                    for c in range(3):
                        sums[c] += shot.data[i + c]
        colours.append(tuple(s / total for s in sums))
    return colours


def near(pixel, colour, tolerance=40):
    return all(abs(p - c) <= tolerance for p, c in zip(pixel, colour))


def box(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def find_icon(before, after, area, icons):
    colours = icon_colours(icons)
    x0, y0, x1, y1 = area
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, after.width), min(y1, after.height)

    def coloured(shot, x, y):
        pixel = shot.at(x, y)
        return any(near(pixel, c) for c in colours)

    points = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
              if coloured(after, x, y) and not coloured(before, x, y)]
    if len(points) < 12:
        fail(f"no tray icon in {area}: {len(points)} pixels of its colours appeared")
    # One icon is one cluster of columns; two would mean something else in those colours.
    columns = sorted({x for x, _ in points})
    gaps = [b for a, b in zip(columns, columns[1:]) if b - a > 6]
    if gaps:
        fail(f"the icon's colours appeared in more than one place in {area}: columns {columns}")
    found = box(points)
    thickness = min(x1 - x0, y1 - y0)
    if found[2] - found[0] > thickness or found[3] - found[1] > thickness:
        fail(f"the icon's colours cover {found}, larger than the panel is thick ({thickness})")
    return found


def changed_mask(before, after, area=None):
    """Rows of booleans: where AFTER differs from BEFORE, inside AREA (x0, y0, x1, y1) if given."""
    x0, y0, x1, y1 = area or (0, 0, after.width, after.height)
    mask = []
    for y in range(y0, y1):
        start, end = y * after.stride + x0 * after.channels, y * after.stride + x1 * after.channels
        if before.data[start:end] == after.data[start:end]:
            mask.append([False] * (x1 - x0))
            continue
        row = []
        for x in range(x0, x1):
            i = y * after.stride + x * after.channels
            row.append(any(abs(before.data[i + c] - after.data[i + c]) > 8 for c in range(3)))
        mask.append(row)
    return mask


def rectangle(mask, least):
    """The box of the one opaque rectangle in MASK at least LEAST pixels tall and wide: columns
    with that many changed pixels give its sides, rows mostly changed between them its top and
    bottom. Smaller changes beside it (an icon's hover, the clock) count for neither."""
    height, width = len(mask), len(mask[0])
    columns = [x for x in range(width) if sum(mask[y][x] for y in range(height)) >= least]
    if not columns:
        return None, f"nothing new at least {least} pixels tall"
    x0, x1 = columns[0], columns[-1] + 1
    rows = [y for y in range(height) if sum(mask[y][x0:x1]) >= 0.8 * (x1 - x0)]
    if not rows:
        return None, f"no rows fill the new columns {x0}-{x1}"
    y0, y1 = rows[0], rows[-1] + 1
    filled = sum(sum(mask[y][x0:x1]) for y in range(y0, y1))
    if filled < 0.95 * (x1 - x0) * (y1 - y0):
        return None, f"what is new at {x0},{y0}-{x1},{y1} is not one rectangle ({filled} pixels)"
    return (x0, y0, x1, y1), None


def find_popover(before, after):
    # The popover is hundreds of pixels both ways; a tooltip or a menu is not that tall.
    found, why = rectangle(changed_mask(before, after), 300)
    if found is None:
        fail(f"no popover: {why}")
    return found


def find_menu(before, after):
    """The menu's box, the middle of its first entry and its number of entries: rows with dark
    text, in runs at least 4 pixels tall (a separator is a thin light line)."""
    found, why = rectangle(changed_mask(before, after), 60)
    if found is None:
        fail(f"no menu: {why}")
    x0, y0, x1, y1 = found
    runs, run = [], []
    for y in range(y0 + 2, y1 - 2):
        if any(min(after.at(x, y)) < 110 for x in range(x0 + 2, x1 - 2)):
            run.append(y)
        elif run:
            runs.append(run)
            run = []
    if run:
        runs.append(run)
    entries = [r for r in runs if len(r) >= 4]
    if not entries:
        fail(f"the menu at {found} shows no text")
    first = entries[0]
    return x0, y0, x1, y1, (x0 + x1) // 2, (first[0] + first[-1]) // 2, len(entries)


def main(argv):
    what = argv[1]
    if what == "same":
        a, b = Shot(argv[2]), Shot(argv[3])
        sys.exit(0 if (a.width, a.height, a.data) == (b.width, b.height, b.data) else 1)
    before, after = Shot(argv[2]), Shot(argv[3])
    if (before.width, before.height) != (after.width, after.height):
        fail("the screenshots differ in size")
    if what == "icon":
        found = find_icon(before, after, tuple(int(v) for v in argv[4:8]), argv[8:])
    elif what == "popover":
        found = find_popover(before, after)
    elif what == "menu":
        found = find_menu(before, after)
    else:
        fail(f"unknown request {what}")
    print(*found)


if __name__ == "__main__":
    main(sys.argv)
