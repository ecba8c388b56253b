"""The simulated account service: "/WS_GetJson" function-coded envelopes and the
HEAD connection test, on the scripted HTTP server.

    service = AccountService(server)                   # on an HttpServer (or its own)
    service.script("107", rows=[margin_row(...)])      # answer a function code
    service.script("103", code="1")                    # a refusal: return code "1"
    service.script("102", delay=1.0)                   # a reply slower than the client waits
    service.script("009", raw="{not json")             # a body that is no envelope
    ... client queries server.url + "/WS_GetJson" ...
    service.received[-1].body                          # the BODY members, in the order sent

The envelope arrives in the form field "data"; the service checks TIME (nine
digits), FUNCTION (a known code), SYSTEMCODE ("API"), RETURECODE ("") and that
BODY holds exactly the members "TAG0", "TAG1", ... the code takes, in order. An
envelope that fails a check is answered with return code "2" and the reason,
and kept in `rejected`. Without a script each code answers a typical reply
for the account of the request; with `book` (the demo's sim.ledger.Ledger) each
code answers what that book holds for the account.
"""

from __future__ import annotations

import json
import re
from dataclasses import dataclass
from typing import Any

from sim.httpserver import HttpServer, Reply, Request

# Fields of each reply row, "TAG0" first: name and kind (i int, f float, t text).
MARGIN_FIELDS = """total_count:i current_count:i network_id:t company:t actno:t account_date:t currency:t
exrate:f lctdab:f ltdab:f dwamt:f osprtlos:f prtlos:f optosprtlos:f optprtlos:f tpremium:f orignfee:f
ctaxamt:f ordpremium:f ctdab:f ordiamt:f iamt:f mamt:f ordcexcess:f bpremium:f spremium:f optequity:f
inirate:f matrate:f liquidation_ratio:f twdoptequity:f twdinirate:f twdordexcess:f
securities_payment_amount:f tmp1prices:f optrate:f update_date:t update_time:t securities_valuation:f
excerciseprice:f transaction_total_quota:f excess_margin:f data_source_type:t night_session_closing_ctdab:f
night_session_optrate:f night_session_optequity:f night_session_iamt:f night_session_mamt:f"""
POSITION_FIELDS = """total_count:i current_count:i network_id:t company:t actno:t currency:t product:t month:t
call_put:t strike_price:f ot_qty_b:i ot_qty_s:i noworder_qty_b:i noworder_qty_s:i nowmatch_qty_b:i
nowmatch_qty_s:i today_close_position:i current_buy_open_position:i current_sell_open_position:i
combined_buy_balance:i combined_sell_balance:i open_buy_position_average_cost:f
open_sell_position_average_cost:f buyer_IAMT:f seller_IAMT:f buyer_MAMT:f seller_MAMT:f product_base_number:f
reference_realPrice:f close_position_pnl:f product_name:t buy_spread_points:f sell_spread_points:f
floating_pnl:f data_source_type:t productkind:t productid:t"""
UNLIQUIDATION_FIELDS = """total_count:i current_count:i network_id:t company:t actno:t productid:t bs:t
totalotqty:i avgmatchprice:f realprice:f reftotalpl:f ctaxamt:f commission_fee:f net_profit_loss:f
leg1_product_category:t leg1_product_date:t leg1_strike_price:f leg1_call_put:t leg1_buy_sell:t
leg1_average_price:f leg2_product_category:t leg2_product_date:t leg2_strike_price:f leg2_call_put:t
leg2_buy_sell:t leg2_average_price:f product_name:t leg1_productid:t leg2_productid:t multiname:t
data_source_type:t"""
FAR_MARGIN_FIELDS = """total_count:i current_count:i web_code:t web_serial:t currency:t previous_day_balance:f
commission:f exchange_rate:f futures_tax:f deposit_withdrawal_amount:f close_pnl:f unrealized_pnl:f
buy_option_market_value:f sell_option_market_value:f order_withholding_premium:f
today_premium_income_expense:f net_value:f original_margin:f maintenance_margin:f available_balance:f
order_available_margin:f today_order_margin:f performance_pnl:f variable_premium:f marking_time:t
additional_payment:f yesterday_unrealized_pnl:f today_intraday_unrealized_pnl:f
sell_vertical_spread_market_value:f strike_payment:f today_balance:f account_total_market_value:f
full_original_margin:f total_market_value_risk:f risk_coefficient:f maintenance_rate:f company_type:t
account:t group:t trader:t"""
FAR_POSITION_FIELDS = """total_count:i current_count:i web_code:t web_serial:t company_type:t client_account:t
exchange:t trade_type:t product_code:t product_year_month:t strike_price:f buy_sell_option:t net_buy:i
net_sell:i buyer_position:i seller_position:i buyer_transaction:i seller_transaction:i buyer_order:i
seller_order:i delivery_date:t currency:t average_deal_price:f instant_price:f unrealized_pnl:f
close_volume:i close_pnl:f group:t trader:t abbreviation:t price_base:t"""
FAR_UNLIQUIDATION_FIELDS = """total_count:i current_count:i company_type:t client_account:t exchange:t
buy_sell_type_1:t trade_type_1:t product_code_1:t product_year_month_1:t strike_price_1:f
buy_sell_option_1:t open_interest_1:i settlement_price_1:f spot_price_1:f unrealized_pnl_1:f
initial_margin_1:f maintenance_margin_1:f currency_1:t deal_price_1:f broker_code:t unrealized_pnl_ntd_1:f
commission_1:f business_tax_1:f net_open_interest_pnl_1:f net_open_interest_pnl_ntd_1:f group:t trader:t
abbreviation:t backend_pricebase:t display_pricebase:t"""


def _fields(text: str) -> list[tuple[str, str]]:
    return [tuple(item.split(":")) for item in text.split()]


# Function code: the row fields of its reply (None: a verdict row) and the
# number of BODY members its request carries.
FUNCTIONS: dict[str, tuple[list[tuple[str, str]] | None, int]] = {
    "107": (_fields(MARGIN_FIELDS), 7),
    "103": (_fields(POSITION_FIELDS), 6),
    "102": (_fields(UNLIQUIDATION_FIELDS), 9),
    "119": (None, 20),
    "120": (None, 12),
    "009": (_fields(FAR_MARGIN_FIELDS), 4),
    "002": (_fields(FAR_POSITION_FIELDS), 4),
    "021": (_fields(FAR_UNLIQUIDATION_FIELDS), 4),
}
DOMESTIC = ("107", "103", "102")
FOREIGN = ("009", "002", "021")
VERDICTS = ("119", "120")


def row(function: str, **values: Any) -> dict[str, Any]:
    """A reply row of `function` keyed "TAG0", "TAG1", ...: each field's value from
    `values` by name, else a typical text for its kind ("0", "0.0", its name)."""
    typical = {"i": "0", "f": "0.0"}
    fields = FUNCTIONS[function][0]
    unknown = set(values) - {name for name, _ in fields}
    if unknown:
        raise KeyError(f"no such field of {function}: {sorted(unknown)}")
    return {f"TAG{i}": values.get(name, typical.get(kind, name)) for i, (name, kind) in enumerate(fields)}


def verdict_row(status: str = "00", reason: str = "", company: str = "", actno: str = "") -> dict[str, str]:
    """The first row of a combination or net reply: "TAG2" the status ("00" accepted)."""
    return {"TAG0": company, "TAG1": actno, "TAG2": status, "TAG3": reason}


def envelope(function: str, code: str = "0", body: Any = None) -> dict:
    head = {"TIME": "000000000", "FUNCTION": function, "SYSTEMCODE": "API", "RETURNCODE": code}
    return {"ROOT": {"HEAD": head} if body is None else {"HEAD": head, "BODY": body}}


@dataclass
class Received:
    """One envelope as the service read it."""

    function: str
    head: dict
    body: dict          # the members in the order they arrived
    data: str           # the form field "data" as sent (JSON text)


@dataclass
class Script:
    rows: list | None = None       # the reply's DATA (success)
    code: str = "0"                # another return code: a refusal
    message: str | None = None     # the refusal's BODY text (none: no BODY)
    delay: float = 0.0             # seconds before the reply
    raw: str | None = None         # a reply body sent as it stands
    status: int = 200


class AccountService:
    """The account service on `server` ("/WS_GetJson" and HEAD "/"), or on a
    server of its own, which `close()` then stops."""

    def __init__(self, server: HttpServer | None = None, book=None):
        self._own = server is None
        self.book = book
        self.server = server or HttpServer()
        self.received: list[Received] = []
        self.rejected: list[str] = []   # why envelopes failed the checks
        self.tests = 0                  # HEAD connection tests seen
        self.test_status = 200          # what they are answered with
        self._scripts: dict[str, Script] = {}
        self.server.route("/WS_GetJson", self._serve, method="POST")
        self.server.route("/", self._head, method="HEAD")

    @property
    def url(self) -> str:
        return self.server.url

    def script(self, function: str, **how: Any) -> None:
        """Answers `function` as a Script(**how) from now on."""
        self._scripts[function] = Script(**how)

    def unscript(self) -> None:
        self._scripts.clear()

    def close(self) -> None:
        if self._own:
            self.server.close()

    def __enter__(self) -> AccountService:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # -- serving -----------------------------------------------------------------

    def _head(self, request: Request) -> Reply:
        self.tests += 1
        return Reply(status=self.test_status)

    def _serve(self, request: Request) -> Reply:
        try:
            received = self._read(request)
        except ValueError as why:
            self.rejected.append(str(why))
            return Reply(body=envelope("", "2", f"輸入格式錯誤: {why}"))
        self.received.append(received)
        script = self._scripts.get(received.function) or (self.book.answer(received) if self.book
                                                          else self._typical(received))
        if script.raw is not None:
            return Reply(body=script.raw, status=script.status, delay=script.delay)
        if script.code != "0":
            body = envelope(received.function, script.code, script.message)
        else:
            body = envelope(received.function, "0", {"DATA": script.rows})
        return Reply(body=body, status=script.status, delay=script.delay)

    @staticmethod
    def _read(request: Request) -> Received:
        if "data" not in request.form:
            raise ValueError("no form field data")
        text = request.form["data"]
        root = json.loads(text)["ROOT"]
        head, body = root["HEAD"], root["BODY"]
        if list(head) != ["TIME", "FUNCTION", "SYSTEMCODE", "RETURECODE"]:
            raise ValueError(f"HEAD members {list(head)}")
        if not re.fullmatch(r"\d{9}", head["TIME"]):
            raise ValueError(f"TIME {head['TIME']!r}")
        if head["FUNCTION"] not in FUNCTIONS:
            raise ValueError(f"FUNCTION {head['FUNCTION']!r}")
        if head["SYSTEMCODE"] != "API" or head["RETURECODE"] != "":
            raise ValueError(f"SYSTEMCODE {head['SYSTEMCODE']!r} RETURECODE {head['RETURECODE']!r}")
        members = FUNCTIONS[head["FUNCTION"]][1]
        if list(body) != [f"TAG{i}" for i in range(members)]:
            raise ValueError(f"BODY members {list(body)}")
        return Received(head["FUNCTION"], head, body, text)

    @staticmethod
    def _typical(received: Received) -> Script:
        """A plausible answer for the account of the request."""
        f, body = received.function, received.body
        if f in VERDICTS:
            return Script(rows=[verdict_row(company=body["TAG0"], actno=body["TAG1"])])
        if f in FOREIGN:
            account = {"009": "account", "002": "client_account", "021": "client_account"}[f]
            values = {account: body["TAG0"], "group": body["TAG2"]}
            if f == "009":
                values.update(currency="USD", net_value="125000.50", original_margin="30000",
                              maintenance_margin="24000", available_balance="95000.50")
            elif f == "002":
                values.update(exchange="CME", product_code="NQ", product_year_month="202512", net_buy="2",
                              average_deal_price="21000.25")
            else:
                values.update(exchange="CME", product_code_1="NQ", open_interest_1="2")
            return Script(rows=[row(f, **values)])
        values = {"actno": body["TAG0"], "company": body["TAG1"]}
        if f == "107":
            return Script(rows=[row(f, currency=body["TAG4"] or "TWD", ctdab="1500000", iamt="368000",
                                    mamt="282000", optequity="1520000.5", excess_margin="1152000.5", **values)])
        if f == "103":
            return Script(rows=[
                row(f, total_count="2", current_count=str(n + 1), product=product, month="202511",
                    current_buy_open_position=str(qty), open_buy_position_average_cost=cost, productid=pid,
                    **values)
                for n, (product, pid, qty, cost) in enumerate([("TXF", "TXFK5", 2, "23010.5"),
                                                               ("MXF", "MXFK5", 3, "23004")])])
        return Script(rows=[row(f, productid="TXFK5", bs="B", totalotqty="2", avgmatchprice="23010.5",
                                **values)])
