"""What a new user copies works: the typed examples run against the simulated broker and both type checkers
accept them against the package's stubs, and the README's orders are orders the desks send and the broker fills."""
import ast
import os
import re
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import velmora
from sim.broker import PASSWORD, USERID, Broker

ROOT = Path(__file__).parents[1]
TYPED_EXAMPLES = [ROOT / "examples" / "typed_example.py", ROOT / "examples" / "callbacks.py"]


def package_env():
    """The environment of a child that imports the package this interpreter imports (in place or installed).
    pyright's wrapper asks PyPI for a newer version of itself unless told to keep quiet: it is pinned."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(velmora.__file__).parents[1]), *sys.path]),
                PYRIGHT_PYTHON_IGNORE_WARNINGS="1")


CHECKERS = {
    "mypy": lambda tmp: [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp),
                         "--python-executable", sys.executable],
    "pyright": lambda tmp: [sys.executable, "-m", "pyright", "--pythonpath", sys.executable],
}


@pytest.mark.parametrize("checker", CHECKERS)
def test_the_type_checkers_accept_the_typed_examples(checker, tmp_path):
    if os.environ.get("VELMORA_INSTALLED"):
        pytest.skip("make wheel-test runs both checkers on the installed package itself")
    command = [*CHECKERS[checker](tmp_path), *map(str, TYPED_EXAMPLES)]
    done = subprocess.run(command, capture_output=True, text=True, cwd=tmp_path, env=package_env(), timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr


# In a checkout the checkers find the stubs under src/ by the project's configuration alone, and report
# the stubs' own faults, which they leave unreported in an installed package.
CHECKOUT_CHECKERS = {
    "mypy": lambda tmp: [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp)],
    "pyright": lambda tmp: [sys.executable, "-m", "pyright"],
}


@pytest.mark.parametrize("checker", CHECKOUT_CHECKERS)
def test_the_type_checkers_accept_the_stubs_and_typed_examples_in_the_checkout(checker, tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    command = [*CHECKOUT_CHECKERS[checker](tmp_path), *(str(p.relative_to(ROOT)) for p in TYPED_EXAMPLES),
               "src/velmora"]
    done = subprocess.run(command, capture_output=True, text=True, cwd=ROOT, timeout=600,
                          env=dict(env, PYRIGHT_PYTHON_IGNORE_WARNINGS="1"))
    assert done.returncode == 0, done.stdout + done.stderr


UNTESTED_DATA = """from datetime import datetime
from velmora.velmora import Velmora

velmora = Velmora()
print(velmora.homefeed.query_tick_data_trade("TXFK5").data.matchprice)
print(velmora.farfeed.query_tick_data_bid("CME", "NQ", "202509", "", "F").data.BidDOM1Price)
print(velmora.stockfeed.query_base_data("2330").data.product_name)
print(velmora.homefeed.get_history_bardata("D", datetime.now(), datetime.now(), "1", "TXFK5", 1).data[0].close)
print(velmora.homedesk.query_reply("A1", 10, "", "", "", "").data[0].orderstatus)
print(velmora.homedesk.query_match("A1", 10, "", "", "", "").data[0].matchqty)
print(velmora.fardesk.query_reply("A1", 10, "", "", "", "").data[0].orderstatus)
print(velmora.fardesk.query_match("A1", 10, "", "", "", "").data[0].matchqty)
"""


@pytest.mark.parametrize("checker", CHECKERS)
def test_the_type_checkers_refuse_reading_a_query_s_data_untested(checker, tmp_path):
    """`data` is None whenever `ok` is false: each line that reads it without a test is flagged."""
    if os.environ.get("VELMORA_INSTALLED"):
        pytest.skip("make wheel-test runs both checkers on the installed package itself")
    script = tmp_path / "untested.py"
    script.write_text(UNTESTED_DATA, encoding="utf-8")
    done = subprocess.run([*CHECKERS[checker](tmp_path), str(script)], capture_output=True, text=True,
                          cwd=tmp_path, env=package_env(), timeout=600)
    flagged = {int(line) for line in re.findall(r"untested\.py:(\d+):.*None", done.stdout)}
    assert flagged == set(range(5, 13)), done.stdout + done.stderr


@pytest.mark.parametrize("example, filled", [
    (TYPED_EXAMPLES[0], ["domestic filled", "foreign filled"]),
    (TYPED_EXAMPLES[1], [line for desk in ("domestic", "foreign") for line in (
        rf"{desk} reply: order \S+ 完全成交, filled 1 of 1", rf"{desk} fill of order \S+: 1 at \d")]),
], ids=lambda value: value.name if isinstance(value, Path) else "")
def test_the_typed_examples_run_against_the_simulated_broker(example, filled, tmp_path):
    with Broker() as broker:
        done = subprocess.run([sys.executable, str(example), broker.url, USERID, PASSWORD, "", ""],
                              capture_output=True, text=True, cwd=tmp_path, env=package_env(), timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert all(re.search(line, done.stdout) for line in filled), done.stdout


def readme_orders():
    """The order objects the README's Python blocks build, as (class name, keyword arguments): the values given
    as literals, names (`account`) left as they are."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    found = []
    for block in re.findall(r"```python\n(.*?)```", text, flags=re.S):
        for node in ast.walk(ast.parse(block)):
            if isinstance(node, ast.Call) and getattr(node.func, "id", None) in ("DOrderObject", "FOrderObject"):
                found.append((node.func.id, {k.arg: ast.literal_eval(k.value) if not isinstance(k.value, ast.Name)
                                             else k.value.id for k in node.keywords}))
    return found


def test_the_readme_orders_are_sent_and_filled(in_tmp_cwd, capsys):
    from velmora.trade.farrecs import FOrderObject
    from velmora.trade.homerecs import DOrderObject
    from velmora.velmora import Velmora

    orders = readme_orders()
    assert sorted(name for name, _ in orders) == ["DOrderObject", "FOrderObject"]
    with Broker() as broker:
        facade = Velmora()
        desks = {"DOrderObject": (facade.homedesk, DOrderObject), "FOrderObject": (facade.fardesk, FOrderObject)}
        connected = {name: threading.Event() for name in desks}
        filled = {name: threading.Event() for name in desks}
        for name, (desk, _) in desks.items():
            desk.on_connected = connected[name].set
            desk.on_match = lambda fill, name=name: filled[name].set()
        assert facade.login(broker.url, USERID, PASSWORD, "", "").ok
        try:
            account = facade.get_accounts()[0]
            for name, fields in orders:
                desk, record = desks[name]
                assert connected[name].wait(10)
                values = {k: account if v == "account" else v for k, v in fields.items()}
                response = desk.order(record(**values))
                assert response.issend, response
                assert filled[name].wait(10), name
        finally:
            facade.logout()
