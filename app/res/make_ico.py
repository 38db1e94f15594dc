#!/usr/bin/env python3
"""Packs the icon pictures (tollgrove-*.png) into tollgrove.ico for the
Windows resource script. Each image is stored as PNG data, which Windows
reads in icons of every size."""
import struct
import sys
from pathlib import Path

SIZES = [16, 24, 32, 48, 64, 256]


def main() -> int:
    here = Path(__file__).resolve().parent
    images = [(size, (here / f"tollgrove-{size}.png").read_bytes()) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    data = b""
    for size, png in images:
        side = 0 if size >= 256 else size  # 0 means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    (here / "tollgrove.ico").write_bytes(header + directory + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
