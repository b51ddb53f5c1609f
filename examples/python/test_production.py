"""An example production test: each board is judged the way the bring-up report judges it, with the
report's limits, and its report is kept beside the test results.

    pytest -p phylab.pytest_plugin -n 4 examples/python                 # four simulated benches at once
    pytest -p phylab.pytest_plugin examples/python --phylab-chassis 10.0.0.5 --phylab-slot 2 \\
        --phylab-port /dev/ttyUSB0                                       # the real bench

(With the module installed, pytest loads the plugin itself: leave out "-p phylab.pytest_plugin".)
Each test gets its own bench from the phylab_bench fixture; with -n 4, four pytest workers test four
benches in parallel.  On a real bench the tests with simulated faults are skipped.
"""

import os
import pathlib
from typing import Any, Dict, List, Tuple

import pytest

import phylab

# The line's limits: the report's defaults, with the cable this station uses.
LIMITS = {"cable_length_max_m": 100, "prbs_errors_max": 0, "traffic_lost_frames_max": 0}
RESULTS = pathlib.Path(os.environ.get("PHYLAB_RESULTS", "production-results"))


def judge(bench: phylab.Bench, board: str) -> Tuple[List[str], phylab.Report]:
    """The report's verdict per section: the sections that did not pass, and the report."""
    report = bench.report(limits=LIMITS, prbs_seconds=1, frames=1000)
    RESULTS.mkdir(parents=True, exist_ok=True)
    report.write_json(RESULTS / f"{board}.json")
    report.write_html(RESULTS / f"{board}.html")
    problems = [f"{s['section']}: {s['verdict']}: {s['reason']}" for s in report.data["sections"]
                if s["verdict"] not in ("pass", "skipped")]
    return problems, report


@pytest.mark.parametrize("board", ["board-1", "board-2", "board-3", "board-4"])
def test_board_passes_production(phylab_bench: phylab.Bench, board: str) -> None:
    identity = phylab_bench.registers_read("PHYIDR1")["register"]["value"]
    assert identity not in (0x0000, 0xFFFF), "no PHY answers"
    problems, report = judge(phylab_bench, board)
    assert not problems, "\n".join(problems)
    assert report.passed
    # What the report measured, for the line's records.
    cable = report.section("cable_length")
    print(board, report.verdict, cable["reason"])


# Boards with a known fault must be caught, each by the section that judges that fault.
FAULTS: List[Tuple[str, Dict[str, Any], str]] = [
    ("open pair", dict(fault="open", fault_distance=12), "reflectometry"),
    ("lossy echo", dict(echo_drop=5, seed=1), "traffic"),
    ("prbs errors", dict(prbs_errors=50, seed=1), "prbs"),
    ("long cable", dict(cable_length=140, seed=1), "cable_length"),
]


@pytest.mark.parametrize("options, section", [pytest.param(o, s, id=name, marks=pytest.mark.phylab_bench(**o))
                                              for name, o, s in FAULTS])
def test_a_faulty_board_is_caught(phylab_bench: phylab.Bench, options: Dict[str, Any], section: str) -> None:
    problems, report = judge(phylab_bench, "faulty-" + section)
    assert not report.passed
    assert any(p.startswith(section + ":") for p in problems), problems
