"""A quote server turned hostile: it floods the client with random and mutated
bodies in well-framed frames (separators, bytes that are no UTF-8), then with random
bytes that break the framing itself (lengths, heads, end bytes), then hangs up.
The client must survive all of it, reconnect, and still deliver the next valid
push."""

import random
import threading
import time

from sim.homequote import HEAD_QUERY, HEAD_REAL, HomeQuoteServer, frame, trade
from support.clients import USERID, ClientProfile, ClientStarter, unused_address
from velmora.quote.homefeed import HomeFeed

PRODUCT = "TXFK5"
SENTINEL = 24680.0  # the price of the valid push the test waits for
# The flood is bounded by what it sends, not by time: a fast sender must not build a backlog that a slow build
# (the sanitizer's) cannot work off while the test waits for the valid push behind it.
HOSTILE_BATCHES = 20  # of 200 whole frames of nonsense
BREAKING_WRITES = 300  # of random bytes and mutated pushes
BACKLOG_SECONDS = 60  # the wait for the valid push behind the flood: generous, it ends once the push is in


PROFILE = ClientProfile("homefeed", HomeFeed, {"technical_analysis_token": "", "dqoute_max_reg_counts": 50,
                                               "technical_analysis_ip": unused_address()})


def valid_push(price=1.0):
    body = "0|" + trade(PRODUCT, price=price, qty=1, total=1).package()
    return frame(HEAD_REAL, body.encode())


def mutated(rng: random.Random, body: bytes) -> bytes:
    """`body` with a few bytes changed, inserted or removed, biased towards the grammar's own bytes."""
    data = bytearray(body)
    for _ in range(rng.randint(1, 6)):
        choice = rng.random()
        byte = rng.choice(b"|@\n\x00\x01\xff\xe4\xb8X" + bytes([rng.randrange(256)]))
        at = rng.randrange(len(data) + 1)
        if choice < 0.4 and data:
            data[min(at, len(data) - 1)] = byte
        elif choice < 0.8:
            data.insert(at, byte)
        elif data:
            del data[min(at, len(data) - 1):min(at, len(data) - 1) + rng.randint(1, 8)]
    return bytes(data)


def hostile_frames(rng: random.Random, count: int) -> bytes:
    """Whole frames (their lengths, heads and end bytes right) that carry nonsense: the line stays in step."""
    template = valid_push()[50:-1]  # a valid push body
    out = []
    for _ in range(count):
        head = rng.choice([HEAD_REAL, HEAD_REAL, HEAD_QUERY])
        kind = rng.random()
        if kind < 0.6:
            body = mutated(rng, template)
        elif kind < 0.8:
            body = rng.randbytes(rng.randrange(300))
        else:
            body = b"0" + b"|21" * rng.randrange(200) + b"@" * rng.randrange(200)
        out.append(frame(head, body))
    return b"".join(out)


def test_a_hostile_server_does_not_stop_the_next_valid_push(in_tmp_cwd):
    with HomeQuoteServer(userid=USERID) as quote_server:
        starter = ClientStarter(PROFILE, quote_server)
        try:
            feed = starter()
            feed.on_error = lambda text: None  # a flood of reports is expected
            survive_hostility(feed, quote_server)
        finally:
            starter.close_all()


def survive_hostility(feed, quote_server):
    delivered = threading.Event()
    trades = 0

    def on_trade(tick):
        nonlocal trades
        trades += 1
        if tick.matchprice == SENTINEL:
            delivered.set()

    feed.on_tick_data_trade = on_trade
    assert feed.subscribe_trade_bid_offer(PRODUCT)[0] is True
    rng = random.Random(20261217)

    # Nonsense inside whole frames, on the same line.
    for _ in range(HOSTILE_BATCHES):
        quote_server.send(hostile_frames(rng, 200))
    quote_server.send(valid_push(SENTINEL))
    assert delivered.wait(BACKLOG_SECONDS), "the valid push after the hostile frames did not arrive"

    # Bytes that break the framing (lengths that swallow what follows), then a hang-up.
    delivered.clear()
    for _ in range(BREAKING_WRITES):
        quote_server.send(rng.randbytes(rng.randrange(1, 4096)))
        quote_server.send(mutated(rng, valid_push()))
    quote_server.drop()
    quote_server.wait_for(lambda: len(quote_server.logins) >= 2, timeout=30)  # the client came back
    deadline = time.monotonic() + 10
    while not delivered.is_set() and time.monotonic() < deadline:
        quote_server.send(valid_push(SENTINEL))  # pushes go to every line, logged in or not yet
        delivered.wait(0.2)
    assert delivered.is_set(), "no valid push arrived after the reconnection"
    assert trades > 1  # the ordinary pushes among the mutations were delivered too
