"""Start, close, server choice and link events of both desks, and a logout
made from inside an order callback."""

import sys
import threading

import pytest

from sim.broker import PASSWORD, USERID, Broker
from sim.homeorder import OrderServer
from support import free_port
from trade.desk_support import ACCOUNT, VARIANTS, DeskEnv, Recorder, wait_until
from velmora.core.error import Error
from velmora.core.framespec import Server
from velmora.trade.farrecs import FOrderObject
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


@pytest.mark.parametrize("permission", [False, 0])
def test_without_permission_the_desk_is_built_but_never_connects(env, permission):
    desk = env.start(connected=False, **{f"auth_{env.variant.name}": permission})
    assert desk._streamlink is not None and desk._limmiter is not None and desk.weblink is not None
    assert desk.order(env.order()).errorcode == "MSG011"
    assert desk.set_sever_by_name("desk1") is None
    assert desk.get_current_server() == (False, Error.MSG011)
    assert desk.on_error == [env.variant.refusal_prefix + Error.MSG011, "不允許連線", Error.MSG011]
    assert env.server.frames.connections == []


def test_without_a_server_address_orders_find_no_link(env):
    desk = env.start(connected=False, **{f"{env.variant.name}_default_serverip": None})
    assert desk.on_error == ["不允許連線"]
    assert desk.order(env.order()).errorcode == "MSG014"
    assert "不允許連線" in env.log_lines(desk)


def test_server_choice(env):
    with OrderServer(env.server.protocol, userid=USERID) as other:
        servers = {"main": Server({"name": "main", "ip": "127.0.0.1", "port": env.server.port}),
                   "backup": Server({"name": "backup", "ip": "127.0.0.1", "port": other.port})}
        desk = env.start(**{f"{env.variant.name}_server_list": servers})
        assert desk.get_server_list() is servers
        assert desk.set_sever_by_name("Backup") is False
        assert desk.set_sever_by_name(["backup"]) is False  # no name can be a list
        assert desk.on_error == ["不存在主機名稱"] * 2
        assert desk.set_sever_by_name("backup") is True
        other.wait_for(lambda: len(other.subscriptions) == 3)  # logged in and subscribed there
        assert desk.get_current_server() == ("127.0.0.1", other.port)
        lines = env.log_lines(desk)  # the link's own lines may come between these
        begin = lines.index("set_severbyname backup begin")
        connecting = lines.index(f"connecting to server 127.0.0.1 {other.port}")
        assert begin < connecting < lines.index("set_severbyname OK")


def test_close_keeps_the_book_and_a_new_start_goes_on_counting(env):
    desk = env.start()
    first = desk.order(env.order())
    desk.close()
    desk.close()  # a second close is harmless
    assert desk.order(env.order()).errorcode == "MSG011"
    assert desk._usersettings is None and desk._enabled is False
    env.start(desk=desk)
    second = desk.order(env.order())
    assert first.seq in desk._replylogic._SeqData
    assert int(second.seq[5:]) > int(first.seq[5:])


def test_a_second_start_stops_the_first_link(env):
    desk = env.start()
    first = env.server.frames.wait_connection(1)
    desk.start()
    first.wait_closed()
    env.server.frames.wait_connection(2)


def test_first_link_failure_is_reported_at_once(env):
    desk, disconnects = env.variant.desk(), Recorder()
    desk.on_disonnected = disconnects
    env.start(connected=False, desk=desk, **{f"{env.variant.name}_default_serverport": free_port()})
    wait_until(lambda: desk.on_error and disconnects)
    assert desk.on_error[0].startswith("_streamlink_on_error -Exception ")
    assert desk.last_disconnect_seconds != 0 and desk.last_disconnect_status is False


def test_logout_from_an_order_callback(in_tmp_cwd):
    with Broker() as broker:
        velmora = Velmora()
        connected = {name: threading.Event() for name in ("homedesk", "fardesk")}
        for name, event in connected.items():
            getattr(velmora, name).on_connected = event.set
        assert velmora.login(broker.url, USERID, PASSWORD, "", "").ok
        done = threading.Event()

        def log_out(reply):
            velmora.logout()
            done.set()

        orders = {"homedesk": DOrderObject(actno=ACCOUNT, productid="TXFK5", bs="B", ordertype="L", price=1,
                                           orderqty=1, ordercondition="R"),
                  "fardesk": FOrderObject(actno=ACCOUNT, exchange="CME", symbol="NQ", maturitymonthyear="202512",
                                          putorcall="F", bs="B", ordertype="L", price=1, orderqty=1,
                                          ordercondition="R")}
        for name, order in orders.items():
            assert connected[name].wait(10)
            desk = getattr(velmora, name)
            wait_until(lambda desk=desk: desk._streamlink.connected)
            desk.on_reply = log_out
            done.clear()
            if name == "fardesk":  # the first logout closed every client: log in again
                connected[name].clear()
                assert velmora.login(broker.url, USERID, PASSWORD, "", "").ok
                assert connected[name].wait(10)
                wait_until(lambda desk=desk: desk._streamlink.connected)
            server = broker.homeorder if name == "homedesk" else broker.farorder
            peer = server.frames.connections[-1]
            assert desk.order(order).issend
            assert done.wait(10)
            peer.wait_closed()
            assert desk._usersettings is None and desk._enabled is False


OPERATIONS = ["start", "_connect", "get_current_server", "get_server_list", "set_sever_by_name",
              "_streamlink_on_message", "_streamlink_on_connected", "_streamlink_on_disconnected",
              "_streamlink_on_alive", "_streamlink_on_error", "_callback", "order", "replace_order", "query_reply",
              "query_match", "close"]


@pytest.mark.parametrize("variant", VARIANTS, ids=str)
def test_the_class_as_declared(variant):
    cls = variant.desk
    members = [k for k in vars(cls) if not k.startswith("__")]
    assert members[-len(OPERATIONS):] == OPERATIONS
    assert list(cls.__annotations__) == ["on_error", "on_connected", "on_disonnected", "on_reply", "on_match"]
    assert cls.__annotations__["on_reply"] == f"Optional[Callable[[Any, {variant.reply_record}], None]]"
    module = sys.modules[cls.__module__]
    title = "內期交易" if variant.name == "homedesk" else "外期交易"
    assert module.__doc__ == f"\n{title}\n    負責下單,改單,回報接收,回報查詢\n"
    constants = members[:-len(OPERATIONS)]
    if variant.name == "homedesk":
        assert constants == []
    else:
        assert (len(constants), constants[0], constants[-1]) == (36, "START", "INFOR_SRC")
        assert cls.ERR2 == "尚未開盤,委託傳送失敗" and cls.ODRMEDIA == ""
    desk = cls()
    assert list(vars(desk)) == ["_usersettings", "_streamlink", "logger", "_enabled", "on_error", "on_connected",
                                "on_disonnected", "on_reply", "on_match", "_replylogic", "last_disconnect_seconds",
                                "last_disconnect_status"]
