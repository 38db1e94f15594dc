#!/usr/bin/env python3
"""Writes examples/precinct.clt: a version-7 region file with two regions.

The file is UTF-16 little-endian with a byte-order mark and CR LF line ends,
the form the viewer and tollgrove-dump read. Run from anywhere:

    python3 examples/make_precinct.py [OUTPUT]
"""
import os
import sys

LINES = [
    "version 7",
    "3",
    "(North Gate)",
    "12 4 1 5 0 2 30 1 1 0 1",
    "100.0 20.5 -40.0",
    "0 0 0",
    "200 0 0",
    "200 0 200",
    "0 0 200",
    "(Old Well) 50 10 60",
    "gate_theme.mp3",
    "day_a.mp3, day_b.mp3",
    "gate_night.mp3",
    "(South_Field)",
    "13 3 0 1 0 0 0 0 1 0 0",
    "0 0 0",
    "0 0 0",
    "10 0 0",
    "10 0 10",
    "field.mp3",
    "field_night.mp3",
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "precinct.clt")
    data = b"\xff\xfe" + "\r\n".join(LINES).encode("utf-16-le")
    with open(out, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (out, len(data)))


if __name__ == "__main__":
    main()
