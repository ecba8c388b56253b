"""The demo broker's paper-trading accounts: what an account holds, owes and has done follows its own orders.

    ledger = Ledger(prices, contracts)                        # contracts: the market's key -> Contract
    Exchange(server, prices, product, ledger=ledger, desk="home")   # books every order and every fill
    AccountService(server, book=ledger)                       # the account queries answer from it
    ledger.history("/DOrderReply", query)                     # order and fill history rows

Domestic positions (futures and options) are held per side: a fill opens lots on its side, unless its
open/close flag is "1", which first closes lots of the other side at their average cost. Buy and sell lots of
one contract so coexist until the account files their offset (function "120"). Two option positions of equal
size combine into one combination (function "119", type "3"), which needs only the margin of its costlier leg,
and split back (type "1" one combination, "2" all of them). Foreign positions net: a fill first closes lots of
the other side. Each open futures lot and each sold option lot needs its contract's initial and maintenance
margin; the equity is the deposit, the realised profit and the floating profit at the market's last price.
Nothing costs fees or taxes.
"""

from __future__ import annotations

import threading
from dataclasses import dataclass, field
from datetime import datetime
from typing import Any, Hashable

from sim.account import FOREIGN, FUNCTIONS, Received, Script, verdict_row

DEPOSITS = {"home": {"TWD": 1_500_000.0, "USD": 50_000.0}, "far": {"USD": 100_000.0}}
EXCHANGE_RATES = {"TWD": 1.0, "USD": 32.0}  # to TWD
ACCEPTED, REFUSED = "00", "01"  # verdict statuses of functions "119" and "120"
SHORT = "部位不足"       # the account lacks the positions the request names
MISMATCHED = "組合條件不符"  # the legs cannot form a combination (the same contract, unequal sizes)

# Fields of the order and fill history rows, per route.
HISTORY_FIELDS = {
    "/DOrderReply": """brokerid investoracno networkid ordertime orderno subact productkind productid bs ordertype
        price orderqty nomatchqty matchqty delqty ordercondition opencloseflag ae odrsrc odrmedia order_src tradedate
        note op aeflag loginid mdate orderstatus statuscode seq rawstatus""".split(),
    "/DMatchReply": """brokerid investoracno networkid matchtime orderno subact productkind productid bs matchprice
        matchqty matchseq matchpricefoot1 matchpricefoot2 note""".split(),
    "/FOrderReply": """brokerid investoracno networkid ordertime orderno subact productkind exchange symbol
        maturitymonthyear putorcall strikeprice symbol2 maturitymonthyear2 putorcall2 strikeprice2 side1 side2 bs
        ordertype price stopprice orderqty nomatchqty matchqty delqty pricebase ordercondition opencloseflag ae
        odrsrc odrmedia order_src tradedate note op aeflag loginid mdate orderstatus statuscode seq
        rawstatus""".split(),
    "/FMatchReply": """brokerid investoracno networkid matchtime orderno subact productkind exchange symbol
        maturitymonthyear putorcall strikeprice symbol2 maturitymonthyear2 putorcall2 strikeprice2 side1 side2 bs
        matchprice matchqty matchseq pricebase note mdate""".split(),
}
HISTORY_DESKS = {"/DOrderReply": ("home", "orders"), "/DMatchReply": ("home", "fills"),
                 "/FOrderReply": ("far", "orders"), "/FMatchReply": ("far", "fills")}


@dataclass(frozen=True)
class Contract:
    """What the ledger needs to know of a product the market trades."""
    productid: str          # as the rows name it: "TXFK5", "TXO23000K5"; "NQ" abroad
    product: str            # "TXF", "TXO", "NQ"
    month: str              # "YYYYMM"
    multiplier: float       # money per point
    initial: float          # margin per lot (of a future, of a sold option)
    maintenance: float
    currency: str = "TWD"
    call_put: str = ""      # "C" or "P" for an option
    strike: float = 0.0
    exchange: str = ""      # abroad

    @property
    def option(self) -> bool:
        return bool(self.call_put)


@dataclass
class Side:
    """The lots of one contract on one side of an account."""
    open: int = 0           # outside combinations
    combined: int = 0
    cost: float = 0.0       # the average price of every lot held (open and combined)
    filled: int = 0         # lots filled today on this side

    @property
    def held(self) -> int:
        return self.open + self.combined

    def add(self, qty: int, price: float) -> None:
        self.cost = (self.cost * self.held + price * qty) / (self.held + qty)
        self.open += qty

    def take(self, qty: int) -> None:
        self.open -= qty
        if not self.held:
            self.cost = 0.0


@dataclass
class Combination:
    legs: tuple[tuple[Hashable, str], tuple[Hashable, str]]  # (the market's key, "B" or "S") of each leg
    qty: int


@dataclass
class Account:
    desk: str                                         # "home" or "far"
    actno: str
    company: str = ""
    realised: float = 0.0                             # futures, in the contracts' currency
    realised_options: float = 0.0
    sides: dict[tuple[Hashable, str], Side] = field(default_factory=dict)  # by (key, "B"/"S")
    combinations: list[Combination] = field(default_factory=list)
    orders: list[Any] = field(default_factory=list)   # sim.market.Working, in the order placed
    fills: list[dict] = field(default_factory=list)   # history rows, in the order filled

    def side(self, key: Hashable, bs: str) -> Side:
        return self.sides.setdefault((key, bs), Side())


def money(value: float) -> str:
    return f"{value:.2f}"


def clock() -> datetime:
    """Now, on the machine's clock, as the order server's answers tell the time."""
    return datetime.now()


class Ledger:
    def __init__(self, prices, contracts: dict[Hashable, Contract]):
        self.prices = prices
        self.contracts = contracts
        self._accounts: dict[tuple[str, str], Account] = {}
        self._lock = threading.RLock()

    def account(self, desk: str, actno: str, company: str = "") -> Account:
        with self._lock:
            account = self._accounts.setdefault((desk, actno), Account(desk, actno))
            account.company = account.company or company
            return account

    # --- what the exchange books
    def ordered(self, desk: str, working) -> None:
        request = working.request
        with self._lock:
            self.account(desk, request["investoracno"], request["brokerid"]).orders.append(working)

    def filled(self, desk: str, working, qty: int, price: float) -> None:
        request = working.request
        with self._lock:
            account = self.account(desk, request["investoracno"], request["brokerid"])
            contract = self.contracts[working.product]
            bs, other = ("B", "S") if working.buy else ("S", "B")
            closing = qty if desk == "far" or request["opencloseflag"] == "1" else 0
            closed = self._close(account, working.product, other, min(closing, account.side(working.product,
                                                                                              other).open), price)
            account.side(working.product, bs).filled += qty
            if qty > closed:
                account.side(working.product, bs).add(qty - closed, price)
            now = clock()
            fill = {name: request.fields.get(name, "") for name in HISTORY_FIELDS[
                "/DMatchReply" if desk == "home" else "/FMatchReply"]}
            fill.update(networkid=working.request.orderno, orderno=working.request.orderno,
                        matchtime=now.strftime("%H%M%S%f")[:9], matchprice=float(price), matchqty=qty,
                        matchseq=str(len(account.fills) + 1), matchpricefoot1=0, matchpricefoot2=0, pricebase=0,
                        mdate=now.strftime("%Y%m%d"), subact=request["subact"])
            if desk == "home":
                fill["productkind"] = "2" if contract.option else "1"
            account.fills.append(fill)

    def _close(self, account: Account, key: Hashable, bs: str, qty: int, price: float) -> int:
        """Closes `qty` open lots of side `bs` at `price`; returns `qty`."""
        if qty <= 0:
            return 0
        side, contract = account.side(key, bs), self.contracts[key]
        points = (price - side.cost) if bs == "B" else (side.cost - price)
        if contract.option:
            account.realised_options += points * qty * contract.multiplier
        else:
            account.realised += points * qty * contract.multiplier
        side.take(qty)
        return qty

    # --- the account service
    def answer(self, received: Received) -> Script:
        f, body = received.function, received.body
        with self._lock:
            if f in ("119", "120"):
                account = self.account("home", body["TAG1"], body["TAG0"])
                status, reason = self._combine(account, body) if f == "119" else self._offset(account)
                return Script(rows=[verdict_row(status, reason, account.company, account.actno)])
            desk = "far" if f in FOREIGN else "home"
            account = self.account(desk, body["TAG0"], body["TAG1"])
            rows = getattr(self, f"_rows_{f}")(account, body)
        if not rows:
            return Script(code="1")  # 查無資料
        fields = FUNCTIONS[f][0]
        filled = [{"total_count": str(len(rows)), "current_count": str(n + 1), **values}
                  for n, values in enumerate(rows)]
        return Script(rows=[full_row(fields, values) for values in filled])

    def _floating(self, account: Account, key: Hashable) -> float:
        last, contract = self.prices.quote(key).last, self.contracts[key]
        buy, sell = account.side(key, "B"), account.side(key, "S")
        return ((last - buy.cost) * buy.held + (sell.cost - last) * sell.held) * contract.multiplier

    def _held(self, account: Account) -> list[Hashable]:
        return sorted({key for (key, _), side in account.sides.items() if side.held or side.filled}, key=repr)

    def _margins(self, account: Account, keys: list[Hashable]) -> tuple[float, float]:
        """The initial and maintenance margins the positions of `keys` need."""
        def need(key: Hashable, bs: str, qty: int) -> tuple[float, float]:
            contract = self.contracts[key]
            if contract.option and bs == "B":
                return 0.0, 0.0  # a bought option is paid for
            return contract.initial * qty, contract.maintenance * qty

        initial = maintenance = 0.0
        for key in keys:
            for bs in ("B", "S"):
                i, m = need(key, bs, account.side(key, bs).open)
                initial, maintenance = initial + i, maintenance + m
        for combination in account.combinations:
            if all(key in keys for key, _ in combination.legs):
                i, m = max(need(key, bs, combination.qty) for key, bs in combination.legs)
                initial, maintenance = initial + i, maintenance + m
        return initial, maintenance

    def _rows_107(self, account: Account, body: dict) -> list[dict]:
        currency = body["TAG4"] or "TWD"
        if currency not in DEPOSITS["home"]:
            return []
        keys = [key for key in self._held(account) if self.contracts[key].currency == currency]
        futures = sum(self._floating(account, k) for k in keys if not self.contracts[k].option)
        options = sum(self._floating(account, k) for k in keys if self.contracts[k].option)
        realised = account.realised if currency == "TWD" else 0.0
        realised_options = account.realised_options if currency == "TWD" else 0.0
        balance = DEPOSITS["home"][currency] + realised + realised_options
        equity = balance + futures + options
        initial, maintenance = self._margins(account, keys)
        now = clock()
        return [dict(network_id="", company=account.company, actno=account.actno, account_date=now.strftime("%Y%m%d"),
                     currency=currency, exrate=str(EXCHANGE_RATES[currency]), lctdab=money(DEPOSITS["home"][currency]),
                     ltdab=money(DEPOSITS["home"][currency]), prtlos=money(realised), osprtlos=money(futures),
                     optprtlos=money(realised_options), optosprtlos=money(options), ctdab=money(balance),
                     optequity=money(equity), iamt=money(initial), mamt=money(maintenance),
                     excess_margin=money(equity - initial), ordcexcess=money(equity - initial),
                     matrate=money(equity / maintenance * 100 if maintenance else 0),
                     update_date=now.strftime("%Y%m%d"), update_time=now.strftime("%H%M%S"))]

    def _rows_103(self, account: Account, body: dict) -> list[dict]:
        rows = []
        for key in self._held(account):
            contract, buy, sell = self.contracts[key], account.side(key, "B"), account.side(key, "S")
            rows.append(dict(
                network_id="", company=account.company, actno=account.actno, currency=contract.currency,
                product=contract.product, month=contract.month, call_put=contract.call_put,
                strike_price=str(contract.strike), nowmatch_qty_b=str(buy.filled), nowmatch_qty_s=str(sell.filled),
                current_buy_open_position=str(buy.open), current_sell_open_position=str(sell.open),
                combined_buy_balance=str(buy.combined), combined_sell_balance=str(sell.combined),
                open_buy_position_average_cost=money(buy.cost), open_sell_position_average_cost=money(sell.cost),
                product_base_number=str(contract.multiplier), reference_realPrice=str(self.prices.quote(key).last),
                floating_pnl=money(self._floating(account, key)), product_name=contract.product,
                productkind="2" if contract.option else "1", productid=contract.productid, data_source_type="",
                buyer_IAMT=money(0 if contract.option else contract.initial * buy.open),
                seller_IAMT=money(contract.initial * sell.open)))
        return rows

    def _rows_102(self, account: Account, body: dict) -> list[dict]:
        rows = []
        for key in self._held(account):
            contract, last = self.contracts[key], self.prices.quote(key).last
            for bs in ("B", "S"):
                side = account.side(key, bs)
                if side.open:
                    points = (last - side.cost) if bs == "B" else (side.cost - last)
                    rows.append(dict(company=account.company, actno=account.actno, productid=contract.productid,
                                     bs=bs, totalotqty=str(side.open), avgmatchprice=money(side.cost),
                                     realprice=str(last), reftotalpl=money(points * side.open * contract.multiplier),
                                     net_profit_loss=money(points * side.open * contract.multiplier),
                                     product_name=contract.product, data_source_type=""))
        for combination in account.combinations:
            (key1, bs1), (key2, bs2) = combination.legs
            leg1, leg2 = self.contracts[key1], self.contracts[key2]
            floating = sum(self._leg_floating(account, key, bs, combination.qty) for key, bs in combination.legs)
            rows.append(dict(
                company=account.company, actno=account.actno, productid=f"{leg1.productid}/{leg2.productid}",
                bs=bs1, totalotqty=str(combination.qty), reftotalpl=money(floating), net_profit_loss=money(floating),
                leg1_product_category=leg1.product, leg1_product_date=leg1.month, leg1_strike_price=str(leg1.strike),
                leg1_call_put=leg1.call_put, leg1_buy_sell=bs1, leg1_average_price=money(account.side(key1, bs1).cost),
                leg2_product_category=leg2.product, leg2_product_date=leg2.month, leg2_strike_price=str(leg2.strike),
                leg2_call_put=leg2.call_put, leg2_buy_sell=bs2, leg2_average_price=money(account.side(key2, bs2).cost),
                product_name=leg1.product, leg1_productid=leg1.productid, leg2_productid=leg2.productid,
                multiname=f"{leg1.productid}/{leg2.productid}", data_source_type=""))
        return rows

    def _leg_floating(self, account: Account, key: Hashable, bs: str, qty: int) -> float:
        last, cost = self.prices.quote(key).last, account.side(key, bs).cost
        return ((last - cost) if bs == "B" else (cost - last)) * qty * self.contracts[key].multiplier

    def _far_positions(self, account: Account) -> list[tuple[Hashable, Contract, str, Side]]:
        """(key, contract, side, lots) of each open foreign position."""
        return [(key, self.contracts[key], bs, side) for key in self._held(account) for bs in ("B", "S")
                if (side := account.side(key, bs)).open]

    def _rows_009(self, account: Account, body: dict) -> list[dict]:
        floating = sum(self._floating(account, key) for key in self._held(account))
        initial, maintenance = self._margins(account, self._held(account))
        balance = DEPOSITS["far"]["USD"] + account.realised
        net = balance + floating
        now = clock()
        return [dict(web_code=account.company, web_serial="", currency="USD",
                     previous_day_balance=money(DEPOSITS["far"]["USD"]), exchange_rate=str(EXCHANGE_RATES["USD"]),
                     close_pnl=money(account.realised), unrealized_pnl=money(floating), net_value=money(net),
                     original_margin=money(initial), maintenance_margin=money(maintenance),
                     available_balance=money(net - initial), order_available_margin=money(net - initial),
                     marking_time=now.strftime("%H%M%S"), today_balance=money(balance),
                     account_total_market_value=money(net), full_original_margin=money(initial),
                     risk_coefficient=money(net / maintenance * 100 if maintenance else 0),
                     maintenance_rate=money(net / maintenance * 100 if maintenance else 0),
                     company_type=account.company, account=account.actno, group=body["TAG2"], trader="")]

    def _rows_002(self, account: Account, body: dict) -> list[dict]:
        rows = []
        for key, contract, bs, side in self._far_positions(account):
            last = self.prices.quote(key).last
            rows.append(dict(
                web_code=account.company, web_serial="", company_type=account.company, client_account=account.actno,
                exchange=contract.exchange, trade_type="F", product_code=contract.product,
                product_year_month=contract.month, buy_sell_option="F", net_buy=str(side.open if bs == "B" else 0),
                net_sell=str(side.open if bs == "S" else 0), buyer_transaction=str(account.side(key, "B").filled),
                seller_transaction=str(account.side(key, "S").filled), currency=contract.currency,
                average_deal_price=money(side.cost), instant_price=str(last),
                unrealized_pnl=money(self._leg_floating(account, key, bs, side.open)), group=body["TAG2"], trader="",
                abbreviation=contract.product, price_base="1"))
        return rows

    def _rows_021(self, account: Account, body: dict) -> list[dict]:
        rows = []
        for key, contract, bs, side in self._far_positions(account):
            floating = self._leg_floating(account, key, bs, side.open)
            rows.append(dict(
                company_type=account.company, client_account=account.actno, exchange=contract.exchange,
                buy_sell_type_1=bs, trade_type_1="F", product_code_1=contract.product,
                product_year_month_1=contract.month, buy_sell_option_1="F", open_interest_1=str(side.open),
                spot_price_1=str(self.prices.quote(key).last), unrealized_pnl_1=money(floating),
                initial_margin_1=money(contract.initial * side.open),
                maintenance_margin_1=money(contract.maintenance * side.open), currency_1=contract.currency,
                deal_price_1=money(side.cost), unrealized_pnl_ntd_1=money(floating * EXCHANGE_RATES["USD"]),
                net_open_interest_pnl_1=money(floating),
                net_open_interest_pnl_ntd_1=money(floating * EXCHANGE_RATES["USD"]), group=body["TAG2"], trader="",
                abbreviation=contract.product, backend_pricebase="1", display_pricebase="1"))
        return rows

    # --- requests that change the account
    def _offset(self, account: Account) -> tuple[str, str]:
        """Offsets the coexisting open buy and sell lots of each contract against each other."""
        offset = False
        for key in self._held(account):
            both = min(account.side(key, "B").open, account.side(key, "S").open)
            if both:
                buy_cost = account.side(key, "B").cost
                self._close(account, key, "S", both, buy_cost)  # sold at their cost, bought back at the buys'
                account.side(key, "B").take(both)
                offset = True
        return (ACCEPTED, "") if offset else (REFUSED, SHORT)

    def _leg(self, body: dict, first: int) -> tuple[Hashable | None, str, int]:
        """(the market's key, side, quantity) of the leg whose members start at TAG`first`."""
        product, month, strike, call_put, bs, qty = (body[f"TAG{first + n}"] for n in range(6))
        try:
            strike, qty = int(strike) / 10000, int(qty)
        except (TypeError, ValueError):
            return None, bs, 0
        key = next((key for key, c in self.contracts.items() if (c.product, c.month, c.strike, c.call_put) ==
                    (product, month, strike, call_put) and c.option), None)
        return key, bs, qty

    def _combine(self, account: Account, body: dict) -> tuple[str, str]:
        kind = body["TAG2"]
        if kind == "2":  # split every combination
            if not account.combinations:
                return REFUSED, SHORT
            for combination in account.combinations:
                self._split(account, combination, combination.qty)
            account.combinations.clear()
            return ACCEPTED, ""
        (key1, bs1, qty1), (key2, bs2, qty2) = self._leg(body, 5), self._leg(body, 11)
        if None in (key1, key2) or key1 == key2 or qty1 != qty2 or qty1 <= 0 or {bs1, bs2} - {"B", "S"}:
            return REFUSED, MISMATCHED
        legs = ((key1, bs1), (key2, bs2))
        if kind == "3":
            if any(account.side(key, bs).open < qty1 for key, bs in legs):
                return REFUSED, SHORT
            for key, bs in legs:
                side = account.side(key, bs)
                side.open, side.combined = side.open - qty1, side.combined + qty1
            account.combinations.append(Combination(legs, qty1))
            return ACCEPTED, ""
        if kind == "1":
            combination = next((c for c in account.combinations if c.legs == legs and c.qty >= qty1), None)
            if combination is None:
                return REFUSED, SHORT
            self._split(account, combination, qty1)
            if combination.qty == 0:
                account.combinations.remove(combination)
            return ACCEPTED, ""
        return REFUSED, MISMATCHED

    @staticmethod
    def _split(account: Account, combination: Combination, qty: int) -> None:
        for key, bs in combination.legs:
            side = account.side(key, bs)
            side.open, side.combined = side.open + qty, side.combined - qty
        combination.qty -= qty

    # --- order and fill history
    def history(self, route: str, query: dict[str, list[str]]) -> list[dict]:
        """The rows of `route` for the account, order numbers and times `query` asks for, the latest
        `maxcount` of them."""
        asked = {name: values[0] for name, values in query.items() if values}
        desk, kind = HISTORY_DESKS[route]
        with self._lock:
            account = self._accounts.get((desk, asked.get("investorNo", "")))
            if account is None:
                return []
            rows = [self._order_row(route, w) for w in account.orders] if kind == "orders" else \
                [dict(row) for row in account.fills]
        times = ("ordertime", "begin_order_time", "end_order_time") if kind == "orders" else \
            ("matchtime", "beginMatchTime", "endMatchTime")
        wanted = [row for row in rows
                  if asked.get("networkid_st", "") <= row["networkid"] <= (asked.get("networkid_ed") or "~")
                  and asked.get(times[1], "") <= row[times[0]][:len(asked.get(times[1], ""))]
                  and row[times[0]][:len(asked.get(times[2], ""))] <= asked.get(times[2], "")]
        count = asked.get("maxcount", "")
        return wanted[-int(count):] if count.isdigit() and int(count) > 0 else wanted

    def _order_row(self, route: str, working) -> dict:
        request = working.request
        row = {name: request.fields.get(name, "") for name in HISTORY_FIELDS[route]}
        orderqty = int(request["orderqty"])
        contract = self.contracts[working.product]
        row.update(networkid=request.orderno, orderno=request.orderno, ordertime=working.time,
                   price=working.price or 0.0, ordertype="L" if working.price is not None else "M",
                   orderqty=orderqty, nomatchqty=working.leaves, matchqty=working.filled,
                   delqty=orderqty - working.leaves - working.filled, orderstatus=working.status,
                   statuscode=working.statuscode, seq=request.seq, rawstatus="", mdate=working.date,
                   stopprice=float(request.fields.get("stopprice") or 0), pricebase=0)
        if route == "/DOrderReply":
            row["productkind"] = "2" if contract.option else "1"
        return row


def full_row(fields: list[tuple[str, str]], values: dict[str, str]) -> dict[str, str]:
    """A reply row keyed "TAG0", "TAG1", ...: each field's value from `values`, else the blank of its kind
    ("0", "0.0", "")."""
    blank = {"i": "0", "f": "0.0", "t": ""}
    unknown = set(values) - {name for name, _ in fields}
    if unknown:
        raise KeyError(f"no such fields: {sorted(unknown)}")
    return {f"TAG{i}": values.get(name, blank[kind]) for i, (name, kind) in enumerate(fields)}
