"""Bench.report(serial=...) stores the board's record as `phylab-cli report --serial` does: the same
fields, the report's JSON whole, an interrupted or unstorable record said as such."""

import json
import os
import subprocess

import pytest

import phylab

CLI = os.environ.get("PHYLAB_CLI")


def cli(*args, check=True):
    if not CLI:
        pytest.skip("PHYLAB_CLI names no phylab-cli")
    run = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)
    if check:
        assert run.returncode not in (2, 124), run.stderr  # a failed board is a record too
    return run


def records(store):
    return json.loads(cli("results", "list", "--results", str(store), "--json").stdout)["records"]


def test_a_record_stored_from_python_equals_the_command_lines(tmp_path):
    store = tmp_path / "line.sqlite"
    limits = tmp_path / "limits.txt"
    limits.write_text("cable_length_max_m = 50\n")
    cli("--sim", "--seed", "7", "--cable-length", "80", "report", "--only", "identity,cable_length",
        "--limits", str(limits), "--serial", "SN-CLI", "--station", "st-1", "--operator", "ann",
        "--results", str(store))
    with phylab.Bench.simulated(seed=7, cable_length=80) as bench:
        report = bench.report(only=["identity", "cable_length"], limits=limits, serial="SN-PY", station="st-1",
                              operator="ann", results=store)
    assert report.verdict == "fail"
    assert report.record and "stored in " + str(store) in report.record
    by_serial = {r["serial"]: r for r in records(store)}
    assert set(by_serial) == {"SN-CLI", "SN-PY"}
    py_record, cli_record = by_serial["SN-PY"], by_serial["SN-CLI"]
    for key in ("station", "operator", "tool_version", "verdict", "error", "limits_file", "limits_sha256"):
        assert py_record[key] == cli_record[key], key
    assert py_record["bench"].startswith("simulated bench (")
    # The report's own JSON kept whole, one record per board.
    shown = json.loads(cli("results", "show", py_record["id"], "--results", str(store), "--json").stdout)
    assert json.dumps(shown["record"]["report"], sort_keys=True) == json.dumps(report.data, sort_keys=True)


def test_a_record_that_cannot_be_stored_raises_with_the_report(tmp_path):
    with phylab.Bench.simulated(seed=7) as bench:
        with pytest.raises(phylab.RecordError) as lost:
            bench.report(only="identity", serial="SN-1", results=tmp_path)  # a folder, not a file
        assert lost.value.report.verdict == "pass"
        assert str(lost.value).startswith("the results database ") and "could not be opened" in str(lost.value)


@pytest.mark.parametrize("given, words", [
    (dict(station="st-1"), "give --serial"),
    (dict(serial=""), "--serial"),
    (dict(serial="SN\n2"), "control character"),
    (dict(serial=7), "serial: expected a str"),
])
def test_wrong_record_arguments_are_refused_before_the_report_runs(tmp_path, given, words):
    with phylab.Bench.simulated(seed=7, wait_for_link=False) as bench:
        with pytest.raises(phylab.UsageError, match=words):
            bench.report(only="identity", results=tmp_path / "r.sqlite", **given)
    assert not (tmp_path / "r.sqlite").exists()
