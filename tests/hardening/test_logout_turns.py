"""A logout is one step: when a `logout()` returns, the session has ended, whoever else is logging out. Two logouts
race, one from a thread of the script and one from inside the order desk's `on_reply` (a thread of the desk's
line, which the other logout may be waiting for). Each caller looks right after its own `logout()` returns: the
flag is down, an order answers as a client that is not enabled, and nothing more reaches the order server; a
caller that can wait for the other logout also finds every client closed, none holding the session's settings."""

import threading

import pytest

import velmora.velmora as vm
from sim.broker import FOREIGN, PASSWORD, PRODUCT, USERID, Broker
from support import wait_until
from velmora.core.error import Error
from velmora.trade.farrecs import FOrderObject
from velmora.trade.homerecs import DOrderObject

ACCOUNT = "1234567"
EXCHANGE, SYMBOL, YM = FOREIGN.split(":")
ORDER = DOrderObject(actno=ACCOUNT, productid=PRODUCT, bs="B", ordertype="L", price=1, orderqty=1,
                     ordercondition="R", opencloseflag="0", homedesk="N")
FAR_ORDER = FOrderObject(actno=ACCOUNT, exchange=EXCHANGE, symbol=SYMBOL, maturitymonthyear=YM, putorcall="F",
                         bs="B", ordertype="L", price=1, orderqty=1, ordercondition="R", opencloseflag="0",
                         homedesk="N")
NOT_SENT = (False, "MSG011", Error.MSG011)  # what an order answers when its desk is not enabled
ENDED = (False, NOT_SENT, NOT_SENT)  # the flag, and the answers of both desks
ROUNDS = 5


CLIENTS = ("homedesk", "fardesk", "homefeed", "farfeed", "stockfeed", "homebook", "farbook")


def after_logout(velmora):
    """What a caller sees right after its logout returned: the flag, and the answers to an order on each desk."""
    answers = [velmora.homedesk.order(ORDER), velmora.fardesk.order(FAR_ORDER)]
    return velmora.login_status_flag, *((r.issend, r.errorcode, r.errormsg) for r in answers)


def closed_after_logout(velmora):
    """What a caller that could wait sees besides: every client closed, none holding the session's settings."""
    return (*after_logout(velmora), [name for name in CLIENTS if getattr(velmora, name)._usersettings is not None])


class LogoutBegun:
    """The facade's log, passed through, telling when a logout has begun (its first line)."""

    def __init__(self, velmora):
        self.log_ = velmora.logger
        self.begun = threading.Event()
        velmora.logger = self

    def log(self, line):
        self.log_.log(line)
        if line == "logout":
            self.begun.set()

    def close(self):
        self.log_.close()


def log_in(broker, velmora):
    connected = threading.Event()
    velmora.homedesk.on_connected = connected.set
    assert velmora.login(broker.url, USERID, PASSWORD, "", "") == vm.LoginResponse(True, "")
    assert connected.wait(20)
    wait_until(lambda: velmora.homedesk._streamlink.connected, timeout=20)
    velmora.homedesk.on_connected = None


def callback_first(velmora, seen, begun):
    """The desk's on_reply logs out; the script's logout follows once that one has begun."""
    def on_reply(reply):
        velmora.homedesk.on_reply = None
        velmora.logout()
        seen["callback"] = after_logout(velmora)

    velmora.homedesk.on_reply = on_reply
    assert velmora.homedesk.order(ORDER).issend  # the server answers it at once
    assert begun.wait(20)
    velmora.logout()
    seen["script"] = closed_after_logout(velmora)


def thread_first(velmora, seen, begun):
    """The desk's on_reply hands a logout to a thread and, once it has begun (it is closing the desk, waiting for
    this very callback), logs out itself."""
    def on_thread():
        velmora.logout()
        seen["thread"] = closed_after_logout(velmora)

    def on_reply(reply):
        velmora.homedesk.on_reply = None
        threading.Thread(target=on_thread).start()
        assert begun.wait(20)
        velmora.logout()
        seen["callback"] = after_logout(velmora)

    velmora.homedesk.on_reply = on_reply
    assert velmora.homedesk.order(ORDER).issend


@pytest.mark.parametrize("race", [callback_first, thread_first], ids=["callback first", "thread first"])
def test_every_logout_returns_once_the_session_has_ended(in_tmp_cwd, race):
    with Broker() as broker:
        velmora = vm.Velmora()
        errors = []
        velmora.on_error = errors.append
        try:
            for _ in range(ROUNDS):
                log_in(broker, velmora)
                seen = {}
                ordered = len(broker.homeorder.orders), len(broker.farorder.orders)
                race(velmora, seen, LogoutBegun(velmora).begun)
                wait_until(lambda seen=seen: len(seen) == 2, timeout=30, what="both logouts returned")
                # The callback's logout cannot wait for the other, which is waiting for the callback to end.
                assert seen == {"callback": ENDED, **{caller: (*ENDED, []) for caller in seen if caller != "callback"}}
                # The order that set off the race alone.
                assert (len(broker.homeorder.orders), len(broker.farorder.orders)) == (ordered[0] + 1, ordered[1])
        finally:
            velmora.logout()
    assert [e for e in errors if "Exception" in e] == []
