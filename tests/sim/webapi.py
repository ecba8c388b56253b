"""The broker's web API under "/QTRX_webapi", on the scripted HTTP server.

    with WebApi() as api:
        velmora.login(api.url, "A123456789", "pw", ca_path, ca_password)
        api.login_reply["checkmode"] = "1"              # script the next login
        api.home_products.append({...})                 # catalogue rows, read per request
        api.fail("/Q41", status=500)                    # any route can be overridden
        api.requests_to("/login")[-1].json()            # what the client sent
        api.accounts = {"A123456789": "pw"}             # log in only these users, with their passwords

"/login" accepts any user id and password unless `accounts` names the users it
knows; then another user id or a wrong password is refused as a server refuses
it: status 401 and the reason as the body text. Catalogue and contract routes
answer from the lists on the object at request time; with `contracts_asked_only`
a contract route answers only the contracts of the product its query names (for
"/Q40MF" the futures of the kind, for "/Q40M" its options), else all of them.
"/VA" verifies the PKCS#7 signature with the openssl tool and answers 200 only
when the signed text is the sign id of the current login reply followed by the
login suffix. Stream clients are pointed at a listener that accepts and never
answers, unless `servers` names real ones; account and chart services at this server.
"""

from __future__ import annotations

import base64
import copy
import socket
import subprocess
import tempfile
import urllib.parse
from collections.abc import Callable, Iterator

from sim.httpserver import HttpServer, Reply, Request

ROOT = "/QTRX_webapi"
LOGIN_SIGN_SUFFIX = "LOGIN-SIGNATURE"
HISTORY_ROUTES = ("/DOrderReply", "/DMatchReply", "/FOrderReply", "/FMatchReply")
STREAM_CLIENTS = ("homefeed", "farfeed", "stockfeed", "homedesk", "fardesk")  # the settings' order
LOGIN_REFUSED = "帳號或密碼錯誤"

HOME_PRODUCTS = [
    {"kind_id": "TXF", "name": "臺指", "stock_id": "", "subtype": "I", "contract_size": 200,
     "strike_price_decimal_locator": 0},
    {"kind_id": "MXF", "name": "小臺指", "stock_id": "", "subtype": "I", "contract_size": 50,
     "strike_price_decimal_locator": 0},
]
FAR_PRODUCTS = [
    {"exchange": "CBT", "symbol": "10Y", "type": "F", "name": "十年美債", "shortname": "10Y",
     "country": "USA", "currency": "USD"},
    {"exchange": "CME", "symbol": "NQ", "type": "F", "name": "小那斯達克", "shortname": "NQ",
     "country": "USA", "currency": "USD"},
]
EXCHANGES = [
    {"exchange": "CME", "name": "芝加哥商品交易所", "country": "USA", "currency": "USD", "shortname": "CME"},
    {"exchange": "CBT", "name": "芝加哥期貨交易所", "country": "USA", "currency": "USD", "shortname": "CBT"},
]
HOME_CONTRACTS = [
    {"prod_id": "TXFK5", "month": "202511", "cp": None, "stikeprice": 0, "maxprice": 28360,
     "minprice": 23206, "premium": 0, "divdate": "20251119"},
    {"prod_id": "TXFL5", "month": "202512", "cp": None, "stikeprice": 0, "maxprice": 28400,
     "minprice": 23240, "premium": 0, "divdate": "20251217"},
]
FAR_CONTRACTS = [
    {"exchange": "CME", "symbol": "NQ", "type": "F", "monthyear": "202512", "strikeprice": "0.0000000",
     "cp": "", "lasttradedate": "20251219", "firsttradedate": "20240315", "deliverydate": "20251219"},
]


def login_reply(*, servers: dict[str, tuple[str, int]] | None = None, service_url: str = "",
                **overrides) -> dict:
    """A "/login" reply holding every key the settings record reads, in its order.

    servers: default (host, port) per stream client; service_url: the account and
    chart services. Keyword overrides replace single keys.
    """
    servers = servers or {}
    server = lambda client: servers.get(client, ("127.0.0.1", 0))  # noqa: E731
    reply = {
        "userid": "A123456789", "checkmode": "0", "signid": "A123456789",
        "auth_homebook": True, "auth_farbook": True, "auth_homefeed": True, "auth_farfeed": True,
        "auth_stockfeed": True, "auth_homedesk": True, "auth_fardesk": True,
        "homedesk_limit_counts": 10, "fardesk_limit_counts": 10,
        "homebook_limit_counts": 30, "farbook_limit_counts": 30,
        "dqoute_max_reg_counts": 50, "fqoute_max_reg_counts": 50,
        "accounts": [
            {"company": "F001000", "actno": "1234567", "signid": "A123456789", "alloworder": True, "groupno": "01"},
            {"company": "F001000", "actno": "7654321", "signid": "A123456789", "alloworder": False, "groupno": "02"},
        ],
        "homebook_server_list": [{"name": "book1", "ip": service_url, "port": 0}],
        "farbook_server_list": [{"name": "book1", "ip": service_url, "port": 0}],
        "homedesk_server_list": [{"name": "desk1", "ip": server("homedesk")[0], "port": server("homedesk")[1]}],
        "fardesk_server_list": [{"name": "desk1", "ip": server("fardesk")[0], "port": server("fardesk")[1]}],
        "dqoute_server_list": [{"name": "quote1", "ip": server("homefeed")[0], "port": server("homefeed")[1]}],
        "fqoute_server_list": [{"name": "quote1", "ip": server("farfeed")[0], "port": server("farfeed")[1]}],
        "homebook_default_serverip": service_url, "homebook_default_serverport": 0,
        "farbook_default_serverip": service_url, "farbook_default_serverport": 0,
    }
    for client in STREAM_CLIENTS:
        reply[f"{client}_default_serverip"], reply[f"{client}_default_serverport"] = server(client)
    reply.update({
        "api_intervalseconds": 30, "api_currenversion": "1.0.0", "test_mode": False,
        "technical_analysis_ip": service_url, "technical_analysis_token": "chart-token",
    })
    reply.update(overrides)
    return reply


def verify_pkcs7(sign_data_b64: str) -> str | None:
    """The text embedded in a Base64 DER PKCS#7 signed-data whose signature holds, else None."""
    try:
        der = base64.b64decode(sign_data_b64, validate=True)
    except ValueError:
        return None
    with tempfile.NamedTemporaryFile(suffix=".p7s") as signed:
        signed.write(der)
        signed.flush()
        done = subprocess.run(["openssl", "smime", "-verify", "-inform", "DER", "-in", signed.name,
                               "-noverify", "-binary"], capture_output=True, timeout=30)
    return done.stdout.decode("utf-8") if done.returncode == 0 else None


class WebApi:
    """The web API of the simulated broker on its own HTTP server (127.0.0.1, free port)."""

    def __init__(self, servers: dict[str, tuple[str, int]] | None = None, port: int = 0):
        self.http = HttpServer(port=port)
        self.url = self.http.url  # the login address; the API root is url + ROOT
        # Stream clients without a real server meet a listener that never answers.
        self._silent = socket.create_server(("127.0.0.1", 0), backlog=64)
        silent = ("127.0.0.1", self._silent.getsockname()[1])
        self.login_reply = login_reply(servers={c: (servers or {}).get(c, silent) for c in STREAM_CLIENTS},
                                       service_url=self.url)
        self.home_products = copy.deepcopy(HOME_PRODUCTS)
        self.far_products = copy.deepcopy(FAR_PRODUCTS)
        self.exchanges = copy.deepcopy(EXCHANGES)
        self.home_contracts = copy.deepcopy(HOME_CONTRACTS)
        self.far_contracts = copy.deepcopy(FAR_CONTRACTS)
        # Whether a contract route answers only the contracts its query asks for (as a broker does), or all.
        self.contracts_asked_only = False
        self.verified: list[str] = []  # signed texts "/VA" accepted
        self.accounts: dict[str, str] | None = None  # user id -> password; None: any login
        # When set, each accepted login's reply names the next of these as its user (a session of its own).
        self.userids: Iterator[str] | None = None
        # Order and fill history rows per route, answered whole whatever the query asks; or, with
        # `history_source`, what it gives for the route and the query (the demo's accounts).
        self.history: dict[str, list[dict]] = {route: [] for route in HISTORY_ROUTES}
        self.history_source: Callable[[str, dict[str, list[str]]], list[dict]] | None = None
        routes = {
            "/login": self._login,
            "/VA": self._verify,
            "/Q41": lambda req: Reply(body=self.home_products),
            "/tickerinfo": lambda req: Reply(body=self.far_products),
            "/exchange": lambda req: Reply(body=self.exchanges),
            "/Q40MF": lambda req: Reply(body=self._home_contracts(req, options=False)),
            "/Q40M": lambda req: Reply(body=self._home_contracts(req, options=True)),
            "/tickerdeal": lambda req: Reply(body=self._far_contracts(req)),
        }
        for route in HISTORY_ROUTES:
            routes[route] = lambda req, route=route: Reply(body=self._history(route, req))
        for route, handler in routes.items():
            self.http.route(ROOT + route, handler, method="POST")

    def fail(self, route: str, status: int = 500, body: str = "server error") -> None:
        """Answers `route` (without its query) with an error status from now on."""
        self.http.route(ROOT + route, Reply(status=status, body=body), method="POST")

    def answer(self, route: str, reply: Reply) -> None:
        """Answers `route` (without its query) with a fixed reply from now on."""
        self.http.route(ROOT + route, reply, method="POST")

    @property
    def requests(self) -> list[Request]:
        return self.http.requests

    def requests_to(self, route: str) -> list[Request]:
        """Requests of one route (without its query), oldest first."""
        return [r for r in self.http.requests if r.path == ROOT + route]

    def _home_contracts(self, request: Request, options: bool) -> list[dict]:
        if not self.contracts_asked_only:
            return self.home_contracts
        kind = request.query.get("kind_id", [""])[0]
        return [c for c in self.home_contracts if c["prod_id"][:3] == kind and bool(c["cp"]) == options]

    def _far_contracts(self, request: Request) -> list[dict]:
        if not self.contracts_asked_only:
            return self.far_contracts
        asked = {name: values[0] for name, values in request.query.items() if values}
        return [c for c in self.far_contracts
                if (c["exchange"], c["symbol"], c["type"]) == (asked.get("exchange"), asked.get("symbol"),
                                                               asked.get("type"))]

    def _history(self, route: str, request: Request) -> list[dict]:
        return self.history_source(route, request.query) if self.history_source else self.history[route]

    def _login(self, request: Request) -> Reply:
        if self.accounts is not None:
            body = request.json()
            password = base64.b64decode(body["Password"]).decode("utf-8")
            if self.accounts.get(body["Userid"]) != password:
                return Reply(status=401, body=LOGIN_REFUSED)
        if self.userids is None:
            return Reply(body=self.login_reply)
        return Reply(body={**self.login_reply, "userid": next(self.userids)})

    def _verify(self, request: Request) -> Reply:
        body = request.json()
        ori_data = urllib.parse.unquote(body["ori_data"])
        signed = verify_pkcs7(urllib.parse.unquote(body["sign_data"]))
        expected = f"{self.login_reply['signid']}{LOGIN_SIGN_SUFFIX}"
        if signed is None or signed != ori_data or ori_data != expected:
            return Reply(status=401, body="驗章失敗")
        self.verified.append(ori_data)
        return Reply(body={"status": "ok"})

    def close(self) -> None:
        self.http.close()
        self._silent.close()

    def __enter__(self) -> WebApi:
        return self

    def __exit__(self, *exc) -> None:
        self.close()
