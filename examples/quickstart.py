"""Log in, look at the catalogues and the accounts, the margin and positions of
the first account, watch a few domestic futures quotes of PRODUCT (when given),
and log out.

    python examples/quickstart.py https://api.example.com USERID PASSWORD user.pfx PFX_PASSWORD [PRODUCT]
"""
import sys
import threading
from datetime import datetime, timedelta

from velmora.velmora import Velmora


def watch_quotes(feed, product, connected):
    """A few pushed trades of `product`, its day high and low, and history bars."""
    if not connected.wait(10):
        print("the quote server did not answer")
        return False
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
        return False
    feed.on_tick_data_trade = None
    snapshot = feed.query_tick_data_high_low(product)
    print("high and low:", snapshot)
    end = datetime(2025, 6, 27, 9, 14)
    bars = feed.get_history_bardata("1K", end - timedelta(minutes=30), end, "1", product, 5)
    for bar in bars.data or []:
        print(f"bar {bar.date} {bar.time} open {bar.open} close {bar.close} volume {bar.volume}")
    return snapshot.ok and bars.ok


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


def main(url, userid, password, ca_path, ca_password, product=None):
    velmora = Velmora()
    velmora.on_error = lambda text: print("error:", text)
    connected = threading.Event()
    velmora.homefeed.on_connected = connected.set  # the quote link connects in the background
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
        if product and not watch_quotes(velmora.homefeed, product, connected):
            return 1
    finally:
        velmora.logout()
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
