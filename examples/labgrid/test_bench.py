"""A phylab bench reserved through labgrid: run with labgrid's pytest plugin,

    pytest --lg-env env.yaml examples/labgrid

and the `target` fixture is the bench of env.yaml; its PhylabBenchDriver gives a phylab.Bench."""

import phylab


def test_the_bench_answers_on_both_paths(target):
    bench = target.get_driver("PhylabBenchDriver").bench
    assert isinstance(bench, phylab.Bench)
    # The board's MDIO and the chassis' MII bus reach the same PHY.
    assert bench.mii.read("PHYIDR1") == bench.dut.read("PHYIDR1")
    assert bench.fpga.read(4) is not None


def test_a_page_operation(target):
    bench = target.get_driver("PhylabBenchDriver").bench
    doc = bench.registers_read("BMCR")
    assert doc["ok"] is True
