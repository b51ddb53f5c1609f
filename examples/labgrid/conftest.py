"""Without LG_PHYLAB_PORT the example runs on a simulated bench: phylab-sim (PHYLAB_SIM, else the
one on the PATH) is started before labgrid reads env.yaml, and the LG_* variables name its board
port, chassis and chassis library.  With LG_PHYLAB_PORT set, the bench they name is used."""

import os
import subprocess

_sim = None


def pytest_configure(config):
    global _sim
    if os.environ.get("LG_PHYLAB_PORT"):
        return
    program = os.environ.get("PHYLAB_SIM", "phylab-sim")
    _sim = subprocess.Popen([program, "--chassis-port", "0"], stdout=subprocess.PIPE, text=True)
    said = {}
    for line in _sim.stdout:
        key, _, value = line.partition(": ")
        said[key] = value.strip()
        if "chassis library" in said:
            break
    if not {"board serial", "chassis", "chassis library"} <= said.keys():
        raise RuntimeError(f"phylab-sim did not say where its bench is: {said}")
    os.environ["LG_PHYLAB_PORT"] = said["board serial"]
    os.environ["LG_PHYLAB_CHASSIS"] = said["chassis"].split()[0]
    os.environ["LG_PHYLAB_CHASSIS_LIBRARY"] = said["chassis library"]


def pytest_unconfigure(config):
    if _sim is not None:
        _sim.terminate()
        _sim.wait(timeout=10)
