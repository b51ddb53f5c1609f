"""phylab benches in labgrid: a resource for the chassis and a driver that gives a phylab.Bench.

The board's serial port is one of labgrid's own resources: RawSerialPort for a port on this
computer, NetworkSerialPort for one served by ser2net (protocol "rfc2217" or "raw"), so a lab
that exports its boards through a labgrid exporter reserves a phylab bench as it reserves any
other board.  The chassis is a PhylabChassis resource (its address, slot and library).  The
PhylabBenchDriver binds both and, once active, holds an open phylab.Bench:

    targets:
      main:
        resources:
          RawSerialPort: {port: /dev/ttyUSB0}
          PhylabChassis: {address: 10.0.0.9, slot: 2}
        drivers:
          PhylabBenchDriver: {}
    imports:
      - phylab.labgrid

    def test_link(target):
        bench = target.get_driver("PhylabBenchDriver").bench
        assert bench.summary()["link"]["up"]

docs/labgrid.md is the guide.  The serial port's `speed` is not used: the board's link runs at
the rate phylab sets (460800 baud, 8N1).
"""

from __future__ import annotations

from typing import Optional

import attr
from labgrid.driver.common import Driver
from labgrid.factory import target_factory
from labgrid.resource import NetworkSerialPort, Resource
from labgrid.util.proxy import proxymanager

import phylab

__all__ = ["PhylabChassis", "PhylabBenchDriver", "board_port_text"]


def _slot(instance: object, attribute: attr.Attribute, value: object) -> None:
    if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= 4:
        raise ValueError(f"{attribute.name}: expected a slot from 1 to 4, got {value!r}")


@target_factory.reg_resource
@attr.s(eq=False)
class PhylabChassis(Resource):
    """The traffic-generator chassis of a phylab bench.

    Args:
        address (str): "IP" or "IP:PORT" of the chassis
        slot (int): the slot cabled to the PHY, 1 to 4 (default 4)
        library (str): the chassis library (default $PHYLAB_SMARTBITS_LIB, else libsmartbits.so)
    """
    address = attr.ib(validator=attr.validators.instance_of(str))
    slot = attr.ib(default=4, validator=_slot)
    library = attr.ib(default=None, validator=attr.validators.optional(attr.validators.instance_of(str)))


def board_port_text(port: Resource) -> str:
    """The board port as phylab takes it: a local device's path, or rfc2217://HOST:PORT or
    socket://HOST:PORT for a NetworkSerialPort (through labgrid's proxy when the lab needs one)."""
    if isinstance(port, NetworkSerialPort):
        if ":" in port.host and not port.host.startswith("["):
            raise ValueError(f"NetworkSerialPort host {port.host!r}: write an IPv6 address in brackets")
        host, number = proxymanager.get_host_and_port(port)
        if ":" in host:  # an IPv6 address, which labgrid hands back without its brackets
            host = f"[{host}]"
        if port.protocol == "rfc2217":
            scheme = "rfc2217"
        elif port.protocol == "raw":
            scheme = "socket"
        else:
            raise ValueError(f"NetworkSerialPort protocol {port.protocol!r}: phylab takes rfc2217 or raw")
        return f"{scheme}://{host}:{number}"
    if not port.port:
        raise ValueError(f"{port} names no serial device")
    return str(port.port)


@target_factory.reg_driver
@attr.s(eq=False)
class PhylabBenchDriver(Driver):
    """Opens the phylab bench made of the target's board port and chassis: `bench` is the open
    phylab.Bench while the driver is active; deactivating it closes the bench (the chassis slot
    and the port are released).  A target without a PhylabChassis gives a bench with only the
    board."""
    bindings = {
        "port": {"RawSerialPort", "NetworkSerialPort"},
        "chassis": {"PhylabChassis", None},
    }

    def __attrs_post_init__(self) -> None:
        super().__attrs_post_init__()
        self._bench: Optional[phylab.Bench] = None

    def on_activate(self) -> None:
        chassis = self.chassis
        self._bench = phylab.Bench.connect(
            port=board_port_text(self.port),
            chassis=chassis.address if chassis is not None else None,
            slot=chassis.slot if chassis is not None else 4,
            smartbits_lib=chassis.library if chassis is not None else None)

    def on_deactivate(self) -> None:
        bench, self._bench = self._bench, None
        if bench is not None:
            bench.close()

    @property
    @Driver.check_active
    def bench(self) -> phylab.Bench:
        """The open bench."""
        assert self._bench is not None
        return self._bench
