#!/usr/bin/env python3
"""Checks tollgrove-dump's machine-readable outputs by parsing them.

--json is validated against docs/tollgrove-dump.schema.json, --geojson and
--check --json are parsed as JSON and --svg as XML, each also on one case of
known geometry. Region files are written here byte by byte, without the code
under test.

Usage: dump_formats_test.py DUMP_BINARY SCHEMA EXAMPLE_CLT
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import jsonschema

DUMP, SCHEMA, EXAMPLE = sys.argv[1:4]
SVG = "{http://www.w3.org/2000/svg}"


def region_file(lines):
    return b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le")


def record(name, number, points, marks=(), priority=1, music=("m.mp3",)):
    lines = [name, "%d %d %d %d 0 %d 0 0 1 0 0" % (number, len(points), len(marks), priority,
                                                   len(music)), "1 2 3"]
    lines += ["%s %s %s" % p for p in points]
    lines += ["%s %s %s %s" % m for m in marks]
    lines += ["first.mp3"] + list(music) + ["last.mp3"]
    return lines


def png_pixels(data):
    """The RGBA rows of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes)."""
    import struct
    import zlib
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def groups_path(root, index):
    return root.findall(SVG + "g")[index].find(SVG + "path").get("d")  # the outline comes first


def scale_all(value, factor):
    if isinstance(value, list):
        return [scale_all(v, factor) for v in value]
    return value * factor


class DumpFormats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCHEMA, encoding="utf-8") as f:
            cls.schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(cls.schema)
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def write(self, name, lines):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(region_file(lines))
        return path

    def run_dump(self, *args, status=0):
        run = subprocess.run([DUMP, *args], capture_output=True)
        self.assertEqual(run.returncode, status, run.stderr)
        return run.stdout.decode("utf-8")

    def test_json_matches_the_schema(self):
        files = [
            EXAMPLE,
            self.write("many.clt", ["version 7", "0"] + sum(
                (record("(Region %d)" % i, i, [(0, 0, 0), (i, 0, 0), (i, 1e999, i)],
                        marks=[("(北 门)", 1, 2, 3)], music=("a.mp3", "夜曲.mp3"))
                 for i in range(1, 30)), [])),
            self.write("old.clt", ["version 1", "A 0 0 0 0 0 0 0", "0 0 0", "m"]),
        ]
        for path in files:
            with self.subTest(path=path):
                doc = json.loads(self.run_dump("--json", path))
                jsonschema.validate(doc, self.schema)
        # What an incomplete file prints validates too.
        cut = self.write("cut.clt", ["version 7", "0"] + record("A", 1, [(0, 0, 0)]) +
                         ["B 2 0 0 0 0 3 0 0 1 0 0", "0 0 0", "x.mp3"])
        doc = json.loads(self.run_dump("--json", cut, status=1))
        jsonschema.validate(doc, self.schema)
        self.assertFalse(doc["complete"])
        # The schema is strict: a key it does not know is refused.
        doc["regions"][0]["colour"] = "red"
        with self.assertRaises(jsonschema.ValidationError):
            jsonschema.validate(doc, self.schema)

    def test_geojson_of_the_worked_example(self):
        doc = json.loads(self.run_dump("--geojson", EXAMPLE))
        self.assertEqual(doc["type"], "FeatureCollection")
        regions = [f for f in doc["features"] if f["properties"]["kind"] == "region"]
        self.assertEqual([f["properties"]["name"] for f in regions], ["North Gate", "South_Field"])
        gate = regions[0]
        self.assertEqual(gate["geometry"], {"type": "Polygon", "coordinates": [
            [[0, 0], [200, 0], [200, 200], [0, 200], [0, 0]]]})
        props = gate["properties"]
        self.assertEqual((props["number"], props["priority"], props["pkProtect"]), (12, 5, True))
        self.assertEqual(props["respawn"], [100, 20.5, -40])
        self.assertEqual(props["musicList"], ["day_a.mp3", "day_b.mp3"])
        marks = [f for f in doc["features"] if f["properties"]["kind"] == "mark"]
        self.assertEqual(len(marks), 1)
        self.assertEqual(marks[0]["geometry"], {"type": "Point", "coordinates": [50, 60]})
        self.assertEqual((marks[0]["properties"]["region"], marks[0]["properties"]["name"]),
                         (0, "Old Well"))
        respawns = [f for f in doc["features"] if f["properties"]["kind"] == "respawn"]
        self.assertEqual([r["geometry"]["coordinates"] for r in respawns], [[100, -40], [0, 0]])

    def test_geojson_rings_run_counter_clockwise_and_small_regions_are_points_or_lines(self):
        path = self.write("shapes.clt", ["version 7", "0"] +
                          record("CW", 1, [(0, 0, 0), (0, 0, 10), (10, 0, 10), (10, 0, 0)]) +
                          record("One", 2, [(5, 0, 6)]) +
                          record("Two", 3, [(1, 0, 2), (3, 0, 4)]) +
                          record("None", 4, []))
        doc = json.loads(self.run_dump("--geojson", path))
        geometry = {f["properties"]["name"]: f["geometry"]
                    for f in doc["features"] if f["properties"]["kind"] == "region"}
        ring = geometry["CW"]["coordinates"][0]
        self.assertEqual(ring, [[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]])
        area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:]))
        self.assertGreater(area, 0)
        self.assertEqual(geometry["One"], {"type": "Point", "coordinates": [5, 6]})
        self.assertEqual(geometry["Two"], {"type": "LineString", "coordinates": [[1, 2], [3, 4]]})
        self.assertIsNone(geometry["None"])

    def test_svg_is_xml_with_one_titled_path_per_region(self):
        root = ET.fromstring(self.run_dump("--svg", EXAMPLE).encode("utf-8"))
        self.assertEqual(root.tag, SVG + "svg")
        groups = root.findall(SVG + "g")
        self.assertEqual([g.find(SVG + "title").text for g in groups], ["North Gate", "South_Field"])

        path = self.write("names.clt", ["version 7", "0"] +
                          record('(a<b & "c" 北门)', 1, [(0, 0, 0), (1, 0, 0), (1, 0, 1)]))
        root = ET.fromstring(self.run_dump("--svg", path).encode("utf-8"))
        self.assertEqual(root.find(SVG + "g").find(SVG + "title").text, 'a<b & "c" 北门')

    def test_svg_fits_outlines_respawns_and_marks_above_a_legend(self):
        # A 100-unit square whose respawn (1, 3) lies inside and whose mark
        # lies 50 units west of it; the fit holds the mark too.
        path = self.write("fit.clt", ["version 7", "0"] +
                          record("Square", 1, [(0, 0, 0), (100, 0, 0), (100, 0, 100), (0, 0, 100)],
                                 marks=[("Well", -50, 0, 40)], priority=3))
        root = ET.fromstring(self.run_dump("--svg", path).encode("utf-8"))
        x0, y0, w, h = (float(v) for v in root.get("viewBox").split())
        self.assertAlmostEqual(w, 150 * 1.04, places=3)  # x from -50 to 100, 2 % margins
        map_h = 100 + 150 * 0.04
        self.assertGreater(h, map_h)  # the legend band lies under the map
        self.assertEqual(groups_path(root, 0), "M53 103L153 103L153 3L53 3Z")
        group = root.find(SVG + "g")
        marks = [p for p in group.findall(SVG + "path") if p.get("class") == "marks"]
        self.assertEqual(marks[0].find(SVG + "title").text, "Well")
        # 3 pixels (0.156 units each) on each side of the mark at (3, 63).
        self.assertEqual(marks[0].get("d"), "M2.532 62.532h0.936v0.936h-0.936Z")
        respawn = group.find(SVG + "circle")
        self.assertEqual((float(respawn.get("cx")), float(respawn.get("cy"))), (54, 100))
        legend = root.find(SVG + "svg")
        self.assertEqual(legend.get("id"), "legend")
        self.assertEqual(float(legend.get("y")), map_h)
        texts = [t.text for t in legend.iter(SVG + "text")]
        self.assertEqual(texts, ["Priority", "3"])

    def test_svg_labels_fit_their_regions_and_never_overlap(self):
        # A big region, a row of small ones inside it, one tiny one and a
        # long name: labels are sized to their region, the tiny one and the
        # name that cannot fit get none, and no two labels share a pixel.
        lines = ["version 7", "0"]
        lines += record("Big", 1, [(0, 0, 0), (1000, 0, 0), (1000, 0, 1000), (0, 0, 1000)])
        for k in range(8):
            x = 100 + 100 * k
            lines += record("S%d" % k, 10 + k, [(x, 0, 480), (x + 60, 0, 480), (x + 60, 0, 520), (x, 0, 520)])
        lines += record("Tiny", 30, [(5, 0, 5), (6, 0, 5), (6, 0, 6)])
        lines += record("(A name far too long for its narrow strip)", 31,
                        [(10, 0, 900), (40, 0, 900), (40, 0, 960), (10, 0, 960)])
        root = ET.fromstring(self.run_dump("--svg", self.write("labels.clt", lines)).encode("utf-8"))
        unit = float(root.get("viewBox").split()[2]) / 1000
        boxes = {}
        for g in root.findall(SVG + "g"):
            t = g.find(SVG + "text")
            if t is None:
                continue
            size = float(t.get("font-size")) / unit
            self.assertGreaterEqual(size, 6)
            self.assertLessEqual(size, 16)
            boxes[t.text] = (float(t.get("x")) / unit, float(t.get("y")) / unit, size)
        self.assertIn("Big", boxes)
        self.assertEqual(sorted(k for k in boxes if k.startswith("S")), ["S%d" % k for k in range(8)])
        self.assertNotIn("Tiny", boxes)
        self.assertNotIn("A name far too long for its narrow strip", boxes)
        # The region's label fits its 60-unit width (an em of a Latin letter
        # counted as 0.6).
        self.assertLessEqual(boxes["S0"][2] * 0.6 * 2, 60 / unit * 0.9 + 1e-6)
        # Big's label would sit on S3/S4 at the middle; it moved or dropped
        # rather than overlap, so every pair of boxes is apart.
        items = list(boxes.items())
        for i, (a, (ax, ay, asz)) in enumerate(items):
            for b, (bx, by, bsz) in items[i + 1:]:
                aw, bw = asz * 0.6 * len(a) / 2, bsz * 0.6 * len(b) / 2
                apart = abs(ax - bx) >= aw + bw - 1e-6 or abs(ay - by) >= (asz + bsz) / 2 - 1e-6
                self.assertTrue(apart, (a, b))

    def test_svg_of_many_small_regions_fills_without_outlines(self):
        # 2,500 regions two pixels wide each: outlines would paint it black.
        lines = ["version 7", "0"]
        for k in range(2500):
            x, z = (k % 50) * 10, (k // 50) * 10
            lines += record("R%d" % k, k + 1, [(x, 0, z), (x + 1, 0, z), (x + 1, 0, z + 1), (x, 0, z + 1)],
                            priority=k % 30)
        root = ET.fromstring(self.run_dump("--svg", self.write("many.clt", lines)).encode("utf-8"))
        paths = [g.find(SVG + "path") for g in root.findall(SVG + "g")]
        self.assertEqual(len(paths), 2500)
        self.assertTrue(all(p.get("class") == "small" for p in paths))
        self.assertEqual(sum(1 for g in root.findall(SVG + "g") if g.find(SVG + "text") is not None), 0)
        # 30 priorities: a ramp from the lowest to the highest.
        texts = [t.text for t in root.find(SVG + "svg").iter(SVG + "text")]
        self.assertEqual(texts, ["Priority", "0", "29"])

    def test_svg_of_100000_small_regions_renders_as_a_map_not_a_black_square(self):
        # Rendered by a real SVG renderer: most of the map is coloured, little
        # of it dark.
        lines = ["version 7", "0"]
        for k in range(100000):
            x, z = (k % 400) * 10, (k // 400) * 10
            lines += [f"R{k}", f"{k + 1} 4 0 {k % 7} 0 1 0 0 1 0 0", f"{x} 0 {z}",
                      f"{x} 0 {z}", f"{x + 7} 0 {z}", f"{x + 7} 0 {z + 7}", f"{x} 0 {z + 7}",
                      "a.mp3", "b.mp3", "c.mp3"]
        svg = os.path.join(self.dir.name, "many.svg")
        with open(svg, "wb") as f:
            f.write(self.run_dump("--svg", self.write("100k.clt", lines)).encode("utf-8"))
        png = os.path.join(self.dir.name, "many.png")
        subprocess.run(["rsvg-convert", svg, "-o", png], check=True)
        with open(png, "rb") as f:
            width, height, rows = png_pixels(f.read())
        map_rows = rows[:int(width * 250 / 400)]  # the map above the legend band
        dark = coloured = total = 0
        for row in map_rows[10:-10]:
            for i in range(40, len(row) - 40, 4 * 5):
                r, g, b, a = row[i:i + 4]
                total += 1
                if a > 0 and 0.3 * r + 0.59 * g + 0.11 * b < 80:
                    dark += 1
                if a > 0 and max(r, g, b) - min(r, g, b) > 20:
                    coloured += 1
        self.assertLess(dark / total, 0.05)
        self.assertGreater(coloured / total, 0.5)

    def test_geojson_says_its_units_and_scales_on_request(self):
        doc = json.loads(self.run_dump("--geojson", EXAMPLE))
        self.assertEqual((doc["units"], doc["scale"]), ("game", 1))
        scaled = json.loads(self.run_dump("--geojson", "--geojson-scale", "0.5", EXAMPLE))
        self.assertEqual(scaled["scale"], 0.5)
        for a, b in zip(doc["features"], scaled["features"]):
            if a["geometry"] is None:
                continue
            flat_a = json.dumps(a["geometry"]["coordinates"])
            halved = json.loads(flat_a.replace("[", "[").replace("]", "]"))
            self.assertEqual(scale_all(halved, 0.5), b["geometry"]["coordinates"])
            self.assertEqual(a["properties"].get("pos"), b["properties"].get("pos"))  # the file's values
        for bad in (["--geojson-scale", "0"], ["--geojson-scale", "x"], ["--geojson-scale"],
                    ["--svg", "--geojson-scale", "2"]):
            run = subprocess.run([DUMP, *bad, EXAMPLE], capture_output=True)
            self.assertEqual(run.returncode, 2, bad)
            self.assertTrue(run.stderr.startswith(b"tollgrove-dump: --geojson-scale"), run.stderr)

    def test_text_counts_regions_from_zero_as_check_does(self):
        text = self.run_dump(EXAMPLE)
        self.assertIn("\nRegion 0: North Gate\n", text)
        self.assertIn("\nRegion 1: South_Field\n", text)

    def test_check_json_lists_codes(self):
        path = self.write("bad.clt", ["version 7", "0"] +
                          record("A", 1, [(0, 0, 0), (1, 0, 0)]) +
                          record("A", 1, [(0, 0, 0), (10, 0, 0), (10, 0, 10), (0, 0, 10)]) +
                          record("C", 2, [(5, 0, 5), (15, 0, 5), (15, 0, 15), (5, 0, 15)]))
        geometry = "--rules=too-few-points,zero-area,self-intersecting,duplicate-point," \
                   "duplicate-number,duplicate-name,overlap-same-priority,non-finite"
        found = json.loads(self.run_dump("--check", geometry, "--json", path, status=1))
        self.assertEqual(found, [
            {"region": 0, "name": "A", "problem": "too-few-points", "other": None},
            {"region": 1, "name": "A", "problem": "duplicate-number", "other": 0},
            {"region": 1, "name": "A", "problem": "duplicate-name", "other": 0},
            {"region": 2, "name": "C", "problem": "overlap-same-priority", "other": 1},
        ])
        text = self.run_dump("--check", path, status=1)
        self.assertEqual(text.splitlines()[0], 'region 0 "A": too-few-points')
        self.assertEqual(json.loads(self.run_dump("--check", geometry, "--json", EXAMPLE)), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
