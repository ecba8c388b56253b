"""The query lanes as a state machine: generated sequences of what a foreign quote server may do with the trade
queries (answer, answer empty, answer without the kind, never answer, answer late or later than the query's entry
lives, answer about another contract, answer after a stray reply about a contract nobody asked), with a bid query
of the same contract running beside some of them and reconnects between; after every step each query holds its
own answer, one owed to an earlier query of the same contract, or "timeout"; a reply about another contract never
costs a waiting query its own answer; an empty answer ends the query at once; and no reply queue keeps what nobody
awaits."""
import random
import threading
import time
from dataclasses import dataclass, field

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import velmora.product.farproduct as farproduct
from sim.farquote import Contract, FarQuoteServer, bid, package, trade
from support import wait_until
from support.clients import ClientStarter

from .conftest import ES, FARFEED, NQ, USERID, ends_at_once
from .test_farfeed_queries import args

TIMEOUT = 0.8  # ample for an answer in time on a loaded machine
LATE = TIMEOUT + 0.15  # within the further time-out an owed reply is remembered for
EXPIRED = 2 * TIMEOUT + 0.3  # past it: the query's entry is forgotten before its reply comes
DELAYS = {"late": LATE, "expired": EXPIRED}
BID_DELAY = 0.05  # the bid query's answer comes while the trade query waits
ELSEWHERE = Contract("CBOT", "ZB", "202509")  # what a reply about another contract names
STRAY = 10_000  # added to the step's number in what a stray reply carries: no query may get it
REPLIES = ("own", "empty", "without the kind", "lost", "late", "expired", "about another contract", "after a stray")


@dataclass(frozen=True)
class Step:
    reply: str          # what the server does with the trade query, or "reconnect"
    contract: Contract
    with_bid: bool      # a bid query runs beside the trade query


steps = st.lists(st.builds(Step, st.sampled_from(REPLIES + ("reconnect",)), st.sampled_from([NQ, ES]),
                           st.booleans()), min_size=1, max_size=6)


def script(server, step, n):
    """The server's answer to the step's trade query, carrying `n` when it carries a trade."""
    items = {"empty": [], "without the kind": [bid((n + 0.5, 1))], "lost": []}.get(step.reply, [trade(n, n, n)])
    stray = package(ELSEWHERE, trade(STRAY + n, STRAY + n, STRAY + n)) if step.reply == "after a stray" else None
    server.answer(step.contract, *items, delay=DELAYS.get(step.reply, 0), lost=step.reply == "lost",
                  about=ELSEWHERE if step.reply == "about another contract" else None, stray=stray)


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


@dataclass
class Line:
    """What the line has carried since it connected, as far as the answers may draw on it. Replies come back in
    request order and name only their contract, so a reply owed to a query of a contract that stopped waiting
    (its own reply lost, late, or an empty answer taken for another query's) answers whatever query of that
    contract waits next for a kind it carries."""
    trades: dict = field(default_factory=lambda: {NQ: set(), ES: set()})  # trade values sent, by contract
    bids: dict = field(default_factory=lambda: {NQ: set(), ES: set()})    # bid prices sent, by contract
    owed: dict = field(default_factory=lambda: {NQ: False, ES: False})    # a query of it ended without its reply
    answers_out: float = 0.0    # when the server has sent every answer asked so far
    delayed_until: float = 0.0  # a late answer ahead on the line delays every answer after it until then

    def sent_at(self, asked, delay):
        """When the server sends the answer to a query asked at `asked`. It answers in request order, so a delay
        runs from when the answers ahead went out: a late answer queued behind an expired one comes out past its
        own query's entry, and every answer after it later still."""
        self.answers_out = max(self.answers_out, asked) + delay
        return self.answers_out


def check(feed, server, sequence):
    line = Line()
    for n, step in enumerate(sequence, start=1):
        if step.reply == "reconnect":
            reconnect(feed, server)
            line = Line()
            continue
        c = step.contract
        results = {}
        late_ahead = time.monotonic() < line.delayed_until
        if step.with_bid:
            # The bid query goes first; its reply, with a trade of the same contract, comes while the trade
            # query waits: it is nothing to the trade query unless an owed reply of the contract went first.
            server.answer(c, bid((n, 1)), trade(-n, -n, -n), delay=BID_DELAY)
            asked = len(server.queries)
            line.sent_at(time.monotonic(), BID_DELAY)
            asking = threading.Thread(target=lambda r=results, c=c: r.__setitem__(
                "bid", feed.query_tick_data_bid(*args(c))))
            asking.start()
            server.wait_for(lambda a=asked: len(server.queries) > a)
        script(server, step, n)
        asked = time.monotonic()
        sent = line.sent_at(asked, DELAYS.get(step.reply, 0))
        ask = lambda c=c: feed.query_tick_data_trade(*args(c))  # noqa: E731
        response = ends_at_once(feed, ask) if step.reply == "empty" and not late_ahead else ask()
        # What an earlier query of the contract was owed may come first and answer these queries instead.
        trades = {n} | (line.trades[c] | ({-n} if step.with_bid else set()) if line.owed[c] else set())
        bids = {n} | (line.bids[c] if line.owed[c] else set())
        if step.with_bid:
            asking.join(10)
            got = results["bid"]
            if late_ahead:
                assert got.error == "timeout" or got.data.BidDOM1Price in bids, (step, got)
            else:
                assert got.ok and got.data.BidDOM1Price in bids, (step, got)
            if got.ok:
                assert (got.data.symbol, got.data.ym) == (c.symbol, c.ym)
            else:
                # A late answer ahead took the bid query's place (an empty one ended it): its own reply is owed
                # and answers the trade query waiting about the contract.
                trades.add(-n)
            line.owed[c] |= not got.ok
        if step.reply in ("own", "after a stray") and not late_ahead:
            # No cascade: whatever went before, a query answered in time gets an answer about its contract, and
            # a reply about another contract costs it nothing.
            assert response.ok and response.data.total in trades, (step, response)
        else:
            assert response.error == "timeout" or response.data.total in trades, (step, response)
        if response.ok:
            assert (response.data.symbol, response.data.ym) == (c.symbol, c.ym)
        line.owed[c] |= not response.ok
        if step.reply in ("own", "late", "expired", "after a stray"):
            line.trades[c].add(n)
        if step.with_bid:
            line.trades[c].add(-n)
            line.bids[c].add(n)
        if step.reply == "without the kind":
            line.bids[c].add(n + 0.5)
        if step.reply in DELAYS:
            line.delayed_until = sent + 0.3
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


@pytest.mark.parametrize("seed", [1, 22, 4711, 5, 31])
def test_fixed_sequences_keep_the_lanes_sound(seed):
    draw = random.Random(seed)
    run([Step(draw.choice(REPLIES + ("reconnect",)), draw.choice([NQ, ES]), draw.random() < 0.5)
         for _ in range(6)])


# The lost reply is owed; the empty answers after it each end their query at once, whatever contract.
def test_a_run_of_empty_answers_after_a_lost_reply():
    run([Step("lost", NQ, False), Step("empty", ES, False), Step("empty", ES, True), Step("empty", NQ, False),
         Step("own", ES, False)])


# A reply later than its query's entry lives, then strays about a contract nobody asked.
def test_replies_out_of_their_time_and_strays():
    run([Step("expired", NQ, False), Step("after a stray", NQ, True), Step("after a stray", ES, False),
         Step("about another contract", ES, True), Step("own", ES, True)])


# A late reply is owed: it answers the trade query waiting about its contract, beside a bid query that keeps
# its own bid.
@pytest.mark.parametrize("last", ["without the kind", "own"])
def test_an_owed_reply_answers_the_queries_waiting_about_its_contract(last):
    run([Step("late", ES, False), Step(last, ES, True)])


# An expired answer holds up every answer behind it: a late one then comes past its own query's entry too and
# answers whatever query of its contract waits; an empty one ends the query waiting, whose reply, now owed, answers
# the next query of its contract.
@pytest.mark.parametrize("sequence", [
    [Step("expired", NQ, False), Step("late", NQ, False), Step("own", NQ, False), Step("empty", NQ, False),
     Step("own", ES, False)],
    [Step("expired", NQ, False), Step("late", NQ, False), Step("own", ES, False), Step("own", NQ, True)],
    [Step("expired", NQ, False), Step("empty", NQ, False), Step("own", ES, True)],
], ids=["an empty answer behind it", "a bid query beside", "an empty answer ending the bid query"])
def test_answers_held_up_behind_an_expired_one(sequence):
    run(sequence)
