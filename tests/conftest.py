import os
import subprocess
import sys

import pytest


def pytest_configure(config):
    # The installed-package run (make wheel-test) must not test the sources.
    if os.environ.get("VELMORA_INSTALLED"):
        import sysconfig

        import velmora
        site = sysconfig.get_paths()["platlib"]
        if not os.path.abspath(velmora.__file__).startswith(site + os.sep):
            raise pytest.UsageError(f"velmora is imported from {velmora.__file__}, not from {site}")


@pytest.fixture
def in_tmp_cwd(tmp_path, monkeypatch):
    """Run in a fresh working directory, so client logs land under tmp_path/logs."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def run_python():
    """Run Python code in a child interpreter that sees the same import path."""
    def run(code, timeout=60, check=True, **kwargs):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=timeout, check=check, env=env, **kwargs)
    return run
