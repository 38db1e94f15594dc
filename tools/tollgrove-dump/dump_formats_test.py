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
        # Fitted with a 2 % margin of the 200-unit extent, z growing upwards.
        self.assertEqual(root.get("viewBox"), "0 0 208 208")
        self.assertEqual(groups[0].find(SVG + "path").get("d"), "M4 204L204 204L204 4L4 4Z")

        path = self.write("names.clt", ["version 7", "0"] +
                          record('(a<b & "c" 北门)', 1, [(0, 0, 0), (1, 0, 0), (1, 0, 1)]))
        root = ET.fromstring(self.run_dump("--svg", path).encode("utf-8"))
        self.assertEqual(root.find(SVG + "g").find(SVG + "title").text, 'a<b & "c" 北门')

    def test_check_json_lists_codes(self):
        path = self.write("bad.clt", ["version 7", "0"] +
                          record("A", 1, [(0, 0, 0), (1, 0, 0)]) +
                          record("A", 1, [(0, 0, 0), (10, 0, 0), (10, 0, 10), (0, 0, 10)]) +
                          record("C", 2, [(5, 0, 5), (15, 0, 5), (15, 0, 15), (5, 0, 15)]))
        found = json.loads(self.run_dump("--check", "--json", path, status=1))
        self.assertEqual(found, [
            {"region": 0, "name": "A", "problem": "too-few-points", "other": None},
            {"region": 1, "name": "A", "problem": "duplicate-number", "other": 0},
            {"region": 1, "name": "A", "problem": "duplicate-name", "other": 0},
            {"region": 2, "name": "C", "problem": "overlap-same-priority", "other": 1},
        ])
        text = self.run_dump("--check", path, status=1)
        self.assertEqual(text.splitlines()[0], 'region 0 "A": too-few-points')
        self.assertEqual(json.loads(self.run_dump("--check", "--json", EXAMPLE)), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
