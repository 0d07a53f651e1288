#!/usr/bin/python3
# Prints what a screen reader reaches of the program: each accessible below its frame named by
# the first argument (below every frame it shows without one), as "depth role: name", walking down
# from the desktop as an assistive technology does. Nothing when the program or frame is not there.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    kids = []
    for i in range(count):
        try:
            kid = node.get_child_at_index(i)
        except Exception:
            kid = None
        if kid is not None:
            kids.append(kid)
    return kids


def walk(node, depth, out, limit=500):
    if len(out) >= limit:
        return
    try:
        out.append(f"{depth} {node.get_role_name()}: {node.get_name()}")
    except Exception:
        return
    for kid in children(node):
        walk(kid, depth + 1, out, limit)


for app in children(Atspi.get_desktop(0)):
    if (app.get_name() or "").lower() != "onvela":
        continue
    for frame in children(app):
        if len(sys.argv) < 2 or frame.get_name() == sys.argv[1]:
            lines = []
            walk(frame, 0, lines)
            print("\n".join(lines))
