"""Whole sessions against the simulated broker: the demo quickstart, and a logout from a push callback."""
import re
import threading
import time

from sim.broker import PASSWORD, USERID, Broker
from support import wait_until
from support.quickstart import run_quickstart


def test_quickstart_watches_quotes(in_tmp_cwd, run_python):
    with Broker(market=True) as broker:
        out = run_quickstart(run_python, broker, "TXFK5")
    assert "subscribe: (True, '')" in out
    assert sum(line.startswith("TXFK5 ") for line in out) >= 3
    assert any(line.startswith("high and low: DTickDataHighLowResponse(ok=True") for line in out)
    bars = [line for line in out if line.startswith("bar ")]  # the minutes the market has traded, from its start
    assert bars and re.fullmatch(r"bar \d{8} \d{4}00 open 22950(\.0)? close \d+(\.0)? volume \d+", bars[0])
    assert {r.productid for r in broker.homequote.registrations} == {"TXFK5"}


def test_logout_from_inside_a_push_callback(in_tmp_cwd):
    from velmora.velmora import Velmora

    with Broker() as broker:
        api, seen, connected = Velmora(), [], threading.Event()
        feed = api.homefeed
        feed.on_connected = connected.set

        def on_trade(tick):
            seen.append(tick.commodityid)
            api.logout()  # on the quote link's own thread

        feed.on_tick_data_trade = on_trade
        assert api.login(broker.url, USERID, PASSWORD, "", "").ok
        assert connected.wait(5) and feed.subscribe_trade_bid_offer("TXFK5") == (True, "")
        wait_until(lambda: api.login_status_flag is False)
        time.sleep(0.2)  # pushes keep coming from the broker: none may arrive now
        assert seen == ["TXFK5"] and feed._enabled is False and feed.i020_subscribes == []
