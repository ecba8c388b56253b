"""The query lanes as a state machine: generated sequences of what a foreign quote server may do with the trade
queries (answer, answer empty, answer without the kind, never answer, answer late, answer about another contract),
with a bid query of the same contract running beside some of them and reconnects between; after every step each
query holds its own answer, a late one of the same contract, or "timeout", and no reply queue keeps what nobody
awaits."""
import random
import threading
from dataclasses import dataclass

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import velmora.product.farproduct as farproduct
from sim.farquote import Contract, FarQuoteServer, bid, trade
from support import wait_until
from support.clients import ClientStarter

from .conftest import ES, FARFEED, NQ, USERID
from .test_farfeed_queries import args

TIMEOUT = 0.3
LATE = TIMEOUT + 0.05  # within the further time-out an owed reply is remembered for
ELSEWHERE = Contract("CBOT", "ZB", "202509")  # what a reply about another contract names
REPLIES = ("own", "empty", "without the kind", "lost", "late", "about another contract")


@dataclass(frozen=True)
class Step:
    reply: str          # what the server does with the trade query, or "reconnect"
    contract: Contract
    with_bid: bool      # a bid query runs beside the trade query


steps = st.lists(st.builds(Step, st.sampled_from(REPLIES + ("reconnect",)), st.sampled_from([NQ, ES]),
                           st.booleans()), min_size=1, max_size=6)


def script(server, step, n):
    """The server's answer to the step's trade query, carrying `n` when it carries a trade."""
    items = {"own": [trade(n, n, n)], "empty": [], "without the kind": [bid((n, 1))],
             "late": [trade(n, n, n)], "about another contract": [trade(n, n, n)]}
    server.answer(step.contract, *items.get(step.reply, []), delay=LATE if step.reply == "late" else 0,
                  lost=step.reply == "lost", about=ELSEWHERE if step.reply == "about another contract" else None)


def reconnect(feed, server):
    logins = len(server.logins)
    server.drop()
    server.wait_for(lambda: len(server.logins) > logins, timeout=10)
    wait_until(lambda: feed._streamlink.connected, timeout=10)


def run(sequence):
    with FarQuoteServer(userid=USERID) as server:
        starter = ClientStarter(FARFEED, server)
        try:
            feed = starter()
            feed.timeoutinterval = TIMEOUT
            feed._streamlink.reconnect_interval = 0.05
            check(feed, server, sequence)
        finally:
            starter.close_all()


def check(feed, server, sequence):
    sent = {NQ: set(), ES: set()}  # trade values sent for each contract on this line: a late one may answer
    late_ahead = False             # a late answer ahead on the line delays every answer after it
    # A query of the contract never answered: the next reply about it cannot be told from its late one.
    lost = {NQ: False, ES: False}
    for n, step in enumerate(sequence, start=1):
        if step.reply == "reconnect":
            reconnect(feed, server)
            sent, late_ahead, lost = {NQ: set(), ES: set()}, False, {NQ: False, ES: False}
            continue
        results = {}
        if step.with_bid:
            # The bid query goes first; its reply, with a trade of the same contract, comes while the trade
            # query waits: it is nothing to the trade query.
            server.answer(step.contract, bid((n, 1)), trade(-n, -n, -n), delay=0.05)
            asked = len(server.queries)
            asking = threading.Thread(target=lambda r=results, c=step.contract: r.__setitem__(
                "bid", feed.query_tick_data_bid(*args(c))))
            asking.start()
            server.wait_for(lambda a=asked: len(server.queries) > a)
        script(server, step, n)
        response = feed.query_tick_data_trade(*args(step.contract))
        if step.with_bid:
            asking.join(10)
            got = results["bid"]
            if late_ahead or step.reply == "late" or lost[step.contract]:
                assert got.error == "timeout" or got.data.BidDOM1Price == n
            else:
                assert got.data.BidDOM1Price == n
        earlier = sent[step.contract] | ({-n} if step.with_bid and lost[step.contract] else set())
        if step.reply == "own" and not late_ahead:
            # No cascade: whatever went before, a query answered in time gets its own answer or a late one of
            # the same contract.
            assert response.ok and response.data.total in earlier | {n}, (step, response)
        else:
            assert response.error == "timeout" or response.data.total in earlier | {n}, (step, response)
        if response.ok:
            assert (response.data.symbol, response.data.ym) == (step.contract.symbol, step.contract.ym)
        if step.reply in ("own", "late"):
            sent[step.contract].add(n)
        late_ahead = step.reply == "late"
        lost[step.contract] |= step.reply == "lost"
        for name in vars(feed):
            if name.endswith("_queue"):
                assert getattr(feed, name).qsize() <= 1, (name, step)


@pytest.fixture(autouse=True)
def every_contract_allowed(monkeypatch, in_tmp_cwd):
    monkeypatch.setattr(farproduct.FarProducts, "FarProducts", {})


@settings(max_examples=4, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(steps)
def test_generated_sequences_keep_the_lanes_sound(sequence):
    run(sequence)


@pytest.mark.parametrize("seed", [1, 22, 4711])
def test_fixed_sequences_keep_the_lanes_sound(seed):
    draw = random.Random(seed)
    run([Step(draw.choice(REPLIES + ("reconnect",)), draw.choice([NQ, ES]), draw.random() < 0.5)
         for _ in range(6)])
