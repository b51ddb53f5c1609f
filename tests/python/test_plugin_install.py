"""The pytest plugin as an installed package has it: its dist-info's entry point on the path, and
users (and this project's own tests) still naming it with `-p phylab.pytest_plugin`."""

import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

DIST_INFO = os.environ.get("PHYLAB_PYTHON_DIST_INFO")

USES_THE_FIXTURE = textwrap.dedent("""
    import pytest

    @pytest.mark.phylab_bench(cable_length=80)
    def test_bench_from_the_plugin(phylab_bench):
        assert phylab_bench is not None
""")


@pytest.mark.parametrize("named", [[], ["-p", "phylab.pytest_plugin"]], ids=["entry_point_only", "named_too"])
def test_installed_entry_point_loads_the_plugin_once(tmp_path, named):
    if not DIST_INFO:
        pytest.skip("PHYLAB_PYTHON_DIST_INFO names no dist-info folder")
    site = tmp_path / "site"
    site.mkdir()
    shutil.copytree(DIST_INFO, site / pathlib.Path(DIST_INFO).name)
    tests = tmp_path / "tests"
    tests.mkdir()
    (tests / "test_uses_bench.py").write_text(USES_THE_FIXTURE)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(site), env.get("PYTHONPATH", "")])
    env.pop("PYTEST_ADDOPTS", None)
    env.pop("PYTEST_XDIST_WORKER", None)
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "no:xdist", *named,
                          str(tests)], capture_output=True, text=True, cwd=tmp_path, env=env, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "1 passed" in run.stdout
