"""What a user reads in the README is true: its Python blocks run against the simulated broker, and its
tables say what the calls do and what their answers mean."""
import os
import re
import subprocess
import threading
from pathlib import Path

import pytest

from sim.broker import PASSWORD, USERID, Broker

README = (Path(__file__).parents[1] / "README.md").read_text(encoding="utf-8")
STREAM_CLIENTS = ("homefeed", "farfeed", "stockfeed", "homedesk", "fardesk")
WAIT = 10


def python_blocks():
    return re.findall(r"```python\n(.*?)```", README, flags=re.S)


def table_rows(header=None):
    """The rows of the README's tables as lists of cells; of the table under `header` alone when given."""
    rows, inside = [], header is None
    for line in README.splitlines():
        if not line.startswith("|"):
            inside = header is None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split(" | ")]
        if cells == header:
            inside = True
        elif inside and not re.fullmatch(r"[-| ]+", line):
            rows.append(cells)
    return rows


def text_rows_for(answer):
    """The rows of the README's table of texts whose text cell covers `answer` (`...` stands for anything)."""
    def covers(cell):
        patterns = re.findall(r"`([^`]+)`", cell)
        return any(re.fullmatch(re.escape(p).replace(re.escape("..."), ".*"), answer) for p in patterns)

    return [row for row in table_rows(["text", "where", "meaning"]) if covers(row[0])]


@pytest.fixture
def session(in_tmp_cwd):
    """The simulated broker and a facade logged in to it, every stream line connected."""
    from velmora.velmora import Velmora

    with Broker() as broker:
        velmora = Velmora()
        connected = {name: threading.Event() for name in STREAM_CLIENTS}
        for name, event in connected.items():
            getattr(velmora, name).on_connected = event.set
        assert velmora.login(broker.url, USERID, PASSWORD, "", "").ok
        try:
            assert all(event.wait(WAIT) for event in connected.values())
            yield broker, velmora
        finally:
            velmora.logout()


def test_the_readme_python_blocks_run_against_the_simulated_broker(session):
    broker, velmora = session
    blocks = python_blocks()
    assert len(blocks) >= 4
    for number, block in enumerate(blocks):
        # The login block logs in a session of its own with the names it leaves to the reader.
        namespace = {"velmora": velmora, "url": broker.url, "userid": USERID, "password": PASSWORD,
                     "pfx_password": ""}
        exec(compile(block, f"README.md python block {number}", "exec"), namespace)


def test_the_readme_s_traceback_wrapper_prints_where_a_callback_failed(session, capfd):
    _, velmora = session
    [block] = [block for block in python_blocks() if "def with_traceback" in block]
    namespace = {"velmora": velmora}
    exec(block, namespace)
    feed = velmora.homefeed
    errors, pushed = [], threading.Event()
    velmora.on_error = lambda text: (errors.append(text), pushed.set())
    wrapped = feed.on_tick_data_trade
    feed.on_tick_data_trade = lambda tick: (wrapped(tick), pushed.set())
    assert feed.subscribe_trade_bid_offer("TXFK5") == (True, "")
    assert pushed.wait(WAIT) and re.search(r"^TXFK5 \d", capfd.readouterr().out, flags=re.M)

    def on_trade(tick):
        return tick.matchprice / 0

    pushed.clear()
    feed.on_tick_data_trade = namespace["with_traceback"](on_trade)
    assert pushed.wait(WAIT)
    feed.on_tick_data_trade = None
    err = capfd.readouterr().err
    assert "Traceback (most recent call last):" in err and "in on_trade" in err and "ZeroDivisionError" in err
    assert any(text.endswith("-Exception float division by zero") for text in errors), errors


@pytest.mark.parametrize("checker", ["mypy", "pyright"])
def test_the_readme_s_orders_pass_the_type_checkers_it_recommends(checker, tmp_path):
    if os.environ.get("VELMORA_INSTALLED"):
        pytest.skip("make wheel-test runs both checkers on the installed package itself")
    from test_examples import CHECKERS, package_env

    [block] = [block for block in python_blocks() if "get_accounts()" in block]
    script = tmp_path / "readme_orders.py"
    script.write_text(f"from velmora.velmora import Velmora\n\nvelmora = Velmora()\n{block}", encoding="utf-8")
    done = subprocess.run([*CHECKERS[checker](tmp_path), str(script)], capture_output=True, text=True,
                          cwd=tmp_path, env=package_env(), timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_readme_shows_the_account_requests_apart_from_the_reads():
    reads, requests = ("get_margin", "get_position", "get_unliquidation"), ("get_net", "get_combine")
    for row in table_rows():
        text = " | ".join(row)
        if any(f"`{name}(" in text for name in requests):
            assert not any(name in text for name in reads), text
            assert re.search(r"\bchanges? the account\b", text), text
    for name in requests:
        assert any(f"`{name}(" in " ".join(row) for row in table_rows()), name


def line_down_answers(velmora):
    """What each kind of call answers with the client's line down."""
    from velmora.trade.homerecs import DOrderObject

    for name in STREAM_CLIENTS:
        getattr(velmora, name)._streamlink.close()
    order = velmora.homedesk.order(DOrderObject(
        actno=velmora.get_accounts()[0], productid="TXFK5", bs="B", ordertype="L", price=23000, orderqty=1,
        ordercondition="R", opencloseflag="0", homedesk="N", note=""))
    return [velmora.homefeed.subscribe_trade_bid_offer("TXFK5")[1],
            velmora.homefeed.unsubscribe_trade_bid_offer("TXFK5")[1],
            velmora.farfeed.subscribe("CME", "NQ", "202509", "F", "")[1],
            velmora.stockfeed.sub_stock("2330")[1],
            velmora.homefeed.query_tick_data_trade("TXFK5").error,
            order.errormsg]


def test_the_readme_tells_each_answer_of_a_line_that_is_down_to_retry_after_on_connected(session):
    _, velmora = session
    for answer in line_down_answers(velmora):
        rows = text_rows_for(answer)
        assert any("retry after `on_connected`" in row[2] for row in rows), (answer, rows)


def test_the_readme_says_on_which_refusals_an_order_s_note_is_echoed(session):
    from velmora.core.limiter import Limiter
    from velmora.trade.farrecs import FOrderObject
    from velmora.trade.homerecs import DOrderObject, DReplaceObject
    from velmora.velmora import Velmora

    said = re.search(r"`note` echoes the object's `note`\s+on a sent request and on the refusals (.*?), which"
                     r".*?; on (.*?), which\s+come before, it stays empty", README, flags=re.S)
    assert said, "the README does not say when the response's note is the order's"
    echoed, empty = (set(re.findall(r"MSG\d+", codes)) for codes in said.groups())
    _, velmora = session
    account = velmora.get_accounts()[0]

    def home(**values):
        fields = dict(actno=account, productid="TXFK5", bs="B", ordertype="L", price=23000, orderqty=1,
                      ordercondition="R", opencloseflag="0", homedesk="N", note="n1")
        return DOrderObject(**{**fields, **values})

    def over_budget():
        velmora.homedesk._limmiter = Limiter(1, 60000)  # one request a minute
        velmora.homedesk.order(home())
        return velmora.homedesk.order(home())

    def line_down():
        velmora.homedesk._streamlink.close()
        return velmora.homedesk.order(home())

    refusals = [
        lambda: Velmora().homedesk.order(home()),  # not logged in
        lambda: velmora.fardesk.order(FOrderObject(
            actno=account, exchange="CME", symbol="ZZ", maturitymonthyear="202509", putorcall="F", bs="B",
            ordertype="L", price=1, orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="n1")),
        lambda: velmora.homedesk.order(home(actno="not-an-account")),
        lambda: velmora.homedesk.replace_order(DReplaceObject(replacetype="4", orderno="none", orderqty=0,
                                                              actno=account, note="n1")),
        line_down,
        over_budget,  # the budget is asked before the line
    ]
    sent = velmora.homedesk.order(home())
    assert sent.issend and sent.note == "n1"
    notes = {}
    for refuse in refusals:
        response = refuse()
        assert not response.issend, response
        notes.setdefault(response.errorcode, set()).add(response.note)
    assert notes == {**{code: {"n1"} for code in echoed}, **{code: {""} for code in empty}}
