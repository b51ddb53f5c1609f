#!/usr/bin/python3
"""Validates phylab's JSON documents against docs/schema/ with jsonschema
(Debian python3-jsonschema, draft 2020-12): the examples of docs/cli-json.md
docs/report.md and docs/benches.md, and real documents of phylab-cli against
the simulated bench, each by the schema its "schema" member names.

    validate_json.py SCHEMA_DIR DOCS_DIR PHYLAB_CLI WORK_DIR

Prints one line per document that fails (where, and what) and exits 1 when
any did; a command table row that names no schema or the wrong one fails too.
"""
import json
import os
import pathlib
import re
import subprocess
import sys

import jsonschema

schema_dir, docs_dir, program, work = (pathlib.Path(a) for a in sys.argv[1:5])
work.mkdir(parents=True, exist_ok=True)

schemas = {}
for path in sorted(schema_dir.glob("*.schema.json")):
    schema = json.loads(path.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    schemas[schema["$id"]] = schema
resolver_store = dict(schemas)
failures = []


def validate(doc, where, expected_schema=None):
    name = doc.get("schema") if isinstance(doc, dict) else None
    if expected_schema and name != expected_schema:
        failures.append(f"{where}: names schema {name!r}, expected {expected_schema!r}")
        return
    schema = schemas.get(f"{name}.schema.json")
    if schema is None:
        failures.append(f"{where}: names no schema of {schema_dir} ({name!r})")
        return
    if doc.get("schema_version") != schema["properties"]["schema_version"]["const"]:
        failures.append(f"{where}: schema_version {doc.get('schema_version')!r}")
    resolver = jsonschema.RefResolver.from_schema(schema, store=resolver_store)
    validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
    for error in sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path)):
        path = "/".join(str(p) for p in error.absolute_path)
        failures.append(f"{where}: at /{path}: {error.message}")


# The documented examples: every ```json block.
for page in ("cli-json.md", "report.md", "benches.md"):
    text = (docs_dir / page).read_text()
    for number, block in enumerate(re.findall(r"```json\n(.*?)\n```", text, re.S), 1):
        where = f"docs/{page} example {number}"
        try:
            doc = json.loads(block)
        except json.JSONDecodeError as e:
            failures.append(f"{where}: not JSON: {e}")
            continue
        validate(doc, where)

# Real documents: each row is the bench options, the command, and the
# schema its document must name.  A fresh bench per row, with a quick link.
bench = ["--sim", "--autoneg-time", "100"]
refused_reads = bench + ["--chassis-refuse", "HTReadMII:-28"]
refused_writes = bench + ["--chassis-refuse", "HTWriteMII:-28"]
dump = str(work / "dump.txt")
rows = [
    (bench, ["summary"], "phylab-cli-summary"),
    (refused_reads, ["summary"], "phylab-cli-summary"),
    (bench, ["settings"], "phylab-cli-settings"),
    (bench, ["settings", "set", "--forced", "--speed", "10", "--duplex", "half"], "phylab-cli-settings"),
    (refused_reads, ["settings", "set", "--auto"], "phylab-cli-settings"),
    (bench, ["hw-reset"], "phylab-cli-hw-reset"),
    (refused_writes, ["hw-reset"], "phylab-cli-hw-reset"),
    (bench, ["power"], "phylab-cli-power"),
    (bench, ["power", "active-sleep"], "phylab-cli-power"),
    (bench, ["loopback"], "phylab-cli-loopback"),
    (bench, ["loopback", "mii", "--tx-enable"], "phylab-cli-loopback"),
    (refused_writes, ["loopback", "analog"], "phylab-cli-loopback"),
    (bench, ["prbs", "start", "--length", "100", "--gap", "12"], "phylab-cli-prbs"),
    (refused_writes, ["prbs", "start"], "phylab-cli-prbs"),
    (bench, ["prbs", "stop"], "phylab-cli-prbs"),
    (bench, ["prbs", "status"], "phylab-cli-prbs"),
    (refused_reads, ["prbs", "status"], "phylab-cli-prbs"),
    (bench, ["prbs", "clear"], "phylab-cli-prbs"),
    (bench, ["cable-length"], "phylab-cli-cable-length"),
    (bench + ["--partner", "none", "--fault", "open", "--fault-distance", "20"], ["cable-length"],
     "phylab-cli-cable-length"),
    (bench + ["--partner", "none", "--fault", "open", "--fault-distance", "20"], ["tdr", "--average"], "phylab-cli-tdr"),
    (refused_reads, ["tdr"], "phylab-cli-tdr"),
    (bench, ["traffic", "start", "--mode", "burst", "--count", "10", "--pattern", "rand"], "phylab-cli-traffic"),
    (bench, ["traffic", "stop"], "phylab-cli-traffic"),
    (bench, ["traffic", "counters", "--clear"], "phylab-cli-traffic"),
    (bench + ["--chassis-refuse", "HTGetCounters:-28"], ["traffic", "counters"], "phylab-cli-traffic"),
    (bench, ["registers", "dump"], "phylab-cli-registers"),
    (refused_reads, ["registers", "read", "bmsr"], "phylab-cli-registers"),
    (bench, ["registers", "read", "0x155"], "phylab-cli-registers"),
    (bench, ["registers", "decode", "PHYCR", "0x8861"], "phylab-cli-registers"),
    (bench, ["registers", "save", dump], "phylab-cli-registers"),
    (bench + ["--partner", "none"], ["registers", "diff", dump], "phylab-cli-registers"),
    (bench, ["registers", "restore", dump], "phylab-cli-registers"),
    (bench, ["report", "--only", "identity,settings,cable_length,reflectometry,traffic,registers"], "phylab-report"),
    (bench, ["report", "--only", "link,prbs", "--prbs-seconds", "1"], "phylab-report"),
    (bench + ["--partner", "none", "--fault", "open", "--fault-distance", "20"],
     ["report", "--only", "reflectometry,traffic,link", "--frames", "10"], "phylab-report"),
    # Records stored by report --serial, then the store's queries over them.
    (bench, ["report", "--only", "identity,settings", "--serial", "SN-SCHEMA-1", "--station", "st1"], "phylab-report"),
    (bench + ["--partner", "none", "--fault", "open", "--fault-distance", "20"],
     ["report", "--only", "reflectometry", "--serial", "SN-SCHEMA-2"], "phylab-report"),
    (refused_reads, ["report", "--only", "settings", "--serial", "SN-SCHEMA-3"], "phylab-report"),
    ([], ["results", "list"], "phylab-cli-results-list"),
    ([], ["results", "list", "--verdict", "fail"], "phylab-cli-results-list"),
    ([], ["results", "show", "SN-SCHEMA-1"], "phylab-cli-results-show"),
    ([], ["results", "yield"], "phylab-cli-results-yield"),
    ([], ["results", "yield", "--by", "limits"], "phylab-cli-results-yield"),
    ([], ["results", "pareto"], "phylab-cli-results-pareto"),
    ([], ["results", "sync"], "phylab-cli-results-sync"),
]
env = dict(os.environ, XDG_DATA_HOME=str(work / "data"))
for options, command, expected in rows:
    where = "phylab-cli " + " ".join(options + command)
    done = subprocess.run([str(program), *options, "--json", *command], capture_output=True, text=True,
                          env=env, timeout=120)
    if done.returncode not in (0, 1, 3, 4):
        failures.append(f"{where}: exit status {done.returncode}: {done.stderr.strip()}")
        continue
    try:
        doc = json.loads(done.stdout)
    except json.JSONDecodeError as e:
        failures.append(f"{where}: not one JSON document: {e}\n{done.stdout[:400]}")
        continue
    validate(doc, where, expected)

# One record whole, by the id the list gives.
listed = subprocess.run([str(program), "--json", "results", "list", "--serial", "SN-SCHEMA-3"], capture_output=True,
                        text=True, env=env, timeout=60)
try:
    record_id = json.loads(listed.stdout)["records"][-1]["id"]
    shown = subprocess.run([str(program), "--json", "results", "show", record_id], capture_output=True, text=True,
                           env=env, timeout=60)
    validate(json.loads(shown.stdout), f"phylab-cli --json results show {record_id}", "phylab-cli-results-show")
except (json.JSONDecodeError, KeyError, IndexError) as e:
    failures.append(f"results list/show of SN-SCHEMA-3: {e!r}: {listed.stdout[:400]} {listed.stderr[:400]}")

# The benches command: a bench file naming phylab-sim (a process of its own,
# beside phylab-cli) and a bench that is not there, checked and only listed.
sim = subprocess.Popen([str(program.parent / "phylab-sim"), "--chassis-port", "0"], stdout=subprocess.PIPE, text=True)
try:
    said = {}
    for line in sim.stdout:
        key, _, value = line.partition(": ")
        said[key] = value.strip()
        if "chassis library" in said:
            break
    bench_file = work / "benches.ini"
    bench_file.write_text(f"[sim]\nport = {said['board serial']}\nchassis = {said['chassis'].split()[0]}\n"
                          f"chassis_library = {said['chassis library']}\ndescription = phylab-sim\n"
                          f"[gone]\nport = {work / 'no-tty'}\n")
    for args in (["benches"], ["benches", "--no-check"]):
        where = "phylab-cli --json " + " ".join(args)
        done = subprocess.run([str(program), "--json", *args], capture_output=True, text=True, timeout=60,
                              env=dict(env, PHYLAB_BENCH_FILE=str(bench_file)))
        try:
            doc = json.loads(done.stdout)
        except json.JSONDecodeError as e:
            failures.append(f"{where}: not one JSON document: {e}\n{done.stdout[:400]} {done.stderr[:400]}")
            continue
        if args == ["benches"] and [b["ok"] for b in doc["benches"]] != [True, False]:
            failures.append(f"{where}: expected the simulated bench to pass and the other to fail: {done.stdout}")
        validate(doc, where, "phylab-cli-benches")
finally:
    sim.kill()
    sim.wait()

for line in failures:
    print(line)
print(f"{len(rows)} bench documents, {len(schemas)} schemas: {'all valid' if not failures else 'FAILED'}")
sys.exit(1 if failures else 0)
