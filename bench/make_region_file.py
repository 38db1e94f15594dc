#!/usr/bin/env python3
"""Writes a large region file for the whole-process measurements of
tollgrove-dump: 100,000 version 7 regions (8 points, 2 marks and 3 music names
each, about 76 MB) as UTF-16 LE with byte-order mark and CR LF line ends.

Usage: make_region_file.py OUT.clt [REGIONS]
"""
import random, sys
random.seed(1)
n = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
out = ["version 7", "3"]
for i in range(n):
    pts = 8  # about 760 bytes per region
    out.append("(Region %d)" % i)
    out.append("%d %d 2 %d 0 3 30 1 1 0 1" % (i, pts, i % 7))
    out.append("%.2f 20.25 -40.5" % (i * 1.5))
    for k in range(pts):
        out.append("%.3f %.2f %.3f" % (random.uniform(-5000, 5000), random.uniform(0, 100), random.uniform(-5000, 5000)))
    out.append("(Old Well %d) 50.5 10.25 60.75" % i)
    out.append("Gate%d 1.5 2.5 3.5" % i)
    out.append("gate_theme_%d.mp3" % (i % 100))
    out.append("day_a.mp3, day_b.mp3, dusk_%d.mp3" % (i % 50))
    out.append("gate_night.mp3")
text = "\r\n".join(out) + "\r\n"
open(sys.argv[1], "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
