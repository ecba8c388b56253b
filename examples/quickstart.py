"""Log in, look at the catalogues and the accounts, the margin and positions of
the first account, watch a few domestic futures quotes of PRODUCT and trade it
(when PRODUCT is given): an order priced through the market that fills in parts,
one below the market that rests until it is cancelled, and one the broker
refuses, printing their replies and fills, then the margin and positions again;
place one foreign order; watch foreign
quotes of FOREIGN (EXCHANGE:SYMBOL:YM, a future, when given), watch a listed
stock and an index (when PRODUCT is given), and log out.

    python examples/quickstart.py https://api.example.com USERID PASSWORD user.pfx PFX_PASSWORD [PRODUCT [FOREIGN]]
"""
import sys
import threading
from datetime import datetime, timedelta

from velmora.trade.farrecs import FOrderObject
from velmora.trade.homerecs import DOrderObject, DReplaceObject
from velmora.velmora import Velmora


def watch_quotes(feed, product, connected):
    """A few pushed trades of `product`, its day high and low, and history bars; its last price (None when
    something failed)."""
    if not connected.wait(10):
        print("the quote server did not answer")
        return None
    quotes, enough = [], threading.Event()

    def on_trade(tick):  # runs on the quote link's thread
        quotes.append(tick)
        print(f"{tick.commodityid} {tick.matchtime} price {tick.matchprice} qty {tick.matchquantity}")
        if len(quotes) >= 3:
            enough.set()

    feed.on_tick_data_trade = on_trade
    print("subscribe:", feed.subscribe_trade_bid_offer(product))
    if not enough.wait(10):
        print("no quotes arrived")
        return None
    feed.on_tick_data_trade = None
    snapshot = feed.query_tick_data_high_low(product)
    print("high and low:", snapshot)
    last = feed.query_tick_data_trade(product)
    print("last trade:", last.data.matchprice if last.ok else last.error)
    end = datetime.now()  # the last half hour's one-minute bars
    bars = feed.get_history_bardata("1K", end - timedelta(minutes=30), end, "1", product, 5)
    for bar in bars.data or []:
        print(f"bar {bar.date} {bar.time} open {bar.open} close {bar.close} volume {bar.volume}")
    return last.data.matchprice if snapshot.ok and last.ok and bars.ok else None


def show_account(book, actno):
    """The margin and the positions of one domestic account."""
    margin = book.get_margin(actno, "TWD")
    if not margin.ok:
        print("margin:", margin.error)
        return
    m = margin.data
    print(f"margin of {actno}: equity {m.ctdab:,.2f} {m.currency}, initial {m.iamt:,.2f}, "
          f"maintenance {m.mamt:,.2f}, excess {m.excess_margin:,.2f}")
    positions = book.get_position(actno)
    for p in positions.data or []:
        print(f"position {p.productid}: long {p.current_buy_open_position} short "
              f"{p.current_sell_open_position} at {p.open_buy_position_average_cost}")
    if not positions.ok:
        print("positions:", positions.error)


class OrderWatch:
    """The replies and fills of one desk, printed as they come, and a wait for a state of an order."""

    def __init__(self, desk, label):
        self.label, self.changed = label, threading.Condition()
        self.orders, self.statuses, self.filled = {}, {}, {}  # by seq; by seq; by order number
        desk.on_reply, desk.on_match = self.on_reply, self.on_match

    def on_reply(self, order):  # runs on the order link's thread
        with self.changed:
            print(f"{self.label} reply: order {order.orderno or '(none)'} {order.orderstatus}, "
                  f"filled {order.matchqty} of {order.orderqty}, {order.nomatchqty} resting")
            self.orders[order.seq] = order
            self.statuses.setdefault(order.seq, []).append(order.orderstatus)
            self.changed.notify_all()

    def on_match(self, fill):
        with self.changed:
            print(f"{self.label} fill: order {fill.orderno} qty {fill.matchqty} at {fill.matchprice}")
            self.filled[fill.orderno] = self.filled.get(fill.orderno, 0) + fill.matchqty
            self.changed.notify_all()

    def wait(self, response, status):
        """The order `response` sent, once a reply told a status beginning with `status` and every fill it
        counted was printed (None after 10 s)."""
        def reached():
            order = self.orders.get(response.seq)
            told = any(s.startswith(status) for s in self.statuses.get(response.seq, []))
            return order if told and self.filled.get(order.orderno, 0) >= order.matchqty else None
        with self.changed:
            return self.changed.wait_for(reached, 10)


def sent(label, response):
    print(f"{label} order sent:" if response.issend else f"{label} order refused:",
          response.seq or f"{response.errorcode} {response.errormsg}")
    return response.issend


def place_orders(velmora, product, last_price, account, desks_connected):
    """On the domestic desk: an order priced through the market that fills in parts, one priced below it that
    rests until it is cancelled, and one the broker refuses; on the foreign desk, one order that fills."""
    if not all(event.wait(10) for event in desks_connected.values()):
        print("the order servers did not answer")
        return False
    desk, watch = velmora.homedesk, OrderWatch(velmora.homedesk, "domestic")

    def order(price, qty, note):
        return DOrderObject(actno=account, subactno="", productid=product, bs="B", ordertype="L", price=price,
                            orderqty=qty, ordercondition="R", opencloseflag="0", homedesk="N", note=note)

    print(f"last price {last_price}: buy 5 at {last_price + 5}, priced through, fills in parts")
    through = desk.order(order(last_price + 5, 5, "priced through"))
    filled = sent("domestic", through) and watch.wait(through, "完全成交")
    print(f"buy 1 at {last_price - 100}, below the market, rests")
    below = desk.order(order(last_price - 100, 1, "below the market"))
    resting = sent("domestic", below) and watch.wait(below, "委託成功")
    cancel = DReplaceObject(replacetype="4", orderno=resting.orderno, actno=account) if resting else None
    cancelled = resting and sent("cancel", desk.replace_order(cancel)) and watch.wait(below, "刪單成功")
    print(f"buy 1 at {last_price - 100.5}, between two ticks: the broker refuses it")
    off_tick = desk.order(order(last_price - 100.5, 1, "between two ticks"))
    refused = sent("domestic", off_tick) and watch.wait(off_tick, "中台回覆錯誤")
    desk.on_reply = desk.on_match = None

    far_watch = OrderWatch(velmora.fardesk, "foreign")
    far = velmora.fardesk.order(FOrderObject(
        actno=account, subactno="", exchange="CME", symbol="NQ", maturitymonthyear="202512", putorcall="F", bs="B",
        ordertype="L", price=21000.25, orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N",
        note="quickstart"))
    far_filled = sent("foreign", far) and far_watch.wait(far, "完全成交")
    velmora.fardesk.on_reply = velmora.fardesk.on_match = None
    return bool(filled and cancelled and refused and far_filled)


def watch_foreign_quotes(feed, contract, connected):
    """A few pushed trades of a foreign future, its best bids and history bars."""
    if not connected.wait(10):
        print("the foreign quote server did not answer")
        return False
    exchange, symbol, ym = contract.split(":")
    trades, enough = [], threading.Event()

    def on_trade(tick):  # runs on the foreign quote link's thread
        trades.append(tick)
        print(f"{tick.exchage} {tick.symbol} {tick.ym} {tick.time} price {tick.lastprice} volume {tick.lastvolume}")
        if len(trades) >= 3:
            enough.set()

    feed.on_tick_data_trade = on_trade
    print("subscribe:", feed.subscribe(exchange, symbol, ym, "F", ""))
    if not enough.wait(10):
        print("no foreign quotes arrived")
        return False
    feed.on_tick_data_trade = None
    print("unsubscribe:", feed.unsubscribe(exchange, symbol, ym, "F", ""))
    snapshot = feed.query_tick_data_bid(exchange, symbol, ym, "", "F")  # strike before cp here
    print("best bid:", snapshot.data.BidDOM1Price if snapshot.ok else snapshot.error)
    end = datetime.now()
    bars = feed.get_history_bardata("1K", end - timedelta(minutes=30), end, "1", exchange, symbol, ym, "F", "", 5)
    for bar in bars.data or []:
        print(f"bar {bar.productId} {bar.date} {bar.time} open {bar.open} close {bar.close} volume {bar.volume}")
    return snapshot.ok and bars.ok


def watch_stocks(feed, connected, stock="2330", index="IX0001"):
    """A few pushed trades of a listed stock and values of an index, then a snapshot of the stock."""
    if not connected.wait(10):
        print("the stock quote server did not answer")
        return False
    ticks, values, enough = [], [], threading.Event()

    def on_tick(tick):  # runs on the stock quote link's thread
        ticks.append(tick)
        print(f"stock {tick.stock_code} price {tick.trade_price} volume {tick.cumulative_volume}")
        if len(ticks) >= 3 and values:
            enough.set()

    def on_index(data):
        values.append(data)
        print(f"index {data.index_code} {data.index_time} {data.latest_index}")

    feed.on_tick_data, feed.on_index_data = on_tick, on_index
    print("sub_stock:", feed.sub_stock(stock), "sub_index:", feed.sub_index(index))
    if not enough.wait(10):
        print("no stock quotes arrived")
        return False
    feed.on_tick_data = feed.on_index_data = None
    snapshot = feed.query_base_data(stock)
    print("base data:", snapshot)
    return snapshot.ok


def main(url, userid, password, ca_path, ca_password, product=None, foreign_contract=None):
    velmora = Velmora()
    velmora.on_error = lambda text: print("error:", text)
    connected = threading.Event()
    velmora.homefeed.on_connected = connected.set  # the quote link connects in the background
    foreign_connected = threading.Event()
    velmora.farfeed.on_connected = foreign_connected.set
    desks_connected = {name: threading.Event() for name in ("homedesk", "fardesk")}
    for name, event in desks_connected.items():
        getattr(velmora, name).on_connected = event.set  # so do the order links
    stocks_connected = threading.Event()
    velmora.stockfeed.on_connected = stocks_connected.set
    response = velmora.login(url, userid, password, ca_path, ca_password)
    if not response.ok:
        print("login refused:", response.error)
        return 1
    if response.error:
        print("notice:", response.error)  # a newer package version is available
    try:
        accounts = velmora.get_accounts()
        print("accounts:", accounts)
        if accounts:
            show_account(velmora.homebook, accounts[0])
        products = velmora.get_domestic_products()
        print(len(products), "domestic products, for example", next(iter(products.values()), None))
        contracts = velmora.get_domestic_contracts("TXF", "F")
        print("TXF futures:", [c.prod_id for c in contracts.data] if contracts.ok else contracts.error)
        foreign = velmora.get_foreign_products()
        print(len(foreign) if foreign is not None else "no", "foreign products")
        last_price = watch_quotes(velmora.homefeed, product, connected) if product else None
        if product and last_price is None:
            return 1
        if product and accounts and not place_orders(velmora, product, last_price, accounts[0], desks_connected):
            return 1
        if product and accounts:
            show_account(velmora.homebook, accounts[0])  # after the trades
        if foreign_contract and not watch_foreign_quotes(velmora.farfeed, foreign_contract, foreign_connected):
            return 1
        if product and not watch_stocks(velmora.stockfeed, stocks_connected):
            return 1
    finally:
        velmora.logout()
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7, 8):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
