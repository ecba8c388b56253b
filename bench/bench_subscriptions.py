"""The cost of one domestic subscribe as the registries grow.

A started HomeFeed subscribes products to a server in another process (it reads and drops what it gets) until its
registries hold 10, 100, 1,000 and 3,000 products; at each size the next subscribes are timed (the caller's
thread CPU, sends included), then withdrawn again. Beside it, a plain-Python feed doing the same steps (log
lines, limit test, four request frames sent one by one, the registries kept as lists in subscription order with
a set beside each), and the floor: four ready-made frames written with sendall. A cost that grows with the
size of the registries shows as a rising row.

The three are timed call by call in turn (the order turning from one call to the next), in rounds, and each
figure is the median of its rounds' medians: a shared machine's load, which comes and goes, then falls on all
three alike instead of on whichever ran at the time.
"""

import logging
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from types import SimpleNamespace

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from report import closing, note, opening  # noqa: E402

from velmora.quote.homefeed import HomeFeed  # noqa: E402

SIZES = (10, 100, 1_000, 3_000)
ROUNDS = 31  # rounds at each size
BATCH = 40  # subscribes (or floor writes) a path makes in a round
USERID = "A123456789"
CODES = ("20", "80", "22", "82")  # the kinds subscribe_trade_bid_offer registers, in the order of its frames

SERVER = r"""
import socket, threading
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
def drain(conn):
    while conn.recv(1 << 16):
        pass
while True:
    conn, _ = listener.accept()
    threading.Thread(target=drain, args=(conn,), daemon=True).start()
"""


def product(n: int) -> str:
    return f"P{n:05d}"


# --- the plain-Python path -------------------------------------------------

def request_frame(head: bytes, code: str, kind: str, productid: str) -> bytes:
    body = f"{code}{kind}{productid}".encode()
    clock = time.strftime("%H%M%S").encode() + b"000"
    return head + clock + b" " * 18 + USERID.encode().ljust(20) + len(body).to_bytes(2, "big") + body + b"\n"


class PlainFeed:
    """Subscriptions as a Python programmer would keep them: each registry a list in subscription order (what
    the client re-registers and shows), a set beside it for the look-up."""

    def __init__(self, sock: socket.socket, log: logging.Logger, limit: int):
        self.sock, self.log, self.limit = sock, log, limit
        self.registries = {code: [] for code in CODES}
        self.known = {code: set() for code in CODES}

    def subscribe_trade_bid_offer(self, productid: str):
        self.log.info("subscribe_tradebidoffer productid%s begin", productid)
        if len(self.registries["20"]) >= self.limit:
            return False, "limit"
        for code in CODES:
            self.sock.sendall(request_frame(b" ", code, "1", productid))
        for code in CODES:
            if productid not in self.known[code]:
                self.known[code].add(productid)
                self.registries[code].append(productid)
        self.log.info("subscribe_tradebidoffer productid%s finished", productid)
        return True, ""

    def unsubscribe_trade_bid_offer(self, productid: str):
        self.log.info("unsubscribe_tradebidoffer productid%s begin", productid)
        for code in CODES:
            self.sock.sendall(request_frame(b"!", code, "1", productid))
        for code in CODES:
            if productid in self.known[code]:
                self.known[code].discard(productid)
                self.registries[code].remove(productid)
        self.log.info("unsubscribe_tradebidoffer productid%s finished", productid)
        return True, ""


# --- measuring -------------------------------------------------------------

def floor_writer(sock: socket.socket):
    """The floor as a path: four ready-made frames written (whatever the product); nothing to withdraw."""
    frames = [request_frame(b" ", code, "1", product(0)) for code in CODES]

    def write(productid: str):
        for f in frames:
            sock.sendall(f)
    return write, lambda productid: None


def interleaved(paths: dict) -> dict:
    """µs of caller CPU a call, by path and size: the median over ROUNDS rounds of each round's median. At each
    size the paths (label -> (subscribe, unsubscribe)) subscribe up to it first; in a round each path
    subscribes BATCH further products, one call of each path in turn, then withdraws them."""
    def round_medians(first: int) -> dict:
        times = {label: [] for label in paths}
        labels = list(paths)
        for n in range(first, first + BATCH):
            for label in labels[n % len(labels):] + labels[:n % len(labels)]:
                start = time.thread_time()
                paths[label][0](product(n))
                times[label].append(time.thread_time() - start)
        for n in range(first, first + BATCH):
            for _, unsubscribe in paths.values():
                unsubscribe(product(n))
        return {label: statistics.median(values) for label, values in times.items()}

    round_medians(100_000 - BATCH)  # warm up, with numbers no size reaches
    costs = {label: {} for label in paths}
    held = 0
    for size in SIZES:
        for subscribe, _ in paths.values():
            for n in range(held, size):
                subscribe(product(n))
        held = size
        rounds = [round_medians(size) for _ in range(ROUNDS)]
        for label in paths:
            costs[label][size] = statistics.median(r[label] for r in rounds) * 1e6
    return costs


def started_feed(port: int, folder: str) -> HomeFeed:
    feed = HomeFeed()
    feed._usersettings = SimpleNamespace(
        userid=USERID, intervalSeconds=30, auth_homefeed=True, homefeed_default_serverip="127.0.0.1",
        homefeed_default_serverport=port, homefeed_server_list={}, technical_analysis_token="",
        technical_analysis_ip="http://127.0.0.1:9", dqoute_max_reg_counts=100_000)
    os.chdir(folder)  # the client's log goes to ./logs
    feed.start()
    deadline = time.monotonic() + 10
    while not feed._streamlink.connected:
        if time.monotonic() > deadline:
            raise SystemExit("the feed did not connect")
        time.sleep(0.01)
    return feed


def main():
    opening("the caller's CPU for one HomeFeed.subscribe_trade_bid_offer as the registries grow, beside a "
            "plain-Python feed doing the same steps", floor="four ready-made frames written with sendall")
    server = subprocess.Popen([sys.executable, "-c", SERVER], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    folder = tempfile.mkdtemp()
    try:
        feed = started_feed(port, folder)
        log = logging.getLogger("plain-feed")
        log.addHandler(logging.FileHandler(os.path.join(folder, "plain.txt")))
        log.setLevel(logging.INFO)
        log.propagate = False
        with socket.create_connection(("127.0.0.1", port)) as sock:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            plain_feed = PlainFeed(sock, log, 100_000)
            with socket.create_connection(("127.0.0.1", port)) as floor_sock:
                floor_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                costs = interleaved(
                    {"ours": (feed.subscribe_trade_bid_offer, feed.unsubscribe_trade_bid_offer),
                     "plain": (plain_feed.subscribe_trade_bid_offer, plain_feed.unsubscribe_trade_bid_offer),
                     "floor": floor_writer(floor_sock)})
        feed.close()
    finally:
        server.kill()
        server.wait(10)
    ours, plain, floor = costs["ours"], costs["plain"], costs["floor"]
    print(f"\n{'subscriptions':>13}  {'velmora µs':>10}  {'plain µs':>9}  {'ratio':>7}  {'floor µs':>8}  "
          f"{'cost/floor':>10}")
    for size in SIZES:
        print(f"{size:>13,}  {ours[size]:>10.1f}  {plain[size]:>9.1f}  {plain[size] / ours[size]:6.2f}x  "
              f"{floor[size]:>8.1f}  {ours[size] / floor[size]:9.2f}x")
    for size in (SIZES[0], SIZES[-1]):
        note(f"subscribe at {size:,} subscriptions", f"{ours[size]:.1f} µs", plain[size] / ours[size],
             ours[size] / floor[size])
    closing()


if __name__ == "__main__":
    main()
