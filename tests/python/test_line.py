"""The pytest plugin on a production line: pytest -n 2 over a list of two simulated benches, each
worker on its own; serial numbers, records stored as the command line stores them, measurements as
JUnit properties, bench faults as errors and board faults as failures, and the refusals."""

import json
import os
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ElementTree

import pytest

CLI = os.environ.get("PHYLAB_CLI")

LINE_TESTS = textwrap.dedent("""
    import os
    import pytest

    CABLE = {"gw0": 30, "gw1": 130}

    @pytest.mark.parametrize("board", range(4))
    def test_each_worker_has_its_own_bench(phylab_bench, serial, board):
        worker = os.environ["PYTEST_XDIST_WORKER"]
        assert f"--cable-length {CABLE[worker]}" in phylab_bench.connection
        assert serial == {"gw0": "SN-A", "gw1": "SN-B"}[worker]
        report = phylab_bench.report(only=["identity", "cable_length"], limits={"cable_length_max_m": 100})
        assert report.passed

    def test_a_chassis_that_refuses_is_the_benchs_fault(phylab_bench):
        phylab_bench.mii.read("BMSR")

    @pytest.mark.phylab_bench(chassis_refuse=["HTReadMII:-5"])
    def test_marker_options_reach_the_listed_bench(phylab_bench):
        phylab_bench.summary()
""")


def run_pytest(tmp_path, files, *args, stdin=None):
    tests = tmp_path / "tests"
    tests.mkdir(exist_ok=True)
    for name, text in files.items():
        (tests / name).write_text(text)
    env = dict(os.environ)
    env.pop("PYTEST_XDIST_WORKER", None)
    env.pop("PYTEST_ADDOPTS", None)
    return subprocess.run([sys.executable, "-m", "pytest", "-p", "phylab.pytest_plugin", "-p", "no:cacheprovider",
                           "-rA", *args, str(tests)], capture_output=True, text=True, cwd=tmp_path, env=env,
                          input=stdin, timeout=240, start_new_session=True)


def test_two_workers_on_two_benches_store_records_and_report_measurements(tmp_path):
    benches = tmp_path / "benches.txt"
    benches.write_text("# the line\n--sim --seed 3 --cable-length 30\n\n--sim --seed 4 --cable-length 130  # long\n")
    store = tmp_path / "line.sqlite"
    junit = tmp_path / "junit.xml"
    run = run_pytest(tmp_path, {"test_line_inner.py": LINE_TESTS}, "-n", "2", "--phylab-benches", str(benches),
                     "--phylab-serial", "SN-A", "--phylab-serial", "SN-B", "--phylab-results", str(store),
                     "--phylab-station", "line-1", f"--junitxml={junit}")
    out = run.stdout + run.stderr
    cases = {c.get("name"): c for c in ElementTree.parse(junit).getroot().iter("testcase")}
    reports = [c for name, c in cases.items() if name.startswith("test_each_worker")]
    assert len(reports) == 4, out
    for case in reports:
        properties = {p.get("name"): p.get("value") for p in case.iter("property")}
        long_cable = properties["cable_length.verdict"] == "fail"
        # A board fault is a failure that says which section failed and why.
        failure = case.find("failure")
        assert (failure is not None) == long_cable, out
        if long_cable:
            assert "cable_length: fail:" in failure.get("message", "") + (failure.text or ""), failure.text
        assert "identity.phy_address" in properties and "phylab.record" in properties, properties
    # A chassis that refuses is the bench's fault: an error, not a failure.
    refused = cases["test_marker_options_reach_the_listed_bench"]
    assert refused.find("error") is not None and refused.find("failure") is None, out
    assert cases["test_a_chassis_that_refuses_is_the_benchs_fault"].find("error") is None, out
    # Every report's record, under the serial of the board on that worker's bench.
    if CLI:
        listed = subprocess.run([CLI, "results", "list", "--results", str(store), "--json"], capture_output=True,
                                text=True, timeout=60)
        records = json.loads(listed.stdout)["records"]
        assert sorted((r["serial"], r["verdict"], r["station"]) for r in records) == sorted(
            (("SN-A", "pass", "line-1") if "--seed 3 " in r["bench"] else ("SN-B", "fail", "line-1")) for r in records)
        assert len(records) == 4


@pytest.mark.parametrize("files, args, words", [
    ({"test_x.py": "def test_x(phylab_bench):\n    pass\n"}, ["-n", "3", "--phylab-benches", "two"],
     "3 workers but"),
    ({"test_x.py": "def test_x(phylab_bench):\n    pass\n"}, ["-p", "no:xdist", "--phylab-benches", "bad"],
     "line 1: expected --sim"),
    ({"test_x.py": "import pytest\n@pytest.mark.phylab_bench('open')\ndef test_x(phylab_bench):\n    pass\n"},
     ["-p", "no:xdist"], "takes bench options by name"),
], ids=["more workers than benches", "a line that is no bench", "marker options without names"])
def test_a_wrong_line_set_up_is_refused_with_its_reason(tmp_path, files, args, words):
    (tmp_path / "two").write_text("--sim --seed 1\n--sim --seed 2\n")
    (tmp_path / "bad").write_text("--sip --seed 1\n")
    run = run_pytest(tmp_path, files, *args)
    assert run.returncode != 0
    assert words in run.stdout + run.stderr


def test_the_operator_is_asked_once_for_the_boards_serial(tmp_path):
    files = {"test_s.py": "def test_a(serial):\n    assert serial == 'SN-42'\n\n"
                          "def test_b(serial):\n    assert serial == 'SN-42'\n"}
    run = run_pytest(tmp_path, files, "-p", "no:xdist", stdin="SN-42\n")
    assert run.returncode == 0, run.stdout + run.stderr
    assert (run.stdout + run.stderr).count("serial number of the board") == 1
