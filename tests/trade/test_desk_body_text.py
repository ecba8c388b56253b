"""How both desks read the text of the order servers' answers: Big5, the broker's
code page where Big5 has no character, and a byte neither reads in a status
text, a note or a message replaced and logged, the answer applied."""

import pytest

from trade.desk_support import VARIANTS, DeskEnv, Recorder, wait_until

# Where a reply carries free text: its status text and its note.
STATUS_FIELD = {"homedesk": 20, "fardesk": 31}
NOTE_FIELD = {"homedesk": 30, "fardesk": 38}
REFUSAL = "拒絕".encode("big5")


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


def ordered(env):
    """A started desk with recording callbacks, and its order as the server received it."""
    desk = env.start()
    desk.on_reply, desk.on_match = Recorder(), Recorder()
    assert desk.order(env.order()).issend
    return desk, env.server.wait_order()


def function_line(env, desk, function):
    prefix = f"streamlink_on_message -function b'{function}' "
    return [line.removeprefix(prefix) for line in env.log_lines(desk) if line.startswith(prefix)]


@pytest.mark.parametrize("encode", ["0", "1"])
def test_characters_only_the_code_page_has_are_read_and_the_answers_applied(env, encode):
    desk, request = ordered(env)
    env.server.reply(request, note="碁€", encode=encode)  # F9 D6, A3 E1: not in Big5
    wait_until(lambda: desk.on_reply)
    order = desk.on_reply[0]
    assert (order.orderno, order.orderstatus) == (request.orderno, "委託成功")
    env.server.fill(request, qty=2, price=21000.0, ae="碁", encode=encode)
    wait_until(lambda: desk.on_match)
    assert order.matchqty == 2 and order.orderstatus == "完全成交" and desk.on_match[0].matchqty == 2
    assert desk.on_error == []
    replies = function_line(env, desk, env.server.protocol.reply_function)
    assert len(replies) == 1 and "'碁€'" in replies[0]
    assert "碁" in function_line(env, desk, env.server.protocol.match_function)[0]


@pytest.mark.parametrize("name, fields", [("note", NOTE_FIELD), ("orderstatus", STATUS_FIELD)])
def test_an_unreadable_byte_in_a_free_text_is_replaced_logged_and_the_reply_applied(env, name, fields):
    desk, request = ordered(env)
    env.server.reply(request, **{name: b"ok\xff\xa3\xe1 \xa4"})  # 0xFF is no character; A4 is cut off
    wait_until(lambda: desk.on_reply)
    assert (desk.on_reply[0].orderno, desk.on_reply[0].orderstatus) == (request.orderno, "委託成功")
    assert desk.on_error == []
    function = env.server.protocol.reply_function
    lines = function_line(env, desk, function)
    assert lines[0] == f"unreadable bytes replaced in field {fields[env.variant.name]}: b'ok\\xff\\xa3\\xe1 \\xa4'"
    assert "'ok\ufffd€ \ufffd'" in lines[1] and len(lines) == 2


def test_an_unreadable_byte_in_an_error_message_is_replaced_and_the_refusal_applied(env):
    desk, request = ordered(env)
    env.server.error(request, code="E001", message=REFUSAL + b"\x80")
    wait_until(lambda: desk.on_reply)
    assert desk.on_reply[0].orderstatus == "中台回覆錯誤:E001    拒絕\ufffd"
    assert desk.on_reply[0].statuscode == "9999" and desk.on_error == []
    assert function_line(env, desk, "200")[0] == "unreadable bytes replaced in field 0: b'" + "".join(
        f"\\x{b:02x}" for b in REFUSAL + b"\x80") + "'"


def test_an_unreadable_byte_in_a_code_still_refuses_the_answer(env):
    # An order number that cannot be read names no order: the answer is not
    # applied; on_error and the log say why, and the next answer is.
    desk, request = ordered(env)
    env.server.reply(request, orderno=b"N\xff01")
    wait_until(lambda: desk.on_error)
    env.server.reply(request)
    wait_until(lambda: desk.on_reply)
    assert len(desk.on_reply) == 1 and desk.on_reply[0].orderno == request.orderno
    expected = "streamlink_on_message -Exception 'big5' codec can't decode byte 0xff in position "
    assert desk.on_error[0].startswith(expected) and desk.on_error[0].endswith(": illegal multibyte sequence")
    assert any(line.startswith(expected) for line in env.log_lines(desk))
