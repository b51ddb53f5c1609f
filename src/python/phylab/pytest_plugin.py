"""The phylab pytest plugin: a `phylab_bench` fixture, the `phylab_bench` marker, a `serial`
fixture, and what a production line needs around them.

Installed, pytest loads it by its entry point; from a source tree, `pytest -p phylab.pytest_plugin`.

    @pytest.mark.phylab_bench(cable_length=80, fault="open", fault_distance=42)
    def test_open_pair_found(phylab_bench):
        assert phylab_bench.tdr()["ok"]

By default every test gets a fresh simulated bench with the marker's options.  With
--phylab-chassis (and --phylab-port, --phylab-slot, --phylab-smartbits-lib) the tests run
against the real bench instead; a test whose marker asks for simulated bench options is skipped
there, since a real bench cannot take them.

A line with several benches names them in a file, one bench a line (`#` starts a comment):

    --sim --seed 3 --cable-length 50          # a simulated bench, with options of --sim
    --port /dev/ttyUSB0 --chassis 10.0.0.5 --slot 2
    bench-3                                    # a bench of the bench file, by name

and runs `pytest -n N --phylab-benches FILE`: pytest-xdist's worker gwK takes line K alone, so
no two workers share a bench; more workers than benches is a usage error.  Without xdist the
first line is the bench.

The board's serial number comes from --phylab-serial (given once per bench, in the order of the
benches), or the `serial` fixture asks the operator once per board (a barcode scanner types it).
With --phylab-results (an SQLite file or a postgresql:// URL) every report a test makes stores
the board's record as `phylab-cli report --serial` does.  A report made in a test gives every
measurement as a JUnit property (--junitxml).  A bench fault (the chassis, the board's link)
is reported as a test error, a board fault (an assertion on what was measured) as a failure.
The module says what it does on the logger "phylab".
"""

from __future__ import annotations

import logging
import os
import shlex
import sys
from typing import Any, Callable, Dict, Generator, Iterator, List, Optional

import pytest

import phylab

_log = logging.getLogger("phylab")


def pytest_addoption(parser: Any) -> None:
    group = parser.getgroup("phylab", "phylab bench")
    group.addoption("--phylab-port", default=None, help="the real board's serial device (e.g. /dev/ttyUSB0)")
    group.addoption("--phylab-chassis", default=None, help="the real chassis, IP[:PORT]")
    group.addoption("--phylab-slot", type=int, default=4, help="the chassis slot, 1 to 4 (default 4)")
    group.addoption("--phylab-smartbits-lib", default=None, help="the chassis library (default libsmartbits.so)")
    group.addoption("--phylab-benches", default=None, metavar="FILE",
                    help="the line's benches, one a line; each pytest-xdist worker takes its own")
    group.addoption("--phylab-serial", action="append", default=None, metavar="SN",
                    help="the board's serial number (once per bench, in the order of the benches); "
                         "without it the serial fixture asks")
    group.addoption("--phylab-results", default=None, metavar="URL",
                    help="store each report's record here (an SQLite file or a postgresql:// URL)")
    group.addoption("--phylab-station", default=None, help="the station's name in the records")
    group.addoption("--phylab-operator", default=None, help="the operator's name in the records")


# ---- The bench list ----------------------------------------------------------------

class BenchLine:
    """One line of the bench list: a simulated bench (its --sim words), a real one (port,
    chassis, slot, library), or a bench of the bench file by name."""

    def __init__(self, number: int, text: str) -> None:
        self.number, self.text = number, text
        self.sim_words: Optional[List[str]] = None
        self.name: Optional[str] = None
        self.real: Dict[str, Any] = {}
        try:
            words = shlex.split(text, comments=True)
        except ValueError as error:
            raise pytest.UsageError(f"line {number}: {error}")
        if words[0] == "--sim":
            self.sim_words = words[1:]
        elif not words[0].startswith("-"):
            if len(words) != 1:
                raise pytest.UsageError(f"line {number}: a bench's name stands alone, got {text!r}")
            self.name = words[0]
        else:
            options = {"--port": "port", "--chassis": "chassis", "--slot": "slot", "--smartbits-lib": "smartbits_lib"}
            i = 0
            while i < len(words):
                key = options.get(words[i])
                if key is None or i + 1 >= len(words):
                    raise pytest.UsageError(
                        f"line {number}: expected --sim [options], --port DEVICE [--chassis IP[:PORT]] [--slot N] "
                        f"[--smartbits-lib PATH] or a bench's name, got {words[i]!r}")
                self.real[key] = words[i + 1]
                i += 2
            if "slot" in self.real:
                if not self.real["slot"].isdigit():
                    raise pytest.UsageError(f"line {number}: --slot expects 1 to 4, got {self.real['slot']!r}")
                self.real["slot"] = int(self.real["slot"])

    def open(self, options: Dict[str, Any]) -> phylab.Bench:
        """The bench, with the test marker's simulated bench options (a real bench takes none)."""
        if self.sim_words is not None:
            return phylab.Bench._simulated_from_words(self.sim_words + phylab._bench_option_words(options))
        if options:
            pytest.skip("needs a simulated bench with " + ", ".join(f"{k}={v!r}" for k, v in options.items()))
        if self.name is not None:
            opener: Optional[Callable[[str], phylab.Bench]] = getattr(phylab.Bench, "open", None)
            if opener is None:
                raise pytest.UsageError(f"line {self.number}: this phylab opens no bench by name ({self.name!r})")
            return opener(self.name)
        return phylab.Bench.connect(**self.real)


def read_bench_list(path: str) -> List[BenchLine]:
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        raise pytest.UsageError(f"--phylab-benches: {error.strerror}: {path}")
    benches = [BenchLine(number, line) for number, line in enumerate(text.splitlines(), 1)
               if line.strip() and not line.strip().startswith("#")]
    if not benches:
        raise pytest.UsageError(f"--phylab-benches: {path} names no bench")
    return benches


def worker_index() -> int:
    """This pytest-xdist worker's number (gw3: 3), 0 without xdist."""
    worker = os.environ.get("PYTEST_XDIST_WORKER", "")
    return int(worker[2:]) if worker.startswith("gw") and worker[2:].isdigit() else 0


def pytest_configure(config: Any) -> None:
    config.addinivalue_line(
        "markers",
        "phylab_bench(**options): options of the simulated bench for the phylab_bench fixture "
        "(cable_length=80, fault='open', seed=7...; phylab.bench_options_help() lists them)")
    path = config.getoption("--phylab-benches")
    if not path:
        return
    benches = read_bench_list(path)
    config._phylab_benches = benches
    # Checked where the workers are counted (the controller) and in each worker.
    workers = config.getoption("numprocesses", None) if hasattr(config.option, "numprocesses") else None
    if isinstance(workers, int) and workers > len(benches):
        raise pytest.UsageError(
            f"--phylab-benches: {workers} workers but {path} names {len(benches)} "
            f"bench{'es' if len(benches) != 1 else ''}: give -n {len(benches)} or name more benches")
    if worker_index() >= len(benches):
        raise pytest.UsageError(f"--phylab-benches: worker gw{worker_index()} has no bench: {path} names "
                                f"{len(benches)}")
    serials = config.getoption("--phylab-serial")
    if serials and len(serials) not in (1, len(benches)):
        raise pytest.UsageError(f"--phylab-serial: given {len(serials)} times for {len(benches)} benches")


def _real(config: Any) -> bool:
    return bool(config.getoption("--phylab-chassis") or config.getoption("--phylab-port"))


def _bench_name(config: Any) -> str:
    benches = getattr(config, "_phylab_benches", None)
    if benches:
        line = benches[worker_index()]
        return f"bench {worker_index() + 1} ({line.text.strip()})"
    return "the bench"


# ---- The board's serial number ---------------------------------------------------

def _ask_operator(config: Any, prompt: str) -> str:
    """A line the operator types (or a scanner sends) for `prompt`: the terminal when there is
    one, else standard input, with pytest's capture set aside meanwhile."""
    capture = config.pluginmanager.getplugin("capturemanager")
    answer = ""
    if capture is not None:
        capture.suspend_global_capture(in_=True)
    try:
        try:
            with open("/dev/tty", "r+", encoding="utf-8") as tty:
                tty.write(prompt)
                tty.flush()
                answer = tty.readline()
        except OSError:
            sys.stderr.write(prompt)
            sys.stderr.flush()
            answer = sys.stdin.readline()
    finally:
        if capture is not None:
            capture.resume_global_capture()
    return answer.strip()


@pytest.fixture(scope="session")
def serial(request: Any) -> str:
    """The serial number of the board on this worker's bench: --phylab-serial, else asked of
    the operator once (the scanner's line will do)."""
    config = request.config
    given = config.getoption("--phylab-serial")
    if given:
        return str(given[worker_index()] if len(given) > 1 else given[0])
    answer = _ask_operator(config, f"phylab: serial number of the board on {_bench_name(config)}: ")
    if not answer:
        raise pytest.UsageError("no serial number given: type or scan it, or give --phylab-serial SN")
    _log.info("board on %s: serial %s", _bench_name(config), answer)
    return answer


# ---- The bench fixture -------------------------------------------------------------

def _record_properties(record_property: Callable[[str, Any], None], report: phylab.Report) -> None:
    """Each measurement of the report as a JUnit property: section.name = value [unit]."""
    record_property("phylab.verdict", report.verdict)
    for section in report.data.get("sections", []):
        key = section.get("section")
        record_property(f"{key}.verdict", section.get("verdict"))
        units = section.get("units") or {}
        for name, value in (section.get("values") or {}).items():
            unit = units.get(name)
            record_property(f"{key}.{name}", value if unit is None or value is None else f"{value} {unit}")
    if report.record:
        record_property("phylab.record", report.record)


@pytest.fixture
def phylab_bench(request: Any, record_property: Callable[[str, Any], None]) -> Iterator[phylab.Bench]:
    """A bench for one test: this worker's bench of --phylab-benches, the real one named by
    --phylab-port / --phylab-chassis / --phylab-slot, or a simulated one (with the phylab_bench
    marker's options).  Closed after the test."""
    config = request.config
    options: Dict[str, Any] = {}
    for marker in reversed(list(request.node.iter_markers("phylab_bench"))):
        if marker.args:
            raise pytest.UsageError(f"{request.node.nodeid}: the phylab_bench marker takes bench options by name "
                                    f"(cable_length=80), not {marker.args!r}")
        options.update(marker.kwargs)
    benches = getattr(config, "_phylab_benches", None)
    if benches:
        bench = benches[worker_index()].open(options)
    elif _real(config):
        if options:
            pytest.skip("needs a simulated bench with " + ", ".join(f"{k}={v!r}" for k, v in options.items()))
        bench = phylab.Bench.connect(port=config.getoption("--phylab-port"),
                                     chassis=config.getoption("--phylab-chassis"),
                                     slot=config.getoption("--phylab-slot"),
                                     smartbits_lib=config.getoption("--phylab-smartbits-lib"))
    else:
        bench = phylab.Bench.simulated(**options)
    results = config.getoption("--phylab-results")
    if results:
        bench._report_defaults.update(results=results, station=config.getoption("--phylab-station"),
                                      operator=config.getoption("--phylab-operator"),
                                      serial_source=lambda: request.getfixturevalue("serial"))
    bench._report_listeners.append(lambda report: _record_properties(record_property, report))
    with bench:
        yield bench


# ---- Bench faults are errors, board faults failures ----------------------------------

# The bench did not do its part: the chassis refused or the board's link failed, or the
# record could not be kept.  None of these says anything about the board under test.
BENCH_FAULTS = (phylab.ChassisError, phylab.LinkError, phylab.RecordError)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: Any, call: Any) -> Generator[None, Any, None]:
    outcome = yield
    report = outcome.get_result()
    if call.when == "call" and report.failed and call.excinfo is not None \
            and isinstance(call.excinfo.value, BENCH_FAULTS):
        # Reported as pytest reports an error: not in the test's own body.  JUnit writes it
        # as <error>, the terminal counts it under errors.
        report.when = "setup"
        report.sections.append(("phylab", f"bench fault, not the board's: {type(call.excinfo.value).__name__}: "
                                          f"{call.excinfo.value}"))
