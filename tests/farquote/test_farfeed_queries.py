"""The seven snapshot queries (one table), matched to their contract, serialised and time-limited."""
import threading

import pytest

import velmora.quote.farfeed as farfeed
import velmora.quote.farrecs as recs
from sim.farquote import END_MARK, Contract, bid, high_low, implied, offer, open_close, package, settle, trade
from support import free_port, wait_until
from support.clients import hold_the_next_login
from velmora.core.error import Error

from .conftest import ES, NQ, USERID, ends_at_once, log_lines

# (query, the item that answers it, its record class, its tag)
QUERIES = {
    "trade": ("query_tick_data_trade", trade(33017, 21857.75, 1), recs.FTickDataTrade, "query_tickdatatrade"),
    "bid": ("query_tick_data_bid", bid((21857.5, 3), (21857.25, 4)), recs.FTickDataBid, "query_tickdatabid"),
    "offer": ("query_tick_data_offer", offer((21858, 2)), recs.FTickDataOffer, "query_tickdataoffer"),
    "implied": ("query_tick_data_implied", implied(21857.5, 1, 21858, 1), recs.FTickDataImplied,
                "query_tickdataimplied"),
    "open close": ("query_tick_data_open_close", open_close(21956.75, 21842.75), recs.FTickDataOpenclose,
                   "query_tickdataopenclose"),
    "high low": ("query_tick_data_high_low", high_low(21956.75, 21790), recs.FTickDataHighLow,
                 "query_tickdatahighlow"),
    "settle": ("query_tick_data_settle", settle(21842.75, 21850), recs.FTickDataSettle, "query_tickdatasettle"),
}
ALL_ITEMS = [q[1] for q in QUERIES.values()]


def args(c):
    """A query's arguments: strike before cp."""
    return c.exchange, c.symbol, c.ym, c.strike, c.cp


def record(cls, item, c=NQ):
    contract = recs.FContract(c.exchange, c.symbol, c.ym, c.strike, c.cp, c.denominator, c.multiply)
    return cls(contract, item.text().split("\x01"))


@pytest.mark.parametrize("name, item, cls, tag", QUERIES.values(), ids=QUERIES.keys())
def test_each_query_takes_the_record_of_its_kind(feed, quote_server, in_tmp_cwd, name, item, cls, tag):
    quote_server.answer(NQ, *ALL_ITEMS)  # one reply may carry every kind
    response = getattr(feed, name)(*args(NQ))
    assert response == getattr(recs, cls.__name__ + "Response")(ok=True, error="", data=record(cls, item))
    query = quote_server.queries[-1]
    assert (query.userid, query.function, query.contract) == (USERID, "PT", NQ)
    assert query.raw.endswith(b"\x01F\x01\n")  # cp before the empty strike
    feed.logger.close()
    assert log_lines(in_tmp_cwd)[-2:] == [f"{tag} exchangeCME symbolNQ ym202509 cpF strikebegin",
                                          f"{tag} exchangeCME symbolNQ ym202509 cpF strike response{response.data!r}"]
    assert not feed.on_error


def test_the_last_item_of_a_kind_wins_and_keywords_map_by_name(feed, quote_server):
    quote_server.answer(NQ, trade(1, 1, 1), trade(2, 2, 2))
    response = feed.query_tick_data_trade(cp="F", strike="", ym="202509", symbol="NQ", exchange="CME")
    assert response.data.total == 2


@pytest.fixture
def quick(feed):
    feed.timeoutinterval = 0.3
    return feed


@pytest.mark.parametrize("name, item, cls, tag", QUERIES.values(), ids=QUERIES.keys())
def test_refusals_and_time_out(start_feed, quote_server, monkeypatch, name, item, cls, tag):
    response_class = getattr(recs, cls.__name__ + "Response")
    idle = farfeed.FarFeed()
    assert getattr(idle, name)(*args(NQ)) == response_class(ok=False, error=Error.MSG011, data=None)

    feed = start_feed()
    feed.timeoutinterval = 0.3
    # A reply without the kind does not end the wait.
    quote_server.answer(NQ, *[i for i in ALL_ITEMS if i is not item])
    assert getattr(feed, name)(*args(NQ)) == response_class(ok=False, error="timeout", data=None)
    assert feed.on_error == [f"{tag} -timeout"]

    monkeypatch.setattr(farfeed, "Common", type("C", (), {"check_symbol": staticmethod(lambda e, s: False)}))
    sent = len(quote_server.queries)
    assert getattr(feed, name)(*args(NQ)) == response_class(ok=False, error="無此商品權限", data=None)
    assert len(quote_server.queries) == sent and len(feed.on_error) == 1

    down = start_feed(connected=False, farfeed_default_serverport=free_port())
    assert getattr(down, name)(*args(NQ)) == response_class(ok=False, error=Error.MSG014, data=None)
    assert Error.MSG014 in down.on_error  # the link may report its failed connect around it


def test_failures_are_values(quick, quote_server):
    quick._usersettings.userid = 5  # the frame cannot be built
    response = quick.query_tick_data_bid(*args(NQ))
    assert not response.ok and response.data is None and response.error
    assert quick.on_error == ["query_tickdatabid -Exception " + response.error]
    quick._usersettings.userid = USERID
    response = quick.query_tick_data_bid("CME", "N\x01Q", "202509", "", "F")
    assert not response.ok and "U+0001" in response.error


def test_a_reply_about_another_contract_is_passed_over(quick, quote_server):
    quote_server.answer(NQ, trade(1, 1, 1), about=ES)
    assert quick.query_tick_data_trade(*args(NQ)).error == "timeout"
    quote_server.answer(NQ, trade(9, 9, 9), about=Contract("CME ", "NQ", "202509", "F", " "))  # blanks stripped
    assert quick.query_tick_data_trade(*args(NQ)).data.total == 9


def test_a_late_reply_never_answers_the_next_query(quick, quote_server):
    quote_server.answer(ES, trade(1, 1, 1), delay=0.4)   # after its query gave up
    quote_server.answer(NQ, trade(2, 2, 2))
    assert quick.query_tick_data_trade(*args(ES)).error == "timeout"
    quick.timeoutinterval = 5
    assert quick.query_tick_data_trade(*args(NQ)).data.total == 2
    assert all(getattr(quick, k.replace("_temp", "_queue")).empty() for k in vars(quick) if k.endswith("_temp"))


def test_replies_nobody_waits_for_are_not_kept(feed, quote_server):
    for _ in range(3):
        quote_server.reply("PT" + "@".join([NQ.field(), *(i.text() for i in ALL_ITEMS)]), "PT0")
    pushed = []
    feed.on_tick_data_settle = pushed.append
    quote_server.push(NQ, settle())  # comes after the replies
    wait_until(lambda: pushed)
    quote_server.answer(NQ, trade(2, 2, 2))
    assert feed.query_tick_data_trade(*args(NQ)).data.total == 2
    wait_until(lambda: all(getattr(feed, k) is None for k in vars(feed) if k.endswith("_temp")))
    assert [getattr(feed, k).qsize() for k in vars(feed) if k.endswith("_queue")] == [0] * 7


def test_a_reply_cut_by_a_dropped_line_is_forgotten(quick, quote_server):
    quick._streamlink.reconnect_interval = 0.2
    quote_server.answer(NQ, trade(1, 1, 1), drop=True)   # items, then the line drops before the end mark
    assert quick.query_tick_data_trade(*args(NQ)).error == "timeout"
    wait_until(lambda: quick._streamlink.connected and quick.tickdatatrade_temp is None, timeout=10)
    quote_server.answer(NQ, bid((1, 1)))
    quick.timeoutinterval = 5
    assert quick.query_tick_data_bid(*args(NQ)).ok
    assert quick.tickdatatrade_queue.empty()  # nothing is owed on the new line
    quote_server.answer(NQ, trade(2, 2, 2))
    assert quick.query_tick_data_trade(*args(NQ)).data.total == 2


def test_queries_of_one_kind_take_turns(feed, quote_server):
    """Each of two queries racing for one kind gets its own answer, round after round: the one that ends
    first must not take the other's place in the reply order (it did in a few rounds of a hundred)."""
    feed.timeoutinterval = 10  # a round that fails ends the test at once
    for _ in range(100):
        quote_server.answer(NQ, trade(1, 1, 1), delay=0.005)
        quote_server.answer(ES, trade(2, 2, 2))
        results = {}

        def ask(c, results=results):
            results[c.symbol] = feed.query_tick_data_trade(*args(c)).data
        threads = [threading.Thread(target=ask, args=(c,)) for c in (NQ, ES)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        assert {symbol: data and data.total for symbol, data in results.items()} == {"NQ": 1, "ES": 2}


def test_a_query_from_a_push_callback_fails_at_once(feed, quote_server):
    answers = []
    feed.on_tick_data_trade = lambda tick: answers.append(feed.query_tick_data_trade(*args(NQ)))
    quote_server.push(NQ, trade(1, 1, 1))
    wait_until(lambda: answers)
    assert answers[0].error == "timeout" and quote_server.queries == []


def test_close_empties_the_queues(feed):
    feed.tickdatasettle_queue.put("stale")
    feed.close()
    assert feed.tickdatasettle_queue.empty()


def test_each_reply_counts_for_the_kind_that_asked_it(feed, quote_server):
    feed.timeoutinterval = 0.4
    quote_server.answer(NQ, lost=True)
    assert feed.query_tick_data_trade(*args(NQ)).error == "timeout"  # its reply is owed
    # A bid query, then a trade query while the bid reply (with a trade of ES) is on its way.
    quote_server.answer(ES, bid((7, 1)), trade(9, 9, 9), delay=0.1)
    quote_server.answer(ES, trade(2, 2, 2))
    results = {}
    bid_query = threading.Thread(target=lambda: results.__setitem__("bid", feed.query_tick_data_bid(*args(ES))))
    bid_query.start()
    wait_until(lambda: len(quote_server.queries) == 2)
    results["trade"] = feed.query_tick_data_trade(*args(ES))
    bid_query.join(10)
    assert (results["trade"].data.total, results["bid"].data.BidDOM1Price) == (2, 7)
    for n in (1, 2):
        quote_server.answer(ES, bid((n, 1)))
        assert feed.query_tick_data_bid(*args(ES)).data.BidDOM1Price == n
    assert feed.tickdatatrade_queue.empty()  # the bid replies are nothing to the trade queries
    # Further trade queries, a reply without the kind and an empty one among them, each get their own.
    feed.timeoutinterval = 5
    ym = Contract("CBOT", "YM", "202509")
    for contract, items, total in [(ym, [bid((1, 1))], None), (ym, [], None), (NQ, [trade(4, 4, 4)], 4)]:
        quote_server.answer(contract, *items)
        response = feed.query_tick_data_trade(*args(contract))
        assert (response.error, response.data and response.data.total) == ("" if total else "timeout", total)
    assert feed.on_error == ["query_tickdatatrade -timeout"] * 3


def test_a_stray_reply_costs_no_query_its_answer(feed, quote_server):
    """A reply about a contract no query asked about answers nobody: the queries waiting keep their place."""
    quote_server.answer(NQ, trade(1, 1, 1), delay=0.2)
    quote_server.answer(ES, trade(2, 2, 2))
    feed.timeoutinterval = 30
    results = {}
    nq = threading.Thread(target=lambda: results.__setitem__("NQ", feed.query_tick_data_trade(*args(NQ))))
    nq.start()
    quote_server.wait_for(lambda: quote_server.queries)
    stray = Contract("CBOT", "ZB", "202509")
    quote_server.reply(f"PT{stray.field()}@{trade(9, 9, 9).text()}", "PT0")  # just before the real reply
    results["ES"] = feed.query_tick_data_trade(*args(ES))
    nq.join(30)
    assert {c: r.data and r.data.total for c, r in results.items()} == {"NQ": 1, "ES": 2}


def test_empty_answers_after_a_lost_reply_end_their_queries_at_once(feed, quote_server):
    feed.timeoutinterval = 0.3
    quote_server.answer(NQ, lost=True)
    assert feed.query_tick_data_trade(*args(NQ)).error == "timeout"  # its reply is owed
    for contract in (ES, ES, NQ):  # each would be charged to the one before and leave its own
        quote_server.answer(contract)
        response = ends_at_once(feed, lambda c=contract: feed.query_tick_data_trade(*args(c)))
        assert (response.ok, response.error) == (False, "timeout")
    quote_server.answer(ES, trade(3, 3, 3))
    assert feed.query_tick_data_trade(*args(ES)).data.total == 3


def test_an_empty_answer_is_never_charged_to_a_reply_another_kind_owes(feed, quote_server):
    """A trade reply was lost, so it is owed; the bid query after it gets an empty answer, its own: it ends the
    bid query at once rather than paying off the trade reply."""
    feed.timeoutinterval = 0.3
    quote_server.answer(NQ, lost=True)
    assert feed.query_tick_data_trade(*args(NQ)).error == "timeout"
    quote_server.answer(NQ)  # the end mark alone
    response = ends_at_once(feed, lambda: feed.query_tick_data_bid(*args(NQ)))
    assert (response.ok, response.data) == (False, None)


def test_a_reply_about_a_later_query_leaves_the_earlier_one_waiting(feed, quote_server):
    """The bid query asked second is answered first: the trade query asked before it still waits, and its own
    reply, when it comes, answers it."""
    feed.timeoutinterval = 30
    quote_server.answer(NQ, lost=True)  # its reply goes out by hand, after the other
    quote_server.answer(ES, bid((7, 1)))
    results = {}
    asking = threading.Thread(target=lambda: results.__setitem__("trade", feed.query_tick_data_trade(*args(NQ))))
    asking.start()
    quote_server.wait_for(lambda: quote_server.queries)
    results["bid"] = feed.query_tick_data_bid(*args(ES))
    quote_server.reply(package(NQ, trade(5, 5, 5)), END_MARK)
    asking.join(30)
    assert (results["bid"].data.BidDOM1Price, results["trade"].data.total) == (7, 5)


def test_a_late_reply_reaches_only_the_queue_of_its_kind(feed, quote_server):
    """The trade query gave up; its reply (trade records only) comes while a bid query of the contract waits:
    the bid query keeps waiting for its own reply."""
    feed.timeoutinterval = 0.3
    quote_server.answer(NQ, trade(1, 1, 1), delay=0.5)
    assert feed.query_tick_data_trade(*args(NQ)).error == "timeout"
    quote_server.answer(NQ, bid((7, 1)))
    feed.timeoutinterval = 10
    assert feed.query_tick_data_bid(*args(NQ)).data.BidDOM1Price == 7
    assert feed.tickdatatrade_queue.empty()


def test_a_reconnect_clears_the_reply_order(feed, quote_server):
    """What was asked on a line that is gone is answered by nothing on the next: a reply there is the waiting
    query's, even when it lacks the kind."""
    feed.timeoutinterval = 0.3
    feed._streamlink.reconnect_interval = 0.05
    quote_server.answer(NQ, lost=True)
    assert feed.query_tick_data_bid(*args(NQ)).error == "timeout"  # owed, on this line
    logins = len(quote_server.logins)
    quote_server.drop()
    quote_server.wait_for(lambda: len(quote_server.logins) > logins)
    wait_until(lambda: feed._streamlink.connected)
    quote_server.answer(NQ, bid((7, 1)))  # without the trade kind
    response = ends_at_once(feed, lambda: feed.query_tick_data_trade(*args(NQ)))
    assert (response.ok, response.error) == (False, "timeout")


def test_a_query_held_for_the_login_is_answered_on_the_new_line(feed, quote_server):
    log_in = hold_the_next_login(feed, quote_server)
    quote_server.answer(NQ, trade(5, 5, 5))
    feed.timeoutinterval = 5
    results = []
    asking = threading.Thread(target=lambda: results.append(feed.query_tick_data_trade(*args(NQ))))
    asking.start()
    asking.join(0.1)  # its frame waits for the login
    log_in()
    asking.join(10)
    assert results[0].data.total == 5 and quote_server.refused == []
