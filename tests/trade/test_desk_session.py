"""The order-server session of both desks: login, report subscriptions, and
replies, fills and error answers delivered to the user."""

import sys

import pytest

from sim.homeorder import OrderRequest
from trade.desk_support import ACCOUNT, OTHER_ACCOUNT, VARIANTS, DeskEnv, Recorder, account, wait_until


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


def test_login_then_one_subscription_per_account_in_order(env):
    desk = env.start(accounts={a: account(a, company=c) for a, c in ((ACCOUNT, "F001"), (OTHER_ACCOUNT, "F002"))})
    assert env.server.logins == ["A123456789"]
    (c1, a1, s1), (c2, a2, s2) = env.server.subscriptions
    assert (c1, a1, c2, a2) == ("F001", ACCOUNT, "F002", OTHER_ACCOUNT)
    # The acknowledgement's five-character prefix opens every number; the count goes on.
    assert (s1, s2) == ("P00010001", "P00010002")
    assert desk._replylogic._beginseq == "P0001"
    response = desk.order(env.order())
    assert response.seq == "P00010003"


@pytest.mark.parametrize("encode", ["0", "1"])
def test_reply_and_fill_reach_the_user(env, encode):
    desk = env.start()
    replies, fills = Recorder(), Recorder()
    desk.on_reply, desk.on_match = replies, fills
    desk.order(env.order())
    request = env.server.wait_order()
    env.server.reply(request, encode=encode)
    wait_until(lambda: replies)
    assert type(replies[0]).__name__ == env.variant.reply_record
    assert replies[0].orderno == request.orderno
    execid = env.server.fill(request, qty=2, price=21000.0, encode=encode)
    wait_until(lambda: fills)
    assert type(fills[0]).__name__ == env.variant.match_record
    assert len(replies) == 2 and replies[1] is replies[0]  # the order's one record, updated
    # The same fill again changes nothing and reaches nobody.
    env.server.fill(request, qty=2, price=21000.0, execid=execid, encode=encode)
    env.server.reply(request, orderstatus="x")  # a later frame: the repeat was handled before it
    wait_until(lambda: len(replies) == 3)
    assert len(fills) == 1 and desk.on_error == []
    lines = env.log_lines(desk)
    assert f"streamlink_on_message -function b'{env.server.protocol.reply_function}' reply [" in "\n".join(lines)


def test_error_answer_marks_the_order_it_names(env):
    desk = env.start()
    replies = []  # the order's state at each call: the record itself changes later
    desk.on_reply = lambda order: replies.append(order and (order.statuscode, order.orderstatus, order.seq))
    response = desk.order(env.order())
    request = env.server.wait_order()
    env.server.error(request, code="E001", message="價格錯誤")
    env.server.error("UNKNOWN123", code="E002", message="x")    # no order sent under it: None
    env.server.error(request, code="0", message="ok")            # return code 0: nothing
    env.server.reply(request)                                    # a marker that the above were handled
    wait_until(lambda: len(replies) == 3)
    assert replies[0] == ("9999", "中台回覆錯誤:E001    價格錯誤", response.seq)
    assert replies[1] is None


def test_a_raising_on_reply_does_not_lose_the_fill(env):
    desk = env.start()
    request, _ = env.acknowledged(desk)

    def boom(order):
        raise RuntimeError("user bug")

    desk.on_reply, desk.on_match = boom, Recorder()
    env.server.fill(request, qty=1, price=1.0)
    wait_until(lambda: desk.on_match)
    assert desk.on_error == ["streamlink_on_message -Exception user bug"]


def test_other_accounts_change_the_book_but_reach_nobody(env):
    desk = env.start()
    replies, fills = Recorder(), Recorder()
    desk.on_reply, desk.on_match = replies, fills
    desk.order(env.order())
    request = env.server.wait_order()
    stranger = OrderRequest("Q00010001", {**request.fields, "investoracno": "9999999"}, b"", orderno="S0001")
    env.server.reply(stranger)
    stranger_fill = env.server.fill(stranger, qty=1, price=1.0)
    env.server.reply(request)
    wait_until(lambda: replies)
    env.server.fill(request, qty=1, price=1.0)
    wait_until(lambda: fills)
    assert [r.orderno for r in replies] == [request.orderno] * 2
    assert [f.orderno for f in fills] == [request.orderno]
    assert desk._replylogic._ordernoData["S0001"].investoracno == "9999999"
    assert stranger_fill in desk._replylogic._matchData


def test_a_connect_acknowledgement_never_gives_a_prefix_the_header_would_cut(env):
    env.server._prefixes = iter(["ABCDEFGHIJ"])  # the acknowledgement's whole 10-byte field
    desk = env.start()
    assert desk._replylogic._beginseq == "ABCDE"
    assert [seq for _, _, seq in env.server.subscriptions] == ["ABCDE0001", "ABCDE0002", "ABCDE0003"]
    response = desk.order(env.order())
    assert response.issend and env.server.wait_order().seq == response.seq == "ABCDE0004"


@pytest.mark.parametrize("callback, reported", [
    (None, []),
    (0, []),
    ("", []),
    ("x", ["'str' object is not callable"]),
])
def test_the_callback_guard_takes_false_values_as_unset(env, callback, reported):
    desk = env.variant.desk()
    desk.on_error = Recorder()
    assert desk._callback(callback) is None
    assert desk.on_error == reported
    called = Recorder()  # an empty list, yet a callback
    desk._callback(called, 1)
    assert called == [1]


@pytest.mark.parametrize("body, expected", [
    (b"\xff\xff", "streamlink_on_message -Exception 'big5' codec can't decode"),
    (b"only\x01two", "streamlink_on_message -Exception "),
])
def test_malformed_bodies_are_reported_and_the_link_goes_on(env, body, expected):
    from sim.homeorder import HEAD_MSG, service_frame
    desk = env.start()
    env.server.send(service_frame(HEAD_MSG, body, seq="1", function=env.server.protocol.reply_function))
    wait_until(lambda: desk.on_error)
    assert desk.on_error[0].startswith(expected)
    replies = Recorder()
    desk.on_reply = replies
    request, _ = env.acknowledged(desk)
    assert desk.on_error[1:] == []


def test_reconnection_logs_in_and_subscribes_again_without_duplicates(env):
    desk = env.start(accounts={ACCOUNT: account(ACCOUNT)})
    request, _ = env.acknowledged(desk)
    execid = env.server.fill(request, qty=1, price=1.0)
    replies, fills = Recorder(), Recorder()
    wait_until(lambda: desk._replylogic._matchData)
    desk.on_reply, desk.on_match = replies, fills
    desk._streamlink.reconnect_interval = 0.05
    env.server.drop()
    env.server.wait_for(lambda: len(env.server.subscriptions) == 2, timeout=10)
    assert env.server.logins == ["A123456789"] * 2
    assert desk._replylogic._beginseq == "P0002"
    wait_until(lambda: desk._streamlink.connected)
    env.server.fill(request, qty=1, price=1.0, execid=execid)  # sent again after the reconnection
    env.server.fill(request, qty=1, price=1.0)                 # a new fill
    wait_until(lambda: fills)
    env.server.reply(request, orderstatus="marker")            # everything before it was handled
    wait_until(lambda: len(replies) == 2)
    assert len(fills) == 1 and fills[0].orderno == request.orderno


def test_connect_handler_failure_is_reported(env):
    desk = env.start(connected=False, userid=None)
    wait_until(lambda: desk.on_error)
    assert desk.on_error[0].startswith("streamlink_on_connected -Exception ")
    assert env.server.logins == []


def test_a_raising_on_error_does_not_end_the_link(env, monkeypatch):
    from sim.homeorder import HEAD_MSG, service_frame
    unraisable = Recorder()
    monkeypatch.setattr(sys, "unraisablehook", unraisable)
    desk = env.start()

    def broken_on_error(text):
        raise RuntimeError("on_error bug")

    desk.on_error = broken_on_error
    env.server.send(service_frame(HEAD_MSG, b"\xff\xff", seq="1", function=env.server.protocol.reply_function))
    wait_until(lambda: unraisable)
    assert str(unraisable[0].exc_value) == "on_error bug"
    desk.on_error = None
    env.acknowledged(desk)  # the link still delivers


def test_a_domestic_reply_sent_again_reaches_the_user_once(in_tmp_cwd):
    with DeskEnv(VARIANTS[0]) as env:
        desk = env.start()
        request, _ = env.acknowledged(desk)
        replies = Recorder()
        desk.on_reply = replies
        for _ in range(2):
            env.server.reply(request, orderreplyserialno="77", orderstatus="again")
        env.server.reply(request)  # handled after both
        wait_until(lambda: len(replies) == 2)
        assert desk.on_error == []
