#!/usr/bin/env python3
"""Writes a copy of a region file made by make_region_file.py with one region
in every EVERY (default 100, so 1 %) changed, for the whole-process
measurements of tollgrove-diff: in turn a priority, a boundary point moved,
a point inserted, a mark moved, the region removed, and a new region added
after it.

Usage: change_region_file.py IN.clt OUT.clt [EVERY]
"""
import sys

every = int(sys.argv[3]) if len(sys.argv) > 3 else 100
data = open(sys.argv[1], "rb").read()
assert data[:2] == b"\xff\xfe"
lines = data[2:].decode("utf-16-le").split("\r\n")
out = lines[:2]  # version and file value
i = 2
region = 0
changed = 0
while i < len(lines) and lines[i].startswith("(Region "):
    counts = lines[i + 1].split()
    points = int(counts[1])
    marks = int(counts[2])
    size = 3 + points + marks + 3  # name, counts, respawn, points, marks, music lines
    block = lines[i:i + size]
    i += size
    if region % every == every // 2:
        kind = changed % 6
        changed += 1
        if kind == 0:
            counts[3] = str(int(counts[3]) + 1)
            block[1] = " ".join(counts)
        elif kind == 1:
            x, y, z = block[3].split()
            block[3] = "%s %s %.3f" % (x, y, float(z) + 0.5)
        elif kind == 2:
            counts[1] = str(points + 1)
            block[1] = " ".join(counts)
            block.insert(3 + points, "1.000 2.00 3.000")
        elif kind == 3:
            block[3 + points] = block[3 + points].replace(" 50.5 ", " 51.5 ")
        elif kind == 4:
            block = []
        else:
            added = list(block)
            added[0] = "(Added %d)" % region
            c = added[1].split()
            c[0] = str(1000000 + region)
            added[1] = " ".join(c)
            block = block + added
    out.extend(block)
    region += 1
out.extend(lines[i:])
open(sys.argv[2], "wb").write(b"\xff\xfe" + "\r\n".join(out).encode("utf-16-le"))
