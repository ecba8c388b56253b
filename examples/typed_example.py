"""Touch every client once, as a script whose types a checker reads from the
package's stubs: the catalogues, a callback of each kind, a subscription and a
snapshot query on each quote feed, an order and the order history on each desk,
and the account queries.

    python examples/typed_example.py https://api.example.com USERID PASSWORD user.pfx PFX_PASSWORD [PRODUCT [FOREIGN]]

`mypy --strict` and `pyright` pass on it. PRODUCT is a domestic futures
contract (default TXFK5), FOREIGN a foreign future as EXCHANGE:SYMBOL:YYYYMM
(default CME:NQ:202509); the stock is 2330.
"""
import sys
import threading
from datetime import datetime, timedelta
from decimal import Decimal
from typing import NamedTuple

from velmora.account.homerecs import DMargin
from velmora.product.homeproduct import HomeProduct
from velmora.quote.farrecs import FTickDataTrade
from velmora.quote.homerecs import DTickDataTrade
from velmora.quote.stockrecs import TickData
from velmora.trade.farrecs import FMatchReply, FOrderObject, FOrderReply
from velmora.trade.homerecs import DMatchReply, DOrderObject, DOrderReply
from velmora.velmora import Velmora

WAIT = 10.0  # seconds to wait for a link or a push


class Future(NamedTuple):
    """A foreign futures contract."""
    exchange: str
    symbol: str
    month: str  # YYYYMM


def report(error: str) -> None:
    print("error:", error, file=sys.stderr)


def describe(product: HomeProduct) -> str:
    return f"{product.kind_id} {product.name} (contract size {product.contract_size})"


def watch_links(velmora: Velmora) -> list[threading.Event]:
    """Connection callbacks, taking no argument; the feeds and desks spell the second one `on_disonnected`."""
    events: list[threading.Event] = []
    for client in (velmora.homefeed, velmora.farfeed, velmora.stockfeed, velmora.homedesk, velmora.fardesk):
        connected = threading.Event()
        client.on_connected = connected.set
        client.on_disonnected = lambda: print("a link went down; it reconnects by itself")
        events.append(connected)
    for book in (velmora.homebook, velmora.farbook):
        book.on_disconnected = lambda: print("the account service did not answer")
    return events


def catalogues(velmora: Velmora) -> list[str]:
    accounts = velmora.get_accounts() or []
    print("accounts:", ", ".join(accounts))
    products = velmora.get_domestic_products() or {}
    for product in list(products.values())[:3]:
        print(describe(product))
    print(len(velmora.get_foreign_products() or {}), "foreign products,",
          len(velmora.get_exchanges() or {}), "exchanges")
    contracts = velmora.get_domestic_contracts("TXF", "F")
    print("TXF futures:", [c.prod_id for c in contracts.data] if contracts.ok and contracts.data is not None
          else contracts.error)
    foreign = velmora.get_foreign_contracts("CME", "NQ", "F")
    print("CME NQ futures:", len(foreign.data) if foreign.ok and foreign.data is not None else foreign.error)
    return accounts


def quotes(velmora: Velmora, product: str, future: Future) -> None:
    trades: list[DTickDataTrade] = []
    pushed = threading.Event()

    def on_trade(tick: DTickDataTrade) -> None:  # runs on the quote link's thread
        trades.append(tick)
        pushed.set()

    def on_foreign_trade(tick: FTickDataTrade) -> None:
        print(f"{tick.symbol} {tick.ym} last {tick.lastprice}")

    def on_stock_tick(tick: TickData) -> None:
        print(f"stock {tick.stock_code} price {tick.trade_price}")

    homefeed, farfeed, stockfeed = velmora.homefeed, velmora.farfeed, velmora.stockfeed
    homefeed.on_tick_data_trade = on_trade
    farfeed.on_tick_data_trade = on_foreign_trade
    stockfeed.on_tick_data = on_stock_tick
    print("subscribe:", homefeed.subscribe_trade_bid_offer(product))
    print("subscribe:", farfeed.subscribe(exchange=future.exchange, symbol=future.symbol, ym=future.month, cp="F",
                                          strike=""))
    print("sub_stock:", stockfeed.sub_stock("2330"))
    if pushed.wait(WAIT):
        print(f"{trades[0].commodityid} traded at {trades[0].matchprice}")
    homefeed.on_tick_data_trade = farfeed.on_tick_data_trade = stockfeed.on_tick_data = None

    # A query waits for its reply at most timeoutinterval seconds; its data is None whenever ok is false.
    homefeed.timeoutinterval = farfeed.timeoutinterval = stockfeed.timeoutinterval = WAIT
    high_low = homefeed.query_tick_data_high_low(product)
    if high_low.ok and high_low.data is not None:
        print("high and low:", high_low.data.dayhighprice, high_low.data.daylowprice)
    else:
        print("high and low:", high_low.error)
    bid = farfeed.query_tick_data_bid(exchange=future.exchange, symbol=future.symbol, ym=future.month, strike="",
                                      cp="F")
    print("best bid:", bid.data.BidDOM1Price if bid.ok and bid.data is not None else bid.error)
    base = stockfeed.query_base_data("2330")
    print("base data:", base.data.product_name if base.ok and base.data is not None else base.error)
    end = datetime(2025, 6, 27, 9, 14)
    bars = homefeed.get_history_bardata("1K", end - timedelta(minutes=30), end, "1", product, 5)
    for bar in bars.data or []:
        print(f"bar {bar.date} {bar.time} close {bar.close}")


def orders(velmora: Velmora, account: str, product: str, future: Future) -> None:
    filled = {"domestic": threading.Event(), "foreign": threading.Event()}

    def on_reply(reply: DOrderReply) -> None:  # runs on the order link's thread
        print(f"domestic reply: {reply.orderno} {reply.orderstatus}")

    def on_match(fill: DMatchReply) -> None:
        print(f"domestic fill: {fill.matchqty} at {fill.matchprice}")
        filled["domestic"].set()

    def on_foreign_reply(reply: FOrderReply) -> None:
        print(f"foreign reply: {reply.orderno} {reply.orderstatus}")

    def on_foreign_match(fill: FMatchReply) -> None:
        print(f"foreign fill: {fill.matchqty} at {fill.matchprice}")
        filled["foreign"].set()

    homedesk, fardesk = velmora.homedesk, velmora.fardesk
    homedesk.on_reply, homedesk.on_match = on_reply, on_match
    fardesk.on_reply, fardesk.on_match = on_foreign_reply, on_foreign_match
    home = homedesk.order(DOrderObject(
        actno=account, productid=product, bs="B", ordertype="L", price=23000, orderqty=1, ordercondition="R",
        opencloseflag="0", homedesk="N", note="typed"))
    print("domestic order:", home.seq if home.issend else f"{home.errorcode} {home.errormsg}")
    far = fardesk.order(FOrderObject(
        actno=account, exchange=future.exchange, symbol=future.symbol, maturitymonthyear=future.month,
        putorcall="F", bs="B", ordertype="L", price=Decimal("21000.25"), orderqty=1, ordercondition="R",
        opencloseflag="0", homedesk="N", note="typed"))
    print("foreign order:", far.seq if far.issend else f"{far.errorcode} {far.errormsg}")
    for label, event in filled.items():
        # one text: the link threads print too, between print's separate writes
        print(f"{label} {'filled' if event.wait(WAIT) else 'not filled'}")
    homedesk.on_reply = homedesk.on_match = None
    fardesk.on_reply = fardesk.on_match = None

    # The order history: data is None whenever ok is false (before login, an account that is not the user's).
    replies = homedesk.query_reply(account, 10, "", "", "", "")
    if replies.ok and replies.data is not None:
        print("domestic orders today:", [f"{r.orderno} {r.orderstatus}" for r in replies.data])
    else:
        print("domestic orders today:", replies.error)
    matches = fardesk.query_match(account, 10, "", "", "", "")
    print("foreign fills today:", [m.matchqty for m in matches.data] if matches.ok and matches.data is not None
          else matches.error)


def account_books(velmora: Velmora, account: str) -> None:
    margin = velmora.homebook.get_margin(account, "TWD")
    if margin.ok and margin.data is not None:
        m: DMargin = margin.data
        print(f"equity {m.ctdab:,.2f} {m.currency}")
    positions = velmora.homebook.get_position(account)
    print("domestic positions:", len(positions.data or []) if positions.ok else positions.error)
    foreign = velmora.farbook.get_margin(account)
    for row in foreign.data or []:
        print(f"foreign margin in {row.currency}")


def main(argv: list[str]) -> int:
    if len(argv) not in (6, 7, 8):
        print(__doc__, file=sys.stderr)
        return 2
    url, userid, password, pfx_path, pfx_password = argv[1:6]
    product, foreign = (argv[6:] + ["TXFK5", "CME:NQ:202509"][len(argv) - 6:])[:2]
    future = Future(*foreign.split(":"))
    velmora = Velmora()
    velmora.on_error = report
    links = watch_links(velmora)
    response = velmora.login(url, userid, password, pfx_path, pfx_password)
    if not response.ok:
        print("login failed:", response.error)
        return 1
    try:
        accounts = catalogues(velmora)
        if not all(connected.wait(WAIT) for connected in links):
            print("a server did not answer")
            return 1
        quotes(velmora, product, future)
        if accounts:
            orders(velmora, accounts[0], product, future)
            account_books(velmora, accounts[0])
    finally:
        velmora.logout()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
