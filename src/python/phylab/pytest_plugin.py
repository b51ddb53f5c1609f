"""The phylab pytest plugin: a `phylab_bench` fixture and the `phylab_bench` marker.

Installed, pytest loads it by its entry point; from a source tree, `pytest -p phylab.pytest_plugin`.

    @pytest.mark.phylab_bench(cable_length=80, fault="open", fault_distance=42)
    def test_open_pair_found(phylab_bench):
        assert phylab_bench.tdr()["ok"]

By default every test gets a fresh simulated bench with the marker's options.  With
--phylab-chassis (and --phylab-port, --phylab-slot, --phylab-smartbits-lib) the tests run
against the real bench instead; a test whose marker asks for simulated bench options is skipped
there, since a real bench cannot take them.
"""

from __future__ import annotations

from typing import Any, Iterator

import pytest

import phylab


def pytest_addoption(parser: Any) -> None:
    group = parser.getgroup("phylab", "phylab bench")
    group.addoption("--phylab-port", default=None, help="the real board's serial device (e.g. /dev/ttyUSB0)")
    group.addoption("--phylab-chassis", default=None, help="the real chassis, IP[:PORT]")
    group.addoption("--phylab-slot", type=int, default=4, help="the chassis slot, 1 to 4 (default 4)")
    group.addoption("--phylab-smartbits-lib", default=None, help="the chassis library (default libsmartbits.so)")


def pytest_configure(config: Any) -> None:
    config.addinivalue_line(
        "markers",
        "phylab_bench(**options): options of the simulated bench for the phylab_bench fixture "
        "(cable_length=80, fault='open', seed=7...; phylab.bench_options_help() lists them)")


def _real(config: Any) -> bool:
    return bool(config.getoption("--phylab-chassis") or config.getoption("--phylab-port"))


@pytest.fixture
def phylab_bench(request: Any) -> Iterator[phylab.Bench]:
    """A bench for one test: simulated (with the phylab_bench marker's options), or the real one
    named by --phylab-port / --phylab-chassis / --phylab-slot.  Closed after the test."""
    config = request.config
    options: dict = {}
    for marker in reversed(list(request.node.iter_markers("phylab_bench"))):
        options.update(marker.kwargs)
    if _real(config):
        if options:
            pytest.skip("needs a simulated bench with " + ", ".join(f"{k}={v!r}" for k, v in options.items()))
        bench = phylab.Bench.connect(port=config.getoption("--phylab-port"),
                                     chassis=config.getoption("--phylab-chassis"),
                                     slot=config.getoption("--phylab-slot"),
                                     smartbits_lib=config.getoption("--phylab-smartbits-lib"))
    else:
        bench = phylab.Bench.simulated(**options)
    with bench:
        yield bench
