"""What the order-desk tests share: the two desks side by side, and a started
desk against its simulated order server.

    @pytest.fixture(params=VARIANTS, ids=str)
    def env(request, in_tmp_cwd):
        with DeskEnv(request.param) as env:
            yield env

    desk = env.start()                   # logged in, reports subscribed
    response = desk.order(env.order())   # an order the server accepts
"""

from __future__ import annotations

import threading
from dataclasses import dataclass, field
from pathlib import Path
from types import SimpleNamespace

import velmora.trade.farrecs as farrecs
import velmora.trade.homerecs as homerecs
from sim.farorder import FarOrderServer
from sim.homeorder import HomeOrderServer, OrderServer
from support import wait_until
from velmora.trade.fardesk import FarDesk
from velmora.trade.homedesk import HomeDesk

USERID = "A123456789"
ACCOUNT, OTHER_ACCOUNT, FROZEN_ACCOUNT = "1234567", "2345678", "7654321"


@dataclass(frozen=True)
class Variant:
    name: str
    desk: type
    server: type
    recs: object
    order_record: type
    replace_record: type
    order_values: dict        # an order the server accepts
    refusal_prefix: str       # what `order` puts before a refusal text for on_error
    failures_unprefixed: bool  # `order` reports sign and send failures without that prefix
    order_function: str
    reply_record: str
    match_record: str

    def __str__(self) -> str:
        return self.name


HOME = Variant("homedesk", HomeDesk, HomeOrderServer, homerecs, homerecs.DOrderObject, homerecs.DReplaceObject,
               dict(actno=ACCOUNT, subactno="", productid="TXFK5", bs="B", ordertype="L", price=21000.0,
                    orderqty=2, ordercondition="R", opencloseflag="0", homedesk="N", note="n1"),
               "order - ", False, "200", "DOrderReply", "DMatchReply")
FAR = Variant("fardesk", FarDesk, FarOrderServer, farrecs, farrecs.FOrderObject, farrecs.FReplaceObject,
              dict(actno=ACCOUNT, subactno="", exchange="CME", symbol="NQ", maturitymonthyear="202512",
                   putorcall="F", strikeprice="", symbol2="", maturitymonthyear2="", putorcall2="",
                   strikeprice2="", side1="", side2="", bs="B", ordertype="L", price=21000.5, stopprice=0,
                   orderqty=2, ordercondition="R", opencloseflag="0", homedesk="N", note="n1"),
               "order ", True, "210", "FOrderReply", "FMatchReply")
VARIANTS = (HOME, FAR)


class Recorder(list):
    """A callback that records its argument (or its arguments, when several)."""

    def __init__(self, action=None):
        super().__init__()
        self.action = action

    def __call__(self, *args):
        self.append(args[0] if len(args) == 1 else args)
        if self.action:
            self.action(*args)


def account(actno, alloworder=True, company="F001000"):
    return SimpleNamespace(company=company, actno=actno, alloworder=alloworder, signid=USERID)


@dataclass
class DeskEnv:
    variant: Variant
    sign: bool = False
    auto: str | None = None
    server: OrderServer = field(init=False)
    desks: list = field(default_factory=list)

    def __post_init__(self):
        self.server = self.variant.server(userid=USERID, sign=self.sign, auto=self.auto)

    def settings(self, **overrides):
        name = self.variant.name
        values = {
            "userid": USERID, "intervalSeconds": 30, "url": "http://127.0.0.1:9/QTRX_webapi",
            f"auth_{name}": True, f"{name}_default_serverip": "127.0.0.1",
            f"{name}_default_serverport": self.server.port, f"{name}_limit_counts": 0,
            f"{name}_server_list": {},
            "accounts": {a.actno: a for a in (account(ACCOUNT), account(OTHER_ACCOUNT),
                                              account(FROZEN_ACCOUNT, alloworder=False))},
            "checkmode": "0", "signid": USERID, "ca_path": "", "ca_password": "",
        }
        values.update(overrides)
        return SimpleNamespace(**values)

    def start(self, connected=True, desk=None, **overrides):
        """A started desk; with `connected`, once its reports are subscribed."""
        desk = desk or self.variant.desk()
        desk.on_error = Recorder()
        desk._usersettings = self.settings(**overrides)
        self.desks.append(desk)
        subscribed = len(self.server.subscriptions)
        desk.start()
        if connected:
            accounts = len(desk._usersettings.accounts)
            self.server.wait_for(lambda: len(self.server.subscriptions) >= subscribed + accounts)
            wait_until(lambda: desk._streamlink.connected)
        return desk

    def order(self, **values):
        return self.variant.order_record(**{**self.variant.order_values, **values})

    def replace(self, orderno, replacetype="4", **values):
        return self.variant.replace_record(**{"replacetype": replacetype, "orderno": orderno, "actno": ACCOUNT,
                                              **values})

    def acknowledged(self, desk, **values):
        """An order the server has acknowledged, as the desk's book holds it."""
        replies = Recorder()
        desk.on_reply = replies
        sent = len(self.server.orders)
        response = desk.order(self.order(**values))
        assert response.issend, response
        request = self.server.wait_order(sent + 1)
        self.server.reply(request)
        wait_until(lambda: replies)
        desk.on_reply = None
        return request, replies[0]

    def log_lines(self, desk):
        """The texts of the desk's log lines (without time stamps); closes its log to flush it."""
        desk.logger.close()
        path = Path.cwd() / "logs" / f"{self.variant.name}.txt"
        return [line[24:] for line in path.read_text(encoding="utf-8").splitlines()] if path.exists() else []

    def close(self):
        for desk in self.desks:
            desk.close()
        self.server.close()

    def __enter__(self) -> DeskEnv:
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def run_in_threads(count, body):
    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    return threads
