"""phylab: bring-up and production test of 10/100 Ethernet PHYs from Python.

The same engine as phylab-cli, in one process: every page operation returns
the dict the command prints with --json (docs/cli-json.md), the report
returns its JSON document (docs/report.md), and failures raise LinkError,
ChassisError or UsageError.  docs/python.md is the guide.

    import phylab
    with phylab.Bench.simulated(cable_length=80, fault="open", fault_distance=42, seed=7) as bench:
        print(bench.summary()["link"]["text"])
        print(bench.dut.read("BMSR"))
"""

from __future__ import annotations

import json
import logging
import os
from typing import Any, Callable, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from ._errors import ChassisError, LinkError, PhylabError, RecordError, UsageError
from . import _phylab

__all__ = ["Bench", "Report", "ScriptRun", "Registers", "FpgaRegisters", "PhylabError", "LinkError",
           "ChassisError", "UsageError", "RecordError", "bench_options_help", "benches", "__version__"]
__version__: str = _phylab.version

# What the module says besides its results (a record stored, a bench taken): the logger "phylab".
_log = logging.getLogger("phylab")

Register = Union[int, str]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _path(path: PathLike) -> str:
    """A path as text: bytes (and a path object holding bytes) are decoded as the file system
    does, so b"dump.txt" names dump.txt."""
    if isinstance(path, bool) or not isinstance(path, (str, bytes, os.PathLike)):
        raise UsageError(f"a path is a str, bytes or os.PathLike, not {path!r}")
    return os.fsdecode(path)


def bench_options_help() -> str:
    """The options of the simulated bench, one line each, as `phylab-cli --help` lists them
    (keyword names take underscores: --cable-length is cable_length)."""
    return _phylab.bench_options_help()


def benches(bench_file: Optional[PathLike] = None) -> List[Dict[str, Any]]:
    """The benches of the bench file (docs/benches.md), each a dict with name, port, chassis,
    slot, chassis_library and description (None where the file gives none).  A missing file has
    none; a file that was refused raises UsageError naming its line."""
    return _phylab.read_bench_file(_path(bench_file) if bench_file is not None else "")[1]


def _bench_option_words(options: Mapping[str, Any]) -> List[str]:
    """Keyword bench options (cable_length=80, no_echo=True) as the words of phylab-cli --sim."""
    args: List[str] = []
    for key, value in options.items():
        name = "--" + key.replace("_", "-")
        takes = _phylab.bench_option_values(name)
        if takes < 0:
            raise UsageError(f"no bench option {key!r} (see phylab.bench_options_help())")
        if takes == 0:
            if not isinstance(value, bool):
                raise UsageError(f"{key} is a switch: give True or False, not {value!r}")
            if value:
                args.append(name)
            continue
        if value is None:
            continue
        values = value if isinstance(value, (list, tuple)) else [value]
        for one in values:
            if isinstance(one, bool):
                raise UsageError(f"{key} takes a value, not {one!r}")
            args.extend([name, str(one)])
    return args


def _flags(**options: Any) -> List[str]:
    """Keyword arguments as command line options: True is a switch, None and False leave the
    option out, anything else is its value."""
    args: List[str] = []
    for key, value in options.items():
        if value is None or value is False:
            continue
        name = "--" + key.replace("_", "-")
        args.append(name) if value is True else args.extend([name, str(value)])
    return args


def _address_text(reg: Register) -> str:
    if isinstance(reg, bool) or not isinstance(reg, (int, str)):
        raise UsageError("a register is a name (\"BMSR\") or an address (int)")
    return reg if isinstance(reg, str) else "0x%02X" % reg


class Registers:
    """PHY registers by name ("BMSR") or address; extended ones (32 and up) through
    REGCR/ADDAR.  A failed read raises, it never gives a number."""

    def __init__(self, core: _phylab.Bench, path: str, number: int = 0) -> None:
        self._core, self._path, self._number = core, path, number

    def read(self, reg: Register) -> int:
        """The register's 16-bit value."""
        if self._path == "mii":
            return self._core.mii_read(reg)
        return self._core.mdio_read(self._number, reg)

    def write(self, reg: Register, value: int) -> None:
        """Writes a 16-bit value."""
        if self._path == "mii":
            self._core.mii_write(reg, value)
        else:
            self._core.mdio_write(self._number, reg, value)

    def modify(self, reg: Register, mask: int, value: int) -> int:
        """Read-modify-write: the bits of `mask` take those of `value`, the others keep what
        the register holds.  Nothing is written when the read fails.  The value written."""
        for name, number in (("mask", mask), ("value", value)):
            if isinstance(number, bool) or not isinstance(number, int):
                raise UsageError(f"{name}: expected an int, got {number!r}")
            if not 0 <= number <= 0xFFFF:
                raise UsageError(f"{name} out of range 0 to 0xFFFF: {number!r}")
        new = (self.read(reg) & ~mask & 0xFFFF) | (value & mask)
        self.write(reg, new)
        return new


class FpgaRegisters:
    """The board FPGA's registers (0 control, 2 MDIO data, 3 MDIO command, 4 probe, 0x50 RAM)."""

    def __init__(self, core: _phylab.Bench) -> None:
        self._core = core

    def read(self, address: int) -> int:
        """The register's 32-bit value."""
        return self._core.fpga_read(address)

    def write(self, address: int, value: int) -> None:
        self._core.fpga_write(address, value)


class Report:
    """A bring-up report: `data` is its JSON document (docs/report.md)."""

    def __init__(self, json_text: str, html: str, summary: str, verdict: str) -> None:
        self._json, self._html = json_text, html
        self.data: Dict[str, Any] = json.loads(json_text)
        self.summary: str = summary
        self.verdict: str = verdict  # "pass", "fail" or "incomplete"
        # With serial=: what storing the record said ("record ... stored in ..."), else None.
        self.record: Optional[str] = None

    @property
    def passed(self) -> bool:
        return self.verdict == "pass"

    @property
    def failures(self) -> List[str]:
        """The sections that did not pass, each "section: verdict: reason" (skipped ones left out)."""
        return [f"{s.get('section')}: {s.get('verdict')}: {s.get('reason')}" for s in self.data.get("sections", [])
                if s.get("verdict") not in ("pass", "skipped")]

    def __repr__(self) -> str:
        # What `assert report.passed` shows when it fails: the verdict and why.
        failures = self.failures
        return f"<phylab.Report {self.verdict}" + (": " + "; ".join(failures) if failures else "") + ">"

    def section(self, key: str) -> Dict[str, Any]:
        """The section `key` ("link", "prbs"...) of the document."""
        for section in self.data["sections"]:
            if section.get("section") == key:
                return dict(section)
        raise KeyError(key)

    def __getitem__(self, key: str) -> Any:
        return self.data[key]

    def write_json(self, path: PathLike) -> None:
        """The JSON document, as `phylab-cli report --json-file` writes it."""
        _write_whole(path, self._json)

    def write_html(self, path: PathLike) -> None:
        """The self-contained HTML page, as `phylab-cli report --html` writes it."""
        _write_whole(path, self._html)


def _write_whole(path: PathLike, text: str) -> None:
    # Through a temporary file renamed over the target: never half a file.
    target = _path(path)
    temporary = f"{target}.{os.getpid()}.tmp"
    with open(temporary, "w", encoding="utf-8", newline="") as out:
        out.write(text)
    os.replace(temporary, target)


class ScriptRun:
    """What a script printed (the shell transcript: the RunScript line, then one line per
    result), its lines, and how many script errors it reported."""

    def __init__(self, output: str, script_errors: int) -> None:
        self.output = output
        self.lines: List[str] = [line for line in output.replace("\r", "\n").split("\n") if line]
        self.script_errors = script_errors


class Bench:
    """One bench: the evaluation board and the chassis port cabled to its PHY, simulated or
    real.  Use it as a context manager, which releases the chassis slot and the port.

    Every page operation takes the arguments of its phylab-cli command and returns the dict
    the command prints with --json.  A document with errors raises ChassisError, which
    carries it as `document`.  Long operations release the GIL, so benches run in threads;
    Ctrl-C (KeyboardInterrupt) stops one on the main thread, `stop()` one in any thread.
    """

    def __init__(self, core: _phylab.Bench) -> None:
        # Use Bench.simulated() or Bench.connect().
        self._core = core
        self.fpga = FpgaRegisters(core)
        self.dut = Registers(core, "mdio", 0)   # the DUT core on the board's MDIO bus
        self.ts = Registers(core, "mdio", 1)    # the TS core on the board's MDIO bus
        self.mii = Registers(core, "mii")       # the PHY through the chassis, as the pages reach it
        # Given by the pytest plugin: report() arguments used when the call leaves them out
        # (serial, results...), and calls that see every report made (JUnit properties).
        self._report_defaults: Dict[str, Any] = {}
        self._report_listeners: List[Callable[["Report"], None]] = []

    # ---- Making and ending a bench ------------------------------------------

    @classmethod
    def simulated(cls, *, wait_for_link: bool = True, **options: Any) -> "Bench":
        """Starts a simulated bench in this process with the options of `phylab-cli --sim`, each a
        keyword (cable_length=80, fault="open", fault_distance=42, seed=7, no_echo=True,
        chassis_refuse=["HTReadMII:-5"]...; bench_options_help() lists them).  Every bench takes
        its own free chassis port unless chassis_port is given.  With wait_for_link the call
        returns once the link is up, at most the negotiation time and half a second (at least
        two seconds), as phylab-cli does before a page command."""
        return cls._simulated_from_words(_bench_option_words(options), wait_for_link)

    @classmethod
    def _simulated_from_words(cls, words: Sequence[str], wait_for_link: bool = True) -> "Bench":
        # The bench options as phylab-cli --sim takes them ("--seed", "7").
        if not isinstance(wait_for_link, bool):
            raise UsageError(f"wait_for_link: expected True or False, got {wait_for_link!r}")
        bench = cls(_phylab.Bench(list(words), wait_for_link))
        _log.info("bench started: %s", bench.connection)
        return bench

    @classmethod
    def connect(cls, port: Optional[str] = None, chassis: Optional[str] = None, slot: int = 4,
                smartbits_lib: Optional[str] = None) -> "Bench":
        """A real bench: the board on serial `port` (default $PHYLAB_PORT, else /dev/ttyUSB0) and,
        when `chassis` ("10.0.0.5" or "10.0.0.5:16385") is given, the chassis slot 1 to 4 with
        the chassis library `smartbits_lib` (default $PHYLAB_SMARTBITS_LIB, else libsmartbits.so).
        The library keeps one link per process: one bench with a chassis per process."""
        if isinstance(slot, bool) or not isinstance(slot, int) or not 1 <= slot <= 4:
            raise UsageError(f"slot: expected a slot from 1 to 4, got {slot!r}")
        if chassis is not None and not isinstance(chassis, str):
            raise UsageError(f"chassis: expected IP[:PORT] as a str, got {chassis!r}")
        bench = cls(_phylab.Bench(_path(port) if port else "", chassis or "", slot,
                                  _path(smartbits_lib) if smartbits_lib else ""))
        _log.info("bench connected: %s", bench.connection)
        return bench

    @classmethod
    def open(cls, name: str, *, bench_file: Optional[PathLike] = None) -> "Bench":
        """The bench `name` of the bench file (docs/benches.md: $PHYLAB_BENCH_FILE, else
        benches.ini in the configuration folder; `bench_file` names another): its board port,
        chassis, slot and chassis library, connected as connect() does.  A name the file does
        not have, or a file that was refused, raises UsageError naming the file."""
        if not isinstance(name, str):
            raise UsageError(f"a bench's name is a str, not {name!r}")
        bench = _phylab.find_bench(name, _path(bench_file) if bench_file is not None else "")
        return cls.connect(port=bench["port"], chassis=bench["chassis"], slot=bench["slot"] or 4,
                           smartbits_lib=bench["chassis_library"])

    def close(self) -> None:
        """Releases the chassis slot and the board's port; stops a simulated bench."""
        if not self._core.closed:
            _log.info("bench closed: %s", self.connection)
        self._core.close()

    def __enter__(self) -> "Bench":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def stop(self) -> None:
        """Stops the operation running on this bench now (safe from any thread)."""
        self._core.stop()

    def wait_for_link(self, timeout: float) -> bool:
        """Waits up to `timeout` seconds for the PHY's link, read through the chassis; whether
        it is up (a link that stays down is the board's to answer for: `assert
        bench.wait_for_link(5)`).  Bench.connect() returns before the link is up."""
        if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
            raise UsageError(f"timeout: expected seconds, got {timeout!r}")
        return self._core.wait_for_link(float(timeout))

    @property
    def closed(self) -> bool:
        return self._core.closed

    @property
    def connection(self) -> str:
        """How the bench is reached, as the report's head says it."""
        return self._core.connection

    @property
    def chassis_address(self) -> str:
        return self._core.chassis_address

    @property
    def board_port(self) -> str:
        return self._core.board_port

    def __repr__(self) -> str:
        return f"<phylab.Bench {self.connection}{' (closed)' if self.closed else ''}>"

    # ---- The command line's page commands -----------------------------------

    def command(self, *args: str) -> Dict[str, Any]:
        """Runs one page command of phylab-cli by its words, ("prbs", "start", "--length", "100"),
        and returns its JSON document."""
        # Words as the file system's bytes: a path decoded from bytes that are not UTF-8
        # reaches the file it names.
        status, out, err, failure = self._core.command([os.fsencode(a if isinstance(a, str) else str(a))
                                                        for a in args])
        if status == _phylab.EXIT_USAGE:
            raise UsageError(err.strip() or f"usage error in {' '.join(args)}")
        doc = json.loads(out) if out.strip() else None
        call, code = failure if failure else (None, None)
        if not isinstance(doc, dict):
            raise ChassisError(err.strip() or f"{' '.join(args)} gave no result", call, code)
        if doc.get("ok") is False:
            errors = doc.get("errors") or []
            message = (errors[0].get("message") if errors else None) or err.strip() or "the command failed"
            if len(errors) > 1:
                message += f" (and {len(errors) - 1} more errors)"
            raise ChassisError(message, call, code, document=doc)
        return doc

    def summary(self) -> Dict[str, Any]:
        """The Summary page (`summary`)."""
        return self.command("summary")

    def settings(self) -> Dict[str, Any]:
        """The Settings page's read-back (`settings`)."""
        return self.command("settings")

    def settings_set(self, *, auto: bool = False, forced: bool = False, speed: Optional[int] = None,
                     duplex: Optional[str] = None, cable: Optional[str] = None, mii: bool = False,
                     rmii: bool = False, power: Optional[str] = None) -> Dict[str, Any]:
        """`settings set`: changes only the groups given (speed 100|10, duplex full|half,
        cable mdi|mdix|auto, power normal|ieee|active-sleep|passive-sleep)."""
        return self.command("settings", "set", *_flags(auto=auto, forced=forced, speed=speed, duplex=duplex,
                                                       cable=cable, mii=mii, rmii=rmii, power=power))

    def hw_reset(self) -> Dict[str, Any]:
        """The Settings page's HW Reset (`hw-reset`)."""
        return self.command("hw-reset")

    def power(self, mode: Optional[str] = None) -> Dict[str, Any]:
        """The power mode; with a mode (normal, ieee, active-sleep, passive-sleep) set it first."""
        return self.command("power", *([mode] if mode else []))

    def loopback(self, mode: Optional[str] = None, *, tx_enable: bool = False) -> Dict[str, Any]:
        """The loopback mode; with a mode (normal, pcs-input, pcs-output, digital, analog,
        reverse, mii) set it as the page's Update does."""
        return self.command("loopback", *([mode] if mode else []), *_flags(tx_enable=tx_enable))

    def prbs_start(self, *, length: Optional[int] = None, gap: Optional[int] = None) -> Dict[str, Any]:
        """Starts the PRBS generator and checker (`prbs start`)."""
        return self.command("prbs", "start", *_flags(length=length, gap=gap))

    def prbs_stop(self) -> Dict[str, Any]:
        return self.command("prbs", "stop")

    def prbs_clear(self) -> Dict[str, Any]:
        return self.command("prbs", "clear")

    def prbs_status(self) -> Dict[str, Any]:
        """Generator, checker, error count and byte estimate (`prbs status`)."""
        return self.command("prbs", "status")

    def cable_length(self) -> Dict[str, Any]:
        """The CD page's cable length measurement (`cable-length`)."""
        return self.command("cable-length")

    def tdr(self, *, average: bool = False) -> Dict[str, Any]:
        """The CD page's reflectometry test (`tdr`); average takes six pulses."""
        return self.command("tdr", *_flags(average=average))

    def traffic_start(self, *, mode: Optional[str] = None, count: Optional[int] = None,
                      pattern: Optional[str] = None, length: Optional[int] = None) -> Dict[str, Any]:
        """Starts the chassis packet generator (`traffic start`)."""
        return self.command("traffic", "start", *_flags(mode=mode, count=count, pattern=pattern, length=length))

    def traffic_stop(self) -> Dict[str, Any]:
        return self.command("traffic", "stop")

    def traffic_counters(self, *, clear: bool = False) -> Dict[str, Any]:
        """The generator's counters (`traffic counters`); clear clears them after reading."""
        return self.command("traffic", "counters", *_flags(clear=clear))

    def registers_dump(self) -> Dict[str, Any]:
        """Every register decoded field by field (`registers dump`)."""
        return self.command("registers", "dump")

    def registers_read(self, reg: Register) -> Dict[str, Any]:
        """One register by name or address, decoded (`registers read`)."""
        return self.command("registers", "read", _address_text(reg))

    def registers_decode(self, reg: Register, value: int) -> Dict[str, Any]:
        """A value decoded without the PHY (`registers decode`)."""
        if isinstance(value, bool) or not isinstance(value, int):
            raise UsageError(f"value: expected an int, got {value!r}")
        return self.command("registers", "decode", _address_text(reg), "0x%04X" % value if value >= 0 else str(value))

    def registers_save(self, path: PathLike) -> Dict[str, Any]:
        return self.command("registers", "save", "--", _path(path))

    def registers_restore(self, path: PathLike) -> Dict[str, Any]:
        return self.command("registers", "restore", "--", _path(path))

    def registers_diff(self, path: PathLike) -> Dict[str, Any]:
        """The PHY compared with a dump file field by field (`registers diff`)."""
        return self.command("registers", "diff", "--", _path(path))

    # ---- Scripts and the report ---------------------------------------------

    def run_script(self, text: str) -> ScriptRun:
        """Runs script text (the script language of `phylab-cli run`).  Board or chassis accesses
        that failed raise LinkError or ChassisError with the run as `run`."""
        if not isinstance(text, str):
            raise UsageError(f"a script is text (str), not {type(text).__name__}")
        # Script files end their lines with CR LF (a lone LF stays inside a line); Python
        # text ends them with LF.
        text = text.replace("\r\n", "\n").replace("\n", "\r\n")
        output, errors, board_reads, board_writes, chassis_calls, failure = self._core.run_script(text)
        run = ScriptRun(output, errors)
        failed = []
        for count, one, many in ((board_reads, "board read", "board reads"),
                                 (board_writes, "board write", "board writes"),
                                 (chassis_calls, "chassis call", "chassis calls")):
            if count:
                failed.append(f"{count} {one if count == 1 else many}")
        if failed:
            message = "failed accesses: " + ", ".join(failed)
            error: Union[LinkError, ChassisError]
            if board_reads or board_writes:
                error = LinkError(message)
            else:
                call, code = failure if failure else (None, None)
                error = ChassisError(message, call, code)
            error.run = run
            raise error
        return run

    def report(self, *, limits: Union[None, Mapping[str, Any], PathLike] = None,
               only: Union[None, str, Iterable[str]] = None, skip: Union[None, str, Iterable[str]] = None,
               prbs_seconds: Optional[int] = None, frames: Optional[int] = None,
               traffic_path: Optional[str] = None, serial: Optional[str] = None,
               station: Optional[str] = None, operator: Optional[str] = None,
               results: Optional[PathLike] = None) -> Report:
        """The bring-up report (`phylab-cli report`): limits as a dict {"cable_length_max_m": 80}
        or a limits file, only/skip as section names.  The PHY is left as found, also after
        Ctrl-C: KeyboardInterrupt is then raised with the incomplete report as its `report`.

        With `serial` the board's record is stored as `phylab-cli report --serial` stores it
        (station and operator default to the host's and the user's names, results to the
        station's results.sqlite; an SQLite file or a postgresql:// URL), also when the report
        was stopped; `Report.record` says where it went.  A record that could be neither stored
        nor kept for `results sync` raises RecordError, which carries the report."""
        serial = serial if serial is not None else self._report_defaults.get("serial")
        station = station if station is not None else self._report_defaults.get("station")
        operator = operator if operator is not None else self._report_defaults.get("operator")
        results = results if results is not None else self._report_defaults.get("results")
        if results is not None and serial is None and "serial_source" in self._report_defaults:
            serial = self._report_defaults["serial_source"]()

        def sections(value: Union[None, str, Iterable[str]]) -> Optional[str]:
            if value is None or isinstance(value, str):
                return value
            names = list(value) if isinstance(value, Iterable) else None
            if names is None or not all(isinstance(name, str) for name in names):
                raise UsageError(f"sections are a name or a list of names, not {value!r}")
            return ",".join(names)

        limits_text = None
        limits_file = None
        if isinstance(limits, Mapping):
            limits_text = "".join(f"{_limit_name(key)} = {_limit_text(key, value)}\n" for key, value in limits.items())
        elif limits is not None:
            limits_file = _path(limits)
        args = _flags(only=sections(only), skip=sections(skip), limits=limits_file, prbs_seconds=prbs_seconds,
                      frames=frames, traffic_path=traffic_path)
        if serial is not None or station is not None or operator is not None or results is not None:
            # Words of the command line, so the command line's reader checks them.
            args += _record_args(serial=serial, station=station, operator=operator, results=results)
        try:
            report = _made_report(self._core.report(args, limits_text))
        except KeyboardInterrupt as interrupt:
            # The report stopped by Ctrl-C, with the PHY put back: the caller gets it on the
            # exception, as the command line still writes the incomplete report.
            stopped = getattr(interrupt, "_phylab_report", None)
            if stopped is not None:
                del interrupt._phylab_report  # type: ignore[attr-defined]
                interrupt.report = _made_report(stopped, raise_lost=False)  # type: ignore[attr-defined]
                for listener in self._report_listeners:
                    listener(interrupt.report)  # type: ignore[attr-defined]
            raise
        except RecordError as lost:
            if lost.report is not None:
                for listener in self._report_listeners:
                    listener(lost.report)
            raise
        for listener in self._report_listeners:
            listener(report)
        return report


def _record_args(**given: Any) -> List[str]:
    args: List[str] = []
    for key, value in given.items():
        if value is None:
            continue
        if key == "results":
            value = _path(value)
        elif not isinstance(value, str):
            raise UsageError(f"{key}: expected a str, got {value!r}")
        args += ["--" + key, value]
    return args


def _made_report(made: Tuple[str, str, str, str, Optional[str], bool], raise_lost: bool = True) -> Report:
    json_text, html, summary, verdict, record, kept = made
    report = Report(json_text, html, summary, verdict)
    report.record = record
    if record is not None:
        (_log.info if kept else _log.error)("%s", record)
    if not kept and raise_lost:
        raise RecordError(record or "the record was not stored", report)
    return report


def _limit_name(key: Any) -> str:
    if not isinstance(key, str) or not key or any(c in key for c in "\r\n=#"):
        raise UsageError(f"a limit's name is one word such as 'cable_length_max_m', not {key!r}")
    return key


def _limit_text(key: str, value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    text = repr(value) if isinstance(value, float) else str(value)
    # The limits are read as a file, a line each: a line break would start a second limit.
    if "\n" in text or "\r" in text:
        raise UsageError(f"limit {key}: a value is one line, not {value!r}")
    return text
