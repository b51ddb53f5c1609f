"""Reads back what phylab-cli results export wrote, as a CI server and a
spreadsheet would, and prints it as JSON for the test to compare:
{"junit": {...}, "csv": [{column: value, ...}, ...]}."""
import csv
import json
import sys
import xml.etree.ElementTree as ET


def junit(path):
    root = ET.parse(path).getroot()
    suites = []
    for suite in root.findall("testsuite"):
        cases = []
        for case in suite.findall("testcase"):
            outcome = {}
            for kind in ("failure", "error", "skipped"):
                found = case.find(kind)
                if found is not None:
                    outcome = {"kind": kind, "message": found.get("message"), "text": found.text or ""}
            cases.append({
                "name": case.get("name"),
                "classname": case.get("classname"),
                "outcome": outcome,
                "properties": [dict(p.attrib) for p in case.findall("properties/property")],
            })
        suites.append({
            "attributes": dict(suite.attrib),
            "properties": {p.get("name"): p.get("value") for p in suite.findall("properties/property")},
            "cases": cases,
        })
    return {"attributes": dict(root.attrib), "suites": suites}


def rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, strict=True))


out = {}
if sys.argv[1] != "-":
    out["junit"] = junit(sys.argv[1])
if len(sys.argv) > 2:
    out["csv"] = rows(sys.argv[2])
print(json.dumps(out))
