"""Whole sessions through the facade against the simulated broker: the demo quickstart's stock part,
the error relay, and a logout from a push callback."""
import threading
import time

from sim.broker import PASSWORD, USERID, Broker
from sim.stockquote import DATA06, DATA10, HEAD_REG
from support import wait_until
from support.quickstart import run_quickstart


def test_quickstart_watches_a_stock_and_an_index(in_tmp_cwd, run_python):
    with Broker(market=True) as broker:
        out = run_quickstart(run_python, broker, "TXFK5")
        registered = broker.stockquote.registered()
    assert "sub_stock: (True, '') sub_index: (True, '')" in out
    assert sum(line.startswith("stock 2330 price ") for line in out) >= 3
    assert any(line.startswith("index IX0001 ") for line in out)
    assert any(line.startswith("base data: BaseDataResponse(ok=True, error='', data=BaseData(stock_code='2330'")
               for line in out)
    assert (DATA06, "2330") in registered and (DATA10, "IX0001") in registered


def test_facade_session_relay_and_logout_from_a_push_callback(in_tmp_cwd):
    from velmora.velmora import Velmora

    with Broker() as broker:
        api, seen, errors, connected = Velmora(), [], [], threading.Event()
        feed = api.stockfeed
        feed.on_connected = connected.set
        api.on_error = errors.append

        def on_index(data):
            seen.append(data.index_code)
            api.logout()  # on the stock quote link's own thread

        feed.on_index_data = on_index
        assert api.login(broker.url, USERID, PASSWORD, "", "").ok
        assert connected.wait(5)
        assert feed.set_sever_by_name("backup") is False and errors == ["stockfeed_on_error 查無主機"]
        assert feed.sub_index("IX0001") == (True, "")
        wait_until(lambda: api.login_status_flag is False)
        time.sleep(0.2)  # values keep coming from the broker: none may arrive now
        assert seen == ["IX0001"] and feed._enabled is False and feed.subscribes == []
        assert [r.head for r in broker.stockquote.registrations] == [HEAD_REG]
