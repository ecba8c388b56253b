import shutil
import subprocess
import threading

import pytest

import velmora.certkit.certkitcore as core_module
from sim.certs import make_cert_set


@pytest.fixture(scope="session")
def certs(tmp_path_factory):
    return make_cert_set(tmp_path_factory.mktemp("certs"))


@pytest.fixture
def test_mode():
    """Sets the core's test mode for one test and restores it."""
    def set_mode(value):
        core_module.test_mode = value
    yield set_mode
    core_module.test_mode = False


@pytest.fixture(scope="session")
def openssl():
    """Runs the openssl command-line tool: an independent check of our output."""
    tool = shutil.which("openssl")
    if tool is None:
        pytest.skip("openssl is not installed (make test installs it)")

    def run(*args, input=None):
        return subprocess.run([tool, *args], input=input, capture_output=True, check=True, timeout=30)
    return run


@pytest.fixture
def on_new_thread():
    """Runs fn() on a fresh thread; returns its result or raises its error."""
    def run(fn):
        box = {}

        def target():
            try:
                box["result"] = fn()
            except BaseException as error:  # handed back to the caller
                box["error"] = error
        thread = threading.Thread(target=target)
        thread.start()
        thread.join(timeout=30)
        if "error" in box:
            raise box["error"]
        return box["result"]
    return run
