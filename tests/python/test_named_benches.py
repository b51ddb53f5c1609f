"""Named benches from Python (Bench.open, phylab.benches) and the labgrid driver, against
phylab-sim as a process of its own (beside the build's phylab-cli)."""

import os
import pathlib
import shutil
import socket
import subprocess

import pytest

import phylab

CLI = os.environ.get("PHYLAB_CLI")


@pytest.fixture
def sim_bench():
    """A phylab-sim process: its board port, chassis address and chassis library."""
    if not CLI:
        pytest.skip("PHYLAB_CLI names no phylab-cli (phylab-sim is beside it)")
    sim = subprocess.Popen([str(pathlib.Path(CLI).parent / "phylab-sim"), "--chassis-port", "0"],
                           stdout=subprocess.PIPE, text=True)
    said = {}
    for line in sim.stdout:
        key, _, value = line.partition(": ")
        said[key] = value.strip()
        if "chassis library" in said:
            break
    yield {"port": said["board serial"], "chassis": said["chassis"].split()[0], "library": said["chassis library"]}
    sim.kill()
    sim.wait()


def free_port_pair():
    """Two neighbouring TCP ports of 127.0.0.1 that nobody listens on now."""
    for _ in range(20):
        with socket.socket() as first, socket.socket() as second:
            first.bind(("127.0.0.1", 0))
            port = first.getsockname()[1]
            try:
                second.bind(("127.0.0.1", port + 1))
            except OSError:
                continue
            return port
    pytest.fail("no two neighbouring free ports")


@pytest.fixture
def served_sim_bench():
    """phylab-sim with its board served by ser2net (--board-tcp): raw TCP and RFC 2217."""
    if not CLI:
        pytest.skip("PHYLAB_CLI names no phylab-cli (phylab-sim is beside it)")
    if not shutil.which("ser2net", path=os.environ.get("PATH", "") + ":/usr/sbin"):
        pytest.skip("no ser2net (Debian package ser2net)")
    port = free_port_pair()
    sim = subprocess.Popen([str(pathlib.Path(CLI).parent / "phylab-sim"), "--chassis-port", "0",
                            "--board-tcp", str(port)], stdout=subprocess.PIPE, text=True)
    said = {}
    for line in sim.stdout:
        key, _, value = line.partition(": ")
        said[key] = value.strip()
        if line.startswith("board over the network"):
            break
    yield {"raw": port, "rfc2217": port + 1, "chassis": said["chassis"].split()[0],
           "library": said["chassis library"]}
    sim.kill()
    sim.wait()


def write_bench_file(folder, sim):
    path = folder / "benches.ini"
    path.write_text(f"[sim]\nport = {sim['port']}\nchassis = {sim['chassis']}\nslot = 4\n"
                    f"chassis_library = {sim['library']}\ndescription = phylab-sim\n"
                    "[desk]\nport = /dev/null\n")
    return path


def test_open_a_bench_by_name(tmp_path, sim_bench, monkeypatch):
    path = write_bench_file(tmp_path, sim_bench)
    monkeypatch.setenv("PHYLAB_BENCH_FILE", str(path))
    assert [b["name"] for b in phylab.benches()] == ["sim", "desk"]
    assert phylab.benches()[1] == {"name": "desk", "port": "/dev/null", "chassis": None, "slot": None,
                                   "chassis_library": None, "description": ""}
    with phylab.Bench.open("sim") as bench:
        assert bench.board_port == sim_bench["port"]
        assert bench.chassis_address == sim_bench["chassis"]
        assert bench.mii.read("PHYIDR1") == bench.dut.read("PHYIDR1")
    # Another file, named in the call.
    other = tmp_path / "other.ini"
    other.write_text(path.read_text().replace("[sim]", "[lab-sim]"))
    with phylab.Bench.open("lab-sim", bench_file=other) as bench:
        assert bench.chassis_address == sim_bench["chassis"]


@pytest.mark.parametrize("text, name, message", [
    ("[a]\nport = /dev/null\n", "b", "no bench 'b' in {file} (benches: a)"),
    ("[a]\nport = /dev/null\nslot = 7\n", "a", "{file}:3: slot: expected a slot from 1 to 4, got '7'"),
    (None, "a", "no bench 'a': there is no bench file {file}"),
])
def test_open_refuses_what_the_file_does_not_have(tmp_path, text, name, message):
    path = tmp_path / "benches.ini"
    if text is not None:
        path.write_text(text)
    with pytest.raises(phylab.UsageError) as refused:
        phylab.Bench.open(name, bench_file=path)
    assert str(refused.value) == message.format(file=path)


def labgrid_target(sim, *, with_chassis=True):
    labgrid = pytest.importorskip("labgrid")
    from labgrid.resource import RawSerialPort
    from phylab.labgrid import PhylabBenchDriver, PhylabChassis
    target = labgrid.Target("bench")
    RawSerialPort(target, name=None, port=sim["port"])
    if with_chassis:
        PhylabChassis(target, name=None, address=sim["chassis"], slot=4, library=sim["library"])
    return target, PhylabBenchDriver(target, name=None)


def test_labgrid_driver_opens_and_releases_the_bench(sim_bench):
    target, driver = labgrid_target(sim_bench)
    from labgrid.binding import StateError
    with pytest.raises(StateError):
        driver.bench  # pylint: disable=pointless-statement
    for _ in range(2):  # a second activation finds the chassis released by the first
        target.activate(driver)
        bench = driver.bench
        assert isinstance(bench, phylab.Bench)
        assert bench.chassis_address == sim_bench["chassis"]
        assert bench.mii.read("PHYIDR1") == bench.dut.read("PHYIDR1")
        target.deactivate(driver)
        assert bench.closed
    target.cleanup()


def test_labgrid_driver_without_a_chassis_gives_the_board(sim_bench):
    target, driver = labgrid_target(sim_bench, with_chassis=False)
    target.activate(driver)
    assert driver.bench.board_port == sim_bench["port"]
    assert driver.bench.fpga.read(4) is not None
    target.cleanup()


def test_labgrid_board_port_text():
    pytest.importorskip("labgrid")
    from labgrid import Target
    from labgrid.resource import NetworkSerialPort
    from phylab.labgrid import PhylabChassis, board_port_text
    target = Target("ports")
    assert board_port_text(NetworkSerialPort(target, name="a", host="lab-pi", port=4001)) == "rfc2217://lab-pi:4001"
    assert board_port_text(NetworkSerialPort(target, name="b", host="[::1]", port=4002, protocol="raw")) == \
        "socket://[::1]:4002"
    with pytest.raises(ValueError, match="in brackets"):
        board_port_text(NetworkSerialPort(target, name="e", host="::1", port=4002))
    with pytest.raises(ValueError, match="phylab takes rfc2217 or raw"):
        board_port_text(NetworkSerialPort(target, name="c", host="lab-pi", port=4003, protocol="telnet"))
    with pytest.raises(ValueError, match="slot: expected a slot from 1 to 4, got 5"):
        PhylabChassis(target, name="d", address="10.0.0.9", slot=5)


@pytest.mark.parametrize("protocol", ["rfc2217", "raw"])
def test_labgrid_driver_on_a_network_serial_port(served_sim_bench, protocol):
    labgrid = pytest.importorskip("labgrid")
    from labgrid.resource import NetworkSerialPort
    from phylab.labgrid import PhylabBenchDriver, PhylabChassis
    target = labgrid.Target("served")
    NetworkSerialPort(target, name=None, host="127.0.0.1", port=served_sim_bench[protocol], protocol=protocol)
    PhylabChassis(target, name=None, address=served_sim_bench["chassis"], library=served_sim_bench["library"])
    driver = PhylabBenchDriver(target, name=None)
    target.activate(driver)
    bench = driver.bench
    scheme = "rfc2217" if protocol == "rfc2217" else "socket"
    assert bench.board_port == f"{scheme}://127.0.0.1:{served_sim_bench[protocol]}"
    assert bench.dut.read("PHYIDR1") == bench.mii.read("PHYIDR1")
    target.cleanup()
    assert bench.closed
