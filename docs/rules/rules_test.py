#!/usr/bin/env python3
"""Runs the example of every rule page in docs/rules: the example triggers its
rule and the near miss does not. Checks --check --json against
docs/tollgrove-check.schema.json, the SARIF log against the structure SARIF
2.1.0 requires, baselines and a package entry as input.

Usage: rules_test.py TOLLGROVE-DUMP VPACK DOCS-DIR
"""
import json, os, re, subprocess, sys, tempfile, unittest

import jsonschema

DUMP, VPACK, DOCS = sys.argv[1], sys.argv[2], sys.argv[3]
RULES = os.path.join(DOCS, "rules")


def utf16(text):
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


def blocks(page):
    """The fenced blocks of a page: {info string: text}."""
    return {m.group(1).strip(): m.group(2) for m in re.finditer(r"```([^\n]*)\n(.*?)```", page, re.S)}


def pages():
    for name in sorted(os.listdir(RULES)):
        if name.endswith(".md"):
            with open(os.path.join(RULES, name), encoding="utf-8") as f:
                yield name[:-3], f.read()


class RulePages(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(utf16(text))
        return path

    def dump(self, *args, status=None):
        run = subprocess.run([DUMP, *args], capture_output=True, cwd=self.dir)
        if status is not None:
            self.assertEqual(run.returncode, status, run.stderr.decode())
        return run

    def package(self, names):
        root = os.path.join(self.dir, "pack")
        for n in names:
            os.makedirs(os.path.join(root, os.path.dirname(n)), exist_ok=True)
            with open(os.path.join(root, n), "wb") as f:
                f.write(b"x")
        path = os.path.join(self.dir, "music.pck")
        subprocess.run([VPACK, "create", path, root], check=True, capture_output=True)
        return path

    def test_every_rule_has_a_page_whose_example_triggers_it(self):
        ids = json.loads(self.dump("--check", "--format", "sarif", self.write("e.clt", "version 7\n0\n"),
                                   status=0).stdout)["runs"][0]["tool"]["driver"]["rules"]
        rules = {r["id"] for r in ids} - {"text-ends-early"}
        found = dict(pages())
        self.assertEqual(set(found), rules)
        with open(os.path.join(DOCS, "tollgrove-check.schema.json"), encoding="utf-8") as f:
            schema = json.load(f)
        for rule, page in found.items():
            with self.subTest(rule=rule):
                b = blocks(page)
                extra = []
                if "package" in b:
                    extra = ["--package", self.package(b["package"].split())]
                example = self.write(rule + ".clt", b["clt"])
                out = json.loads(self.dump("--check", "--json", *extra, example, status=1).stdout)
                jsonschema.validate(out, schema)
                self.assertIn(rule, [p["problem"] for p in out])
                near = self.write(rule + "-near.clt", b["clt near-miss"])
                out = json.loads(self.dump("--check", "--json", *extra, near).stdout)
                jsonschema.validate(out, schema)
                self.assertNotIn(rule, [p["problem"] for p in out])
                # The rule alone, and the rule skipped.
                self.assertEqual({p["problem"] for p in json.loads(
                    self.dump("--check", "--json", "--rules", rule, *extra, example).stdout)}, {rule})
                self.assertNotIn(rule, [p["problem"] for p in json.loads(
                    self.dump("--check", "--json", "--skip", rule, *extra, example).stdout)])

    def sarif(self, *args):
        return json.loads(self.dump("--check", "--format", "sarif", *args).stdout)

    def test_sarif_has_the_structure_the_standard_requires(self):
        text = ("version 7\n0\n// two regions\n(North Gate)\n1 3 0 1 0 0 30 1 1 0 0\n50 0 50\n"
                "0 0 0\n10 0 0\n10 0 10\nm.mp3\nn.mp3\n\n(Bow)\n1 4 0 1 0 0 30 1 1 0 0\n2 0 5\n"
                "0 0 0\n10 0 10\n10 0 0\n0 0 10\nm.mp3\nn.mp3\n")
        path = self.write("two.clt", text)
        log = self.sarif(path)
        # The parts of the SARIF 2.1.0 schema a code-review page reads.
        structure = {
            "type": "object", "required": ["version", "runs"],
            "properties": {
                "version": {"const": "2.1.0"},
                "$schema": {"type": "string"},
                "runs": {"type": "array", "minItems": 1, "items": {
                    "type": "object", "required": ["tool", "results"],
                    "properties": {
                        "tool": {"type": "object", "required": ["driver"], "properties": {
                            "driver": {"type": "object", "required": ["name", "rules"], "properties": {
                                "name": {"type": "string"},
                                "rules": {"type": "array", "items": {
                                    "type": "object", "required": ["id"],
                                    "properties": {"id": {"type": "string"},
                                                   "shortDescription": {"type": "object", "required": ["text"]}}}}}}}},
                        "results": {"type": "array", "items": {
                            "type": "object", "required": ["ruleId", "message", "locations"],
                            "properties": {
                                "ruleId": {"type": "string"},
                                "ruleIndex": {"type": "integer", "minimum": 0},
                                "level": {"enum": ["none", "note", "warning", "error"]},
                                "message": {"type": "object", "required": ["text"]},
                                "locations": {"type": "array", "minItems": 1, "items": {
                                    "type": "object", "required": ["physicalLocation"],
                                    "properties": {"physicalLocation": {
                                        "type": "object", "required": ["artifactLocation", "region"],
                                        "properties": {
                                            "artifactLocation": {"type": "object", "required": ["uri"]},
                                            "region": {"type": "object", "required": ["startLine"],
                                                       "properties": {"startLine": {"type": "integer",
                                                                                    "minimum": 1}}}}}}}}}}}}}}},
        }
        jsonschema.validate(log, structure)
        run = log["runs"][0]
        rules = [r["id"] for r in run["tool"]["driver"]["rules"]]
        self.assertEqual(len(rules), len(set(rules)))
        lines = {}
        for r in run["results"]:
            self.assertEqual(rules[r["ruleIndex"]], r["ruleId"])
            loc = r["locations"][0]["physicalLocation"]
            self.assertEqual(loc["artifactLocation"]["uri"], path.replace("\\", "/"))
            lines[r["message"]["text"]] = loc["region"]["startLine"]
        # Each region's first line in the file: the line of its name.
        self.assertEqual(lines['region 0 "North Gate": respawn-outside'], 4)
        self.assertEqual(lines['region 1 "Bow": self-intersecting'], 13)

    def test_baseline_fails_only_on_new_problems(self):
        old = self.write("old.clt", "version 7\n0\n(A)\n1 2 0 1 0 0 30 1 1 0 0\n0 0 0\n0 0 0\n1 0 1\nm.mp3\nn.mp3\n")
        base = os.path.join(self.dir, "base.txt")
        run = self.dump("--check", "--write-baseline", base, old, status=0)
        self.assertIn(b"summary: too-few-points 1", run.stdout)
        run = self.dump("--check", "--baseline", base, old, status=0)
        self.assertIn(b"baseline: 1 known problem remains, 0 fixed", run.stdout)
        self.assertNotIn(b"region 0", run.stdout)
        new = self.write("new.clt", "version 7\n0\n(A)\n1 3 0 1 0 0 30 1 1 0 0\n9 0 9\n0 0 0\n1 0 0\n1 0 1\n"
                         "m.mp3\nn.mp3\n")
        run = self.dump("--check", "--baseline", base, new, status=1)
        self.assertIn(b'region 0 "A": respawn-outside', run.stdout)
        self.assertIn(b"baseline: 0 known problems remain, 1 fixed", run.stdout)
        with open(base, "ab") as f:
            f.write(b"zero-area one 0123456789abcdef \"B\"\n")
        run = self.dump("--check", "--baseline", base, old, status=2)
        self.assertIn(b"base.txt:3: malformed baseline: the region number", run.stderr)
        self.assertEqual(run.stdout, b"")

    def test_package_entry_and_usage(self):
        root = os.path.join(self.dir, "maps")
        os.makedirs(os.path.join(root, "world"))
        with open(os.path.join(root, "world", "precinct.clt"), "wb") as f:
            f.write(utf16("version 7\n0\n(A)\n1 3 0 1 0 0 30 1 1 0 0\n9 0 9\n0 0 0\n1 0 0\n1 0 1\nm.mp3\nn.mp3\n"))
        pck = os.path.join(self.dir, "maps.pck")
        subprocess.run([VPACK, "create", pck, root], check=True, capture_output=True)
        log = self.sarif(pck, "world/precinct.clt")
        result = log["runs"][0]["results"][0]
        self.assertEqual(result["ruleId"], "respawn-outside")
        self.assertEqual(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "world/precinct.clt")
        self.assertEqual(result["locations"][0]["physicalLocation"]["region"]["startLine"], 3)
        for args in (["--rules", "nope"], ["--skip", "x"], ["--max-per-rule", "-1"], ["--format", "xml"],
                     ["--json", "--format", "sarif"]):
            with self.subTest(args=args):
                self.dump("--check", *args, pck, "world/precinct.clt", status=2)
        self.dump("--rules", "zero-area", pck, "world/precinct.clt", status=2)  # needs --check


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
