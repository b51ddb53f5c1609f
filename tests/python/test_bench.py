"""The phylab module against simulated benches: the dicts equal phylab-cli's JSON, failures raise,
raw access reaches the same PHY on every path, scripts, the report, threads and Ctrl-C."""

import json
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import phylab

CLI = os.environ.get("PHYLAB_CLI")
SCHEMA_DIR = pathlib.Path(os.environ.get("PHYLAB_SCHEMA_DIR", pathlib.Path(__file__).parents[2] / "docs" / "schema"))


def validate(doc):
    """Validates a document against the schema its "schema" member names, when docs/schema has it."""
    jsonschema = pytest.importorskip("jsonschema")
    path = SCHEMA_DIR / f"{doc['schema']}.schema.json"
    if not path.exists():
        return
    store = {p.name: json.loads(p.read_text()) for p in SCHEMA_DIR.glob("*.schema.json")}
    schema = store[path.name]
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    jsonschema.Draft202012Validator(schema, resolver=resolver).validate(doc)


def cli_json(bench_args, command_args):
    if not CLI:
        pytest.skip("PHYLAB_CLI names no phylab-cli")
    run = subprocess.run([CLI, "--sim", *bench_args, "--json", *command_args], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode in (0, 1), run.stderr
    return json.loads(run.stdout), run.returncode


def page_result(call):
    """A page operation's document, also when it raised for the document's errors."""
    try:
        return call(), 0
    except phylab.ChassisError as error:
        assert error.document is not None, error
        return error.document, 1


# Each row: the bench, the Python call, the same command's words.  A seed makes the bench's
# measurements repeat, so the two documents must be equal, not only alike.
SAME_AS_CLI = [
    ("open pair", dict(cable_length=80, fault="open", fault_distance=42, seed=7),
     lambda b: b.tdr(), ["tdr"]),
    ("open pair, no link", dict(cable_length=80, fault="open", fault_distance=42, seed=7),
     lambda b: b.cable_length(), ["cable-length"]),
    ("good cable", dict(cable_length=55, seed=3), lambda b: b.cable_length(), ["cable-length"]),
    ("averaged tdr", dict(cable_length=120, fault="short", fault_distance=30, seed=5),
     lambda b: b.tdr(average=True), ["tdr", "--average"]),
    ("summary", dict(seed=7), lambda b: b.summary(), ["summary"]),
    ("settings", dict(seed=7), lambda b: b.settings(), ["settings"]),
    ("register by name", dict(seed=7), lambda b: b.registers_read("bmsr"), ["registers", "read", "bmsr"]),
    ("extended register", dict(seed=7), lambda b: b.registers_read(0x0155), ["registers", "read", "0x155"]),
    ("decode", dict(), lambda b: b.registers_decode("BMCR", 0x3100), ["registers", "decode", "BMCR", "0x3100"]),
    ("loopback set", dict(seed=7), lambda b: b.loopback("digital"), ["loopback", "digital"]),
    ("power", dict(seed=7), lambda b: b.power(), ["power"]),
]


@pytest.mark.parametrize("bench_options, call, words", [row[1:] for row in SAME_AS_CLI],
                         ids=[row[0] for row in SAME_AS_CLI])
def test_page_operations_return_the_command_lines_json(bench_options, call, words):
    bench_args = []
    for key, value in bench_options.items():
        bench_args += ["--" + key.replace("_", "-"), str(value)]
    expected, status = cli_json(bench_args, words)
    with phylab.Bench.simulated(**bench_options) as bench:
        doc, raised = page_result(lambda: call(bench))
    assert doc == expected
    assert raised == status  # raised exactly when the command exits 1
    validate(doc)


def test_a_phy_strapped_to_address_21_is_found_there_and_shown_as_21():
    with phylab.Bench.simulated(seed=7, phy_address=21) as bench:
        assert bench.summary()["phy_address"] == 21
        report = bench.report(only="identity")
        identity = [s for s in report.data["sections"] if s["section"] == "identity"]
        assert identity[0]["values"]["phy_address"] == 21


def test_a_refused_chassis_read_raises_with_the_call_and_code_and_never_gives_a_number():
    with phylab.Bench.simulated(seed=7, chassis_refuse=["HTReadMII:-5"]) as bench:
        with pytest.raises(phylab.ChassisError) as page:
            bench.summary()
        assert (page.value.call, page.value.code) == ("HTReadMII", -5)
        assert page.value.document["ok"] is False
        assert page.value.document["link"]["text"] is None
        assert all(r["value"] is None for r in page.value.document["registers"])
        validate(page.value.document)
        for register in ("BMSR", 0x01, 0x0155):
            with pytest.raises(phylab.ChassisError) as raw:
                bench.mii.read(register)
            assert (raw.value.call, raw.value.code) == ("HTReadMII", -5)
        # The board's own MDIO path is not the chassis: it still reads.
        assert bench.dut.read("BMSR") & 0x0004


def test_a_silent_board_raises_link_error_and_modify_writes_nothing():
    with phylab.Bench.simulated(seed=7, serial_fault="no-reply") as bench:
        before = bench.mii.read("BMCR")
        for call in (lambda: bench.dut.read("BMCR"), lambda: bench.fpga.read(4),
                     lambda: bench.dut.modify("BMCR", 0x4000, 0x4000), lambda: bench.ts.read(0x0155)):
            with pytest.raises(phylab.LinkError):
                call()
        assert bench.mii.read("BMCR") == before


def test_a_chassis_that_cannot_be_linked_is_a_chassis_error_with_the_call():
    with pytest.raises(phylab.ChassisError) as error:
        phylab.Bench.simulated(chassis_refuse=["HTSlotReserve:-9"])
    assert error.value.call == "HTSlotReserve" and error.value.code == -9
    assert "slot 4" in str(error.value)


USAGE_ERRORS = [
    ("unknown bench option", lambda: phylab.Bench.simulated(cable_lenght=3)),
    ("bench value refused", lambda: phylab.Bench.simulated(cable_length=-4)),
    ("switch given a value", lambda: phylab.Bench.simulated(no_echo="yes")),
    ("slot out of range", lambda: phylab.Bench.connect(chassis="127.0.0.1", slot=5)),
    # The chassis address as the command line reads it, refused before any port is opened.
    ("chassis address short of a part", lambda: phylab.Bench.connect(chassis="10.0.0")),
    ("chassis port beyond 65535", lambda: phylab.Bench.connect(chassis="127.0.0.1:99999")),
    ("chassis address not text", lambda: phylab.Bench.connect(chassis=5)),
    ("wait_for_link not a bool", lambda: phylab.Bench.simulated(wait_for_link="yes")),
]


def refused_in_phylabs_words(call, *args):
    """The call raises UsageError in the module's own words, naming no function of its core."""
    with pytest.raises(phylab.UsageError) as error:
        call(*args)
    assert "_phylab" not in str(error.value) and "incompatible" not in str(error.value), error.value
    return error.value


@pytest.mark.parametrize("call", [row[1] for row in USAGE_ERRORS], ids=[row[0] for row in USAGE_ERRORS])
def test_wrong_bench_arguments_are_usage_errors(call):
    refused_in_phylabs_words(call)


@pytest.fixture(scope="module")
def shared_bench():
    with phylab.Bench.simulated(seed=11) as bench:
        yield bench


BAD_CALLS = [
    ("no such register", lambda b: b.dut.read("BMXR")),
    ("register out of range", lambda b: b.mii.read(0x10000)),
    ("value out of range", lambda b: b.dut.write("BMCR", 0x10000)),
    ("mask out of range", lambda b: b.dut.modify("BMCR", -1, 0)),
    ("fpga value out of range", lambda b: b.fpga.write(0, 1 << 32)),
    ("register beyond any C++ number", lambda b: b.dut.read(2**70)),
    ("chassis register beyond any C++ number", lambda b: b.mii.read(-2**70)),
    ("value beyond any C++ number", lambda b: b.mii.write("BMCR", 2**70)),
    ("fpga address beyond any C++ number", lambda b: b.fpga.read(2**70)),
    ("fpga address not a number", lambda b: b.fpga.read("4")),
    ("fpga write beyond any C++ number", lambda b: b.fpga.write(2**70, 0)),
    ("bad loopback mode", lambda b: b.loopback("sideways")),
    ("bad prbs length", lambda b: b.prbs_start(length=3)),
    ("unknown command", lambda b: b.command("frobnicate")),
    ("report section", lambda b: b.report(only="links")),
    ("report limit name", lambda b: b.report(only="identity", limits={"cable_length_max": 5})),
    ("unreachable BER bound", lambda b: b.report(only="prbs", prbs_seconds=1, limits={"prbs_ber_bound_max": 1e-12})),
    # A newline in a limit would set a second limit behind the caller's back.
    ("newline in a limit's value", lambda b: b.report(only="identity",
                                                      limits={"cable_length_max_m": "80\nprbs_errors_max = 5"})),
    ("newline in a limit's name", lambda b: b.report(only="identity", limits={"prbs_errors_max = 5\nx": 1})),
    # --watch repeats until stopped: a call returns one document.
    ("summary --watch", lambda b: b.command("summary", "--watch", "1")),
    ("prbs status --watch", lambda b: b.command("prbs", "status", "--watch", "1")),
    ("traffic counters --watch", lambda b: b.command("traffic", "counters", "--watch=1")),
    ("a bool for a register value", lambda b: b.dut.write("BMCR", True)),
    ("a bool for a chassis register value", lambda b: b.mii.write("BMCR", False)),
    ("script not text", lambda b: b.run_script(5)),
    ("script as bytes", lambda b: b.run_script(b"rd 1")),
    ("report sections not names", lambda b: b.report(only=5)),
    ("switch given a word", lambda b: b.tdr(average="yes")),
    ("mask not a number", lambda b: b.dut.modify("BMCR", "1", 0)),
    ("wait_for_link without a number", lambda b: b.wait_for_link("soon")),
]


@pytest.mark.parametrize("call", [row[1] for row in BAD_CALLS], ids=[row[0] for row in BAD_CALLS])
def test_bad_calls_are_usage_errors_and_the_bench_goes_on(shared_bench, call):
    refused_in_phylabs_words(call, shared_bench)
    assert shared_bench.mii.read("PHYIDR1") not in (0x0000, 0xFFFF)


def test_every_path_reaches_the_same_phy_extended_registers_included(shared_bench):
    bench = shared_bench
    prbs_length = 0x7B                              # extended: through REGCR/ADDAR
    kept = bench.mii.read(prbs_length)
    bench.mii.write(prbs_length, 0x0234)            # through the chassis
    assert bench.dut.read(prbs_length) == 0x0234    # through the board's MDIO
    assert bench.registers_read(prbs_length)["register"]["value"] == 0x0234
    assert bench.dut.modify(prbs_length, 0x00F0, 0xABCD) == 0x02C4
    assert bench.mii.read(prbs_length) == 0x02C4
    bench.dut.write(prbs_length, kept)
    # The board's MDIO master works through the FPGA's own registers.
    bench.fpga.write(2, 0)
    assert bench.fpga.read(2) == 0


def test_a_dump_file_whose_name_starts_with_a_dash_is_saved_and_compared(shared_bench, tmp_path, monkeypatch):
    # Paths are the caller's: never read as an option of the command line.
    monkeypatch.chdir(tmp_path)
    saved = shared_bench.registers_save("-bench.txt")
    assert saved["ok"] is True
    assert (tmp_path / "-bench.txt").is_file()
    assert shared_bench.registers_diff("-bench.txt")["ok"] is True


@pytest.mark.parametrize("kind", [bytes, str, pathlib.Path])
def test_a_path_given_as_bytes_names_the_file_it_holds(shared_bench, tmp_path, monkeypatch, kind):
    monkeypatch.chdir(tmp_path)
    name = b"dump.txt" if kind is bytes else kind("dump.txt")
    assert shared_bench.registers_save(name)["ok"] is True
    assert shared_bench.registers_diff(name)["ok"] is True
    report = shared_bench.report(only="identity")
    report.write_json(b"r.json" if kind is bytes else kind("r.json"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dump.txt", "r.json"]


def test_scripts_run_and_failed_accesses_raise(shared_bench):
    run = shared_bench.run_script("rd 2\nrd 3\n")
    assert run.script_errors == 0
    assert run.lines[-2:] == ["<rd %d> = %X" % (reg, shared_bench.mii.read(reg)) for reg in (2, 3)]
    with phylab.Bench.simulated(seed=7, chassis_refuse=["HTReadMII:-5"]) as bench:
        with pytest.raises(phylab.ChassisError) as error:
            bench.run_script("rd 1")
        assert (error.value.call, error.value.code) == ("HTReadMII", -5)
        assert error.value.run.lines[-2:] == [
            "<rd 1> = FFFF",
            "Script Error: <rd 1: the read of register 1 through the chassis failed, the value is not the register's>"]


def test_the_report_returns_its_document_and_writes_its_files(tmp_path):
    with phylab.Bench.simulated(seed=7, cable_length=80) as bench:
        report = bench.report(only=["identity", "cable_length", "registers"], limits={"cable_length_max_m": 50})
        assert report.verdict == "fail"
        validate(report.data)
        verdicts = {s["section"]: s["verdict"] for s in report.data["sections"]}
        assert verdicts["identity"] == "pass" and verdicts["cable_length"] == "fail"
        assert verdicts["link"] == "skipped"
        report.write_json(tmp_path / "r.json")
        report.write_html(tmp_path / "r.html")
        assert json.loads((tmp_path / "r.json").read_text()) == report.data
        assert (tmp_path / "r.html").read_text().lstrip().lower().startswith("<!doctype html")
        assert bench.report(only="identity").passed


def test_benches_in_threads_each_answer_for_their_own_cable():
    lengths = [20, 60, 100, 140]
    results = {}

    def measure(length):
        with phylab.Bench.simulated(cable_length=length) as bench:
            results[length] = bench.cable_length()["length_m"]

    threads = [threading.Thread(target=measure, args=(length,)) for length in lengths]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert sorted(results) == lengths
    for length in lengths:
        assert abs(results[length] - length) <= 10, results


# Each row: what runs in a thread while the main thread closes the bench.  The
# operation ends (stopped, or refused as the bench is closed) and nothing
# crashes; run in a child so a crash is a failed test, not a lost worker.
CLOSED_WHILE_RUNNING = textwrap.dedent("""
    import sys, threading, time, phylab
    operation = sys.argv[1]
    # Reads slow enough to be under way when the bench closes (a report's
    # own save and restore take long enough as they are).
    latency = 50 if operation == "read" else 0
    bench = phylab.Bench.simulated(seed=7, chassis_latency=latency, wait_for_link=False)
    calls = {
        "script": lambda: bench.run_script("delay 20000"),
        "read": lambda: [bench.mii.read("BMSR") for _ in range(400)],
        "report": lambda: bench.report(only="link"),
    }
    outcome = []
    started = threading.Event()
    def run():
        started.set()
        try:
            calls[operation]()
            outcome.append("ended")
        except phylab.UsageError as error:
            outcome.append("refused: %s" % error)
        except phylab.PhylabError as error:
            outcome.append("failed: %s" % error)
    thread = threading.Thread(target=run)
    thread.start()
    started.wait(10)
    began = time.monotonic()
    bench.close()
    thread.join(10)
    print(bench.closed, thread.is_alive(), "%.1f" % (time.monotonic() - began), outcome, flush=True)
    try:
        bench.mii.read("BMSR")
    except phylab.UsageError as error:
        print("then:", error)
""")


@pytest.mark.parametrize("operation", ["script", "read", "report"])
def test_closing_a_bench_while_another_thread_uses_it_stops_that_use(operation):
    child = subprocess.run([sys.executable, "-c", CLOSED_WHILE_RUNNING, operation], capture_output=True, text=True,
                           timeout=60, env=dict(os.environ))
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    closed, alive, seconds = lines[0].split()[:3]
    assert (closed, alive) == ("True", "False"), lines
    assert float(seconds) < 5, lines
    assert lines[1] == "then: the bench is closed"


def test_each_simulated_bench_unmaps_its_chassis_library_when_closed():
    def library_maps():
        with open("/proc/self/maps") as maps:
            return sum(1 for line in maps if "phylab-python-" in line)

    before = library_maps()
    for _ in range(3):
        with phylab.Bench.simulated(wait_for_link=False) as bench:
            assert library_maps() > before
            assert bench.mii.read("PHYIDR1") not in (0x0000, 0xFFFF)
    assert library_maps() == before


STOPPED = textwrap.dedent("""
    import sys, time, phylab
    with phylab.Bench.simulated(seed=7) as bench:
        before = bench.loopback()["mode"]
        print("ready", flush=True)
        started = time.monotonic()
        try:
            if sys.argv[1] == "script":
                bench.run_script("delay 20000")
            else:
                bench.report(only="prbs", prbs_seconds=30)
        except KeyboardInterrupt as interrupt:
            report = getattr(interrupt, "report", None)
            print("interrupted", report.verdict if report else None, report and report.data["stopped"], flush=True)
        print("mode", before, bench.loopback()["mode"], flush=True)
""")


def waits_in_a_system_call(pid, deadline):
    """True once the process's main thread sits blocked in a system call (an operation under way
    waits: a poll, a sleep, a lock), before the deadline; it gives no event for it, so it is asked
    every millisecond."""
    path = pathlib.Path(f"/proc/{pid}/syscall")
    while time.monotonic() < deadline:
        first = path.read_text().split()[0]
        if first.isdigit():
            return True
        time.sleep(0.001)
    return False


# A stopped report puts the PHY back without waiting for the link to return, and the
# KeyboardInterrupt carries it, incomplete, as `report`.
@pytest.mark.parametrize("operation, report", [("script", ["None", "None"]), ("report", ["incomplete", "True"])])
def test_ctrl_c_stops_a_long_operation_within_a_second_and_the_phy_is_put_back(operation, report, tmp_path):
    # Its own TMPDIR: the bench's library copy and the script's folder are gone after it.
    child = subprocess.Popen([sys.executable, "-c", STOPPED, operation], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, TMPDIR=str(tmp_path)))
    assert child.stdout.readline().strip() == "ready"
    assert waits_in_a_system_call(child.pid, deadline=time.monotonic() + 20)
    pressed = time.monotonic()
    child.send_signal(signal.SIGINT)
    line = child.stdout.readline().split()
    stopped_after = time.monotonic() - pressed
    # The rest from the same buffered reader: communicate() with a timeout reads the pipe itself and
    # would miss lines that readline() had already buffered with the first.
    child.wait(timeout=30)
    rest = child.stdout.read().split()
    assert line == ["interrupted", *report]
    assert stopped_after < 1.0
    assert rest == ["mode", "normal", "normal"]
    assert list(tmp_path.iterdir()) == []


@pytest.mark.phylab_bench(cable_length=35, seed=2)
def test_the_fixture_takes_the_markers_bench_options(phylab_bench):
    assert abs(phylab_bench.cable_length()["length_m"] - 35) <= 5
    assert "--cable-length 35" in phylab_bench.connection


def test_crossed_pairs_keep_the_distance_and_amplitude_of_their_echo():
    with phylab.Bench.simulated(fault="crossed", fault_distance=25, seed=3, wait_for_link=False) as bench:
        found = [page_result(bench.tdr)[0]["pairs"], bench.report(only="reflectometry").section("reflectometry")["pairs"]]
    for pairs in found:
        assert [p["kind"] for p in pairs] == ["crossed", "crossed"]
        for pair in pairs:
            assert abs(pair["distance_m"] - 25) <= 3, pair
            assert 0 < pair["amplitude"] < 0.5, pair


def test_wait_for_link_returns_once_the_link_is_up_and_says_when_it_is_not():
    with phylab.Bench.simulated(seed=7, autoneg_time=1500, wait_for_link=False) as bench:
        assert bench.summary()["link"]["text"] == "Down"
        began = time.monotonic()
        assert bench.wait_for_link(10) is True
        assert time.monotonic() - began < 5
        assert bench.summary()["link"]["text"] == "Up"
    with phylab.Bench.simulated(seed=7, partner="none", wait_for_link=False) as bench:
        began = time.monotonic()
        assert bench.wait_for_link(0.5) is False
        assert 0.4 < time.monotonic() - began < 3


# Each row: an operation that runs for tens of seconds unless stopped, and what it gives stopped.
STOPPED_FROM_ANOTHER_THREAD = [
    ("script", lambda b: b.run_script("delay 20000").lines[0].startswith("RunScript")),
    ("report", lambda b: b.report(only="prbs", prbs_seconds=30).data["stopped"]),
]


@pytest.mark.parametrize("call", [row[1] for row in STOPPED_FROM_ANOTHER_THREAD],
                         ids=[row[0] for row in STOPPED_FROM_ANOTHER_THREAD])
def test_stop_from_another_thread_ends_the_running_operation_and_the_bench_goes_on(call):
    with phylab.Bench.simulated(seed=7) as bench:
        outcome = []
        worker = threading.Thread(target=lambda: outcome.append(call(bench)))
        began = time.monotonic()
        worker.start()
        # stop() ends what runs now: asked until the worker's operation has ended.
        while worker.is_alive() and time.monotonic() - began < 15:
            bench.stop()
            worker.join(0.05)
        assert not worker.is_alive()
        assert time.monotonic() - began < 10
        assert outcome == [True]
        # The stop was for that operation: the next one runs whole.
        assert bench.run_script("delay 300").script_errors == 0
        assert bench.mii.read("PHYIDR1") not in (0x0000, 0xFFFF)
