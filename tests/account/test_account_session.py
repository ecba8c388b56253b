"""Both books through the facade against the simulated broker, and the demo."""

from sim.broker import PASSWORD, USERID, Broker
from support.quickstart import run_quickstart
from velmora.core.error import Error


def test_books_after_login(in_tmp_cwd):
    from velmora.velmora import Velmora

    with Broker() as broker:
        api, errors, connected = Velmora(), [], []
        api.on_error = errors.append
        api.homebook.on_connected = lambda: connected.append("homebook")
        api.farbook.on_connected = lambda: connected.append("farbook")
        assert api.login(broker.url, USERID, PASSWORD, "", "").ok
        try:
            assert connected == ["homebook", "farbook"] and broker.account.tests == 2
            actno = api.get_accounts()[0]
            margin = api.homebook.get_margin(actno, "TWD")
            assert margin.ok and margin.data.actno == actno and margin.data.ctdab == 1500000.0
            positions = api.farbook.get_position(actno)
            assert positions.ok and positions.data[0].net_buy == 2
            assert api.homebook.get_combine("3", actno, "TXO", "202507", 21000, "C", "S", 1,
                                            "TXO", "202507", 21000, "P", "S", 1).ok
            # Reports reach the user through the facade's relays.
            assert api.homebook.get_margin("0000000", "TWD").error == Error.MSG005
            assert api.farbook.set_sever_by_name("nowhere") is False
            assert errors == [f"homebook_on_error {Error.MSG005}", "farbook_on_error 不允許連線"]
            # The second account server, by name.
            assert api.homebook.set_sever_by_name("book2").ok
            assert api.homebook.get_net(actno).ok and broker.account2.received[-1].function == "120"
            assert broker.account.rejected == broker.account2.rejected == []
        finally:
            api.logout()
        assert api.homebook._enabled is False and api.farbook._enabled is False
        assert api.homebook.get_margin(actno, "TWD").error == Error.MSG011


def test_quickstart_shows_an_account(in_tmp_cwd, run_python):
    with Broker() as broker:
        out = run_quickstart(run_python, broker, "")
    assert "margin of 1234567: equity 1,500,000.00 TWD, initial 368,000.00, maintenance 282,000.00, " \
           "excess 1,152,000.50" in out
    assert [line for line in out if line.startswith("position ")] == [
        "position TXFK5: long 2 short 0 at 23010.5", "position MXFK5: long 3 short 0 at 23004.0"]
