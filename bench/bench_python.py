#!/usr/bin/python3
"""Benchmark of the phylab Python module (not a test):

1. a PHY register read through the module against the per-read cost of `phylab-cli run` on the
   same simulated bench (both through the chassis' MII path, as rd in --sim; the board's MDIO path
   through the module too);
2. four simulated benches judged in parallel (threads of one process) against four in a row.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py build/bin/phylab-cli
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

import phylab

READS = 2000


def cli_seconds(cli, reads):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
        script.write("rd 1\r\n" * reads)
    try:
        started = time.perf_counter()
        subprocess.run([cli, "--sim", "--seed", "7", "run", script.name], check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - started
    finally:
        os.unlink(script.name)


def best_per_read(measure, rounds=3):
    return min(measure() for _ in range(rounds)) / READS


def judge(bench):
    return bench.report(only=["identity", "link", "prbs", "cable_length"], prbs_seconds=1).verdict


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/bin/phylab-cli"
    # phylab-cli: the difference between a script of READS reads and one of a single read, so the
    # bench's start and settling are left out.
    cli_read = min((cli_seconds(cli, READS + 1) - cli_seconds(cli, 1)) / READS for _ in range(3))
    with phylab.Bench.simulated(seed=7) as bench:
        def reads(registers):
            started = time.perf_counter()
            for _ in range(READS):
                registers.read(1)
            return time.perf_counter() - started
        mii_read = best_per_read(lambda: reads(bench.mii))
        dut_read = best_per_read(lambda: reads(bench.dut))
    print(f"register read, phylab-cli run (rd, chassis MII): {cli_read * 1e6:8.1f} us")
    print(f"register read, bench.mii.read (chassis MII):     {mii_read * 1e6:8.1f} us"
          f"  ({mii_read / cli_read:.2f}x)")
    print(f"register read, bench.dut.read (board MDIO):      {dut_read * 1e6:8.1f} us")

    benches = [phylab.Bench.simulated(seed=n) for n in range(4)]
    try:
        started = time.perf_counter()
        in_a_row = [judge(b) for b in benches]
        row_seconds = time.perf_counter() - started
        verdicts = [None] * 4

        def run(i):
            verdicts[i] = judge(benches[i])
        threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
        started = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        parallel_seconds = time.perf_counter() - started
    finally:
        for b in benches:
            b.close()
    assert verdicts == in_a_row, (verdicts, in_a_row)
    print(f"four benches judged in a row:   {row_seconds:6.2f} s")
    print(f"four benches judged in threads: {parallel_seconds:6.2f} s  ({parallel_seconds / row_seconds:.2f}x)")


if __name__ == "__main__":
    main()
