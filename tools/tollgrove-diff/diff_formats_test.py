#!/usr/bin/env python3
"""Checks tollgrove-diff's machine-readable outputs by parsing them.

--json is validated against docs/tollgrove-diff.schema.json (which takes the
region's values from docs/tollgrove-dump.schema.json), --geojson is parsed as
JSON and its outlines checked, --svg is parsed as XML. Region files are
written here byte by byte, without the code under test.

Usage: diff_formats_test.py DIFF_BINARY DIFF_SCHEMA DUMP_SCHEMA
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import jsonschema
import referencing

DIFF, DIFF_SCHEMA, DUMP_SCHEMA = sys.argv[1:4]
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


SQUARE = [(0, 0, 0), (10, 0, 0), (10, 0, 10), (0, 0, 10)]
OLD = ["version 7", "3"]
OLD += record("(North Gate)", 12, SQUARE, [("well", 1, 2, 3), ("gate", 4, 5, 6)])
OLD += record("(South)", 13, SQUARE)
OLD += record("(West)", 14, SQUARE)
NEW = ["version 7", "4"]
NEW += record("(North Gate)", 12, [(0, 0, 0), (20, 0, 0), (15, 0, 5), (10, 0, 10), (0, 0, 10)],
              [("well", 1, 2, 9), ("tower", 0, 0, 0)], priority=2, music=("m.mp3", "n.mp3"))
NEW += record("(West)", 14, SQUARE)
NEW += record("(East \"1\")", 15, [(30, 0, 0), (40, 0, 10), (40, 0, 0)])


class DiffFormats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.old = os.path.join(cls.dir.name, "old.clt")
        cls.new = os.path.join(cls.dir.name, "new.clt")
        for path, lines in ((cls.old, OLD), (cls.new, NEW)):
            with open(path, "wb") as f:
                f.write(region_file(lines))
        with open(DUMP_SCHEMA) as f:
            dump_schema = json.load(f)
        with open(DIFF_SCHEMA) as f:
            diff_schema = json.load(f)
        registry = referencing.Registry().with_resource(
            "https://tollgrove.invalid/schema/tollgrove-dump.schema.json",
            referencing.Resource.from_contents(dump_schema))
        cls.validator = jsonschema.Draft202012Validator(diff_schema, registry=registry)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_diff(self, *args, status=1):
        result = subprocess.run([DIFF, *args], capture_output=True, cwd=self.dir.name)
        self.assertEqual(status, result.returncode, result.stderr)
        self.assertEqual(b"", result.stderr)
        return result.stdout.decode("utf-8")

    def test_json_follows_its_schema_and_says_what_changed(self):
        doc = json.loads(self.run_diff("--json", self.old, self.new))
        self.validator.validate(doc)
        self.assertFalse(doc["same"])
        self.assertEqual({"old": 3, "new": 4, "changed": True}, doc["fileValue"])
        self.assertEqual((1, 1, 1), (doc["added"], doc["removed"], doc["changed"]))
        changes = [(r["change"], r["name"]) for r in doc["regions"]]
        self.assertEqual([("changed", "North Gate"), ("removed", "South"), ("added", 'East "1"')],
                         changes)
        fields = doc["regions"][0]["fields"]
        self.assertEqual(["priority", "points", "marks", "musicList"], list(fields))
        self.assertEqual({"old": 1, "new": 2}, fields["priority"])
        self.assertEqual({"old": ["m.mp3"], "new": ["m.mp3", "n.mp3"]}, fields["musicList"])
        points = fields["points"]
        self.assertEqual((4, 5, 100, 150), (points["oldCount"], points["newCount"],
                                            points["oldArea"], points["newArea"]))
        self.assertEqual([("moved", 1, 1), ("inserted", None, 2)],
                         [(e["edit"], e["oldIndex"], e["newIndex"]) for e in points["edits"]])
        marks = fields["marks"]["edits"]
        self.assertEqual([("moved", "well"), ("added", "tower"), ("removed", "gate")],
                         [(e["edit"], e["name"]) for e in marks])
        self.assertEqual([1, 2, 9], marks[0]["new"])
        self.assertEqual(15, doc["regions"][2]["region"]["number"])

        same = json.loads(self.run_diff("--json", self.old, self.old, status=0))
        self.validator.validate(same)
        self.assertTrue(same["same"])
        self.assertEqual([], same["regions"])

    def test_geojson_holds_old_and_new_outlines(self):
        doc = json.loads(self.run_diff("--geojson", self.old, self.new))
        self.assertEqual("FeatureCollection", doc["type"])
        sides = [(f["properties"]["side"], f["properties"]["change"], f["properties"]["name"])
                 for f in doc["features"]]
        self.assertEqual([("old", "changed", "North Gate"), ("new", "changed", "North Gate"),
                          ("old", "removed", "South"), ("new", "added", 'East "1"')], sides)
        for feature in doc["features"]:
            ring = feature["geometry"]["coordinates"][0]
            self.assertEqual("Polygon", feature["geometry"]["type"])
            self.assertEqual(ring[0], ring[-1])
            area = sum(x0 * z1 - x1 * z0 for (x0, z0), (x1, z1) in zip(ring, ring[1:])) / 2
            self.assertGreater(area, 0)  # counter-clockwise
        self.assertEqual(["priority", "points", "marks", "musicList"],
                         doc["features"][0]["properties"]["fields"])

    def test_svg_is_xml_with_an_outline_per_side(self):
        root = ET.fromstring(self.run_diff("--svg", self.old, self.new))
        self.assertEqual(SVG + "svg", root.tag)
        paths = root.findall(".//%sg/%spath" % (SVG, SVG))
        self.assertEqual(["old", "new", "old", "new"], [p.get("class") for p in paths])
        for p in paths:
            self.assertTrue(p.get("d").startswith("M") and p.get("d").endswith("Z"))
        titles = [g.find(SVG + "title").text for g in root.findall(".//%sg" % SVG)]
        self.assertIn('new added region "East "1"" (number 15)', titles)
        empty = ET.fromstring(self.run_diff("--svg", self.old, self.old, status=0))
        self.assertEqual([], empty.findall(".//%spath" % SVG))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
