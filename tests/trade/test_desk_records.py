"""What a user's callbacks hold, end to end through both desks against the
simulated order servers: the record `on_reply` hands over stays the order's
live record and tells the truth after refusals, fills that come before the
order's acknowledgement without its sequence number, and lots taken away
elsewhere."""

import pytest

from trade.desk_support import FAR, HOME, VARIANTS, DeskEnv, Recorder, wait_until


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


def follow(desk):
    """The desk's callbacks recorded: (on_reply, on_match)."""
    desk.on_reply, desk.on_match = Recorder(), Recorder()
    return desk.on_reply, desk.on_match


def placed(env, desk, qty):
    """An order the server took but has not acknowledged yet, with the number it will give it."""
    sent = len(env.server.orders)
    response = desk.order(env.order(orderqty=qty))
    assert response.issend
    request = env.server.wait_order(sent + 1)
    request.orderno = "N9001"
    return response, request


def state(record):
    return record.orderstatus, (record.matchqty, record.nomatchqty, record.delqty)


def test_a_fill_after_lots_taken_away_elsewhere_before_the_acknowledgement(env):
    desk = env.start()
    replies, fills = follow(desk)
    response, request = placed(env, desk, qty=6)
    # Five lots were reduced elsewhere, then the last one filled; the fill comes first, without
    # the order's sequence number, and the acknowledgement last.
    env.server.fill(request, 1, 21000.0, header_seq="", befsqty=1, leavesqty=0, cumqty=1)
    env.server.reply(request, header_seq="", exectype="5", oriseq="", befsqty=6, leavesqty=1, cumqty=0)
    env.server.reply(request, leavesqty=6, cumqty=0)
    wait_until(lambda: len(replies) == 3)
    assert len(fills) == 1 and all(r is replies[0] for r in replies)
    assert state(replies[0]) == ("減量成功", (1, 0, 5))
    assert (replies[0].seq, replies[0].orderqty) == (response.seq, 6)
    assert desk.on_error == []


def test_the_record_a_user_holds_stays_live_after_the_late_acknowledgement(env):
    desk = env.start()
    replies, fills = follow(desk)
    response, request = placed(env, desk, qty=2)
    env.server.fill(request, 1, 21000.0, header_seq="")
    wait_until(lambda: fills)
    held = replies[0]
    assert desk.replace_order(env.replace("N9001", "4")).issend
    cancel = env.server.wait_order(2)
    assert held.orderstatus == "取消中"
    env.server.reply(request, leavesqty=2, cumqty=0)  # the acknowledgement, late
    wait_until(lambda: len(replies) == 2)
    assert replies[1] is held and held.orderstatus == "取消中" and held.seq == response.seq
    env.server.reply(cancel, befsqty=1, leavesqty=0, cumqty=1)
    wait_until(lambda: len(replies) == 3)
    assert replies[2] is held and state(held) == ("刪單成功", (1, 0, 1))
    assert desk.on_error == []


def refuse_by_error_frame(env, change):
    env.server.error(change, "E002", "價格超過漲跌停")


def refuse_by_reply(env, change):
    env.server.reply(change, exectype="8", statuscode="E8", orderstatus="不可改價", price=0)


# A domestic refusal carries the order's terms itself, which the record takes.
@pytest.mark.parametrize("variant, refuse, code", [
    (HOME, refuse_by_error_frame, "9999"),
    (FAR, refuse_by_error_frame, "9999"),
    (FAR, refuse_by_reply, "E8"),
], ids=["homedesk-error frame", "fardesk-error frame", "fardesk-refusal"])
def test_a_refused_price_change_leaves_the_price_the_order_works_at(in_tmp_cwd, variant, refuse, code):
    with DeskEnv(variant) as env:
        desk = env.start()
        request, held = env.acknowledged(desk)
        replies, _ = follow(desk)
        working = (held.price, held.ordertype, held.ordercondition)
        assert desk.replace_order(env.replace(request.orderno, "m", price=77, ordertype="M", ordercondition="I",
                                              orderqty=2)).issend
        change = env.server.wait_order(2)
        assert held.price == 77
        refuse(env, change)
        wait_until(lambda: replies)
        assert replies[0] is held and held.statuscode == code
        assert (held.price, held.ordertype, held.ordercondition) == working


def test_a_late_acknowledgement_keeps_the_price_change_the_broker_confirmed(env):
    desk = env.start()
    replies, fills = follow(desk)
    response, request = placed(env, desk, qty=2)
    env.server.fill(request, 1, 21000.0, header_seq="")  # before the acknowledgement, without its seq
    wait_until(lambda: fills)
    held = replies[0]
    assert desk.replace_order(env.replace("N9001", "m", price=21005, orderqty=2)).issend
    change = env.server.wait_order(2)
    env.server.reply(change, price=21005, leavesqty=1, cumqty=1)
    wait_until(lambda: len(replies) == 2)
    assert (held.orderstatus, held.price) == ("改價成功", 21005)
    env.server.reply(request, leavesqty=2, cumqty=0)  # the acknowledgement, late, at the first price
    wait_until(lambda: len(replies) == 3)
    assert replies[2] is held and held.price == 21005 and held.seq == response.seq
    assert state(held)[1] == (1, 1, 0) and desk.on_error == []


# The server's answers to a change, a reduction and a cancel name either their request's own quantity
# (0 for a change or cancel, the lots to take away for a reduction) or the order's size.
@pytest.mark.parametrize("sizes", ["request", "order"])
def test_answers_never_change_the_size_of_an_order(env, sizes):
    env.server.sizes = sizes
    desk = env.start()
    request, held = env.acknowledged(desk, orderqty=5)
    replies, _ = follow(desk)
    steps = [("m", dict(price=21005, orderqty=5), dict(price=21005, leavesqty=5), ("改價成功", (0, 5, 0))),
             ("5", dict(orderqty=1), dict(befsqty=5, leavesqty=4), ("減量成功", (0, 4, 1)))]
    for n, (kind, asked, answered, after) in enumerate(steps, start=2):
        assert desk.replace_order(env.replace(request.orderno, kind, **asked)).issend
        env.server.reply(env.server.wait_order(n), **answered)
        wait_until(lambda n=n: len(replies) == n - 1)
        assert (state(held), held.orderqty) == (after, 5), kind
    env.server.fill(request, 1, 21005.0, leavesqty=3, cumqty=1)
    wait_until(lambda: len(replies) == 3)
    assert (state(held), held.orderqty) == (("部份成交", (1, 3, 1)), 5)
    assert desk.replace_order(env.replace(request.orderno, "4")).issend
    env.server.reply(env.server.wait_order(4), befsqty=3, leavesqty=0, cumqty=1)
    wait_until(lambda: len(replies) == 4)
    assert (state(held), held.orderqty, held.price) == (("刪單成功", (1, 0, 4)), 5, 21005)
    assert desk.on_error == []


# A refusal is known by the request it refuses (the header's seq): one odd
# byte in its status text loses nothing of it, and the same refusal again
# (the server's day replayed) changes nothing.
def test_a_refusal_with_an_unreadable_byte_in_its_status_still_ends_the_request(env):
    desk = env.start()
    request, held = env.acknowledged(desk)
    replies, fills = follow(desk)
    working = held.price
    assert desk.replace_order(env.replace(request.orderno, "m", price=77, orderqty=2)).issend
    change = env.server.wait_order(2)
    # 不, then a byte that is no character
    env.server.reply(change, exectype="8", statuscode="E8", orderstatus=b"\xa4\xa3\xff", price=0)
    wait_until(lambda: replies)
    assert replies[0] is held and (held.orderstatus, held.statuscode, held.price) == ("不\ufffd", "E8", working)
    env.server.replay_day()
    env.server.fill(request, 1, working)
    wait_until(lambda: fills)
    assert replies == [held, held] and held.price == working
    assert state(held) == ("部份成交", (1, 1, 0)) and desk.on_error == []
