"""The exceptions of the phylab module.  A failure is always raised, never
returned as a value: a read that failed never gives a number."""

from typing import TYPE_CHECKING, Any, Dict, Optional

if TYPE_CHECKING:
    from . import Report, ScriptRun


class PhylabError(Exception):
    """Base of every phylab failure."""


class UsageError(PhylabError, ValueError):
    """The call was wrong (an unknown option, a value out of range, a closed
    bench); nothing was sent to the bench."""


class LinkError(PhylabError):
    """The board did not answer (its serial port, FPGA or MDIO access).

    run: from Bench.run_script(), the script's run up to the end (phylab.ScriptRun), else None
    """

    run: Optional["ScriptRun"] = None


class ChassisError(PhylabError):
    """The chassis path failed: the chassis refused a library call, or the
    PHY did not answer through it.

    call:     the chassis library call that failed last ("HTReadMII"), or None
    code:     its result code (negative), or None
    document: for a page operation, the command's whole JSON document (its
              "errors" list says what failed), or None
    run:      from Bench.run_script(), the script's run (phylab.ScriptRun), else None
    """

    run: Optional["ScriptRun"] = None

    def __init__(self, message: str, call: Optional[str] = None, code: Optional[int] = None,
                 document: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message)
        self.call = call
        self.code = code
        self.document = document

    def __reduce__(self) -> Any:  # survives pickling (pytest-xdist reports)
        return (type(self), (str(self), self.call, self.code, self.document))


class RecordError(PhylabError):
    """The report ran but its record could be neither stored nor kept for `results sync`.

    report: the report itself (phylab.Report), whose files can still be written
    """

    def __init__(self, message: str, report: Optional["Report"] = None) -> None:
        super().__init__(message)
        self.report = report

    def __reduce__(self) -> Any:
        return (type(self), (str(self), None))
