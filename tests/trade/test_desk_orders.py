"""Order entry, change and cancellation on both desks: the refusal chain, the
request on the wire, signing, and what a failed send leaves in the book."""

import importlib
from decimal import Decimal
from types import SimpleNamespace

import pytest

from sim.certs import make_cert_set
from sim.homeorder import HEAD_MSG, service_frame, shift_right
from support import free_port
from trade.desk_support import (
    ACCOUNT,
    FROZEN_ACCOUNT,
    HOME,
    VARIANTS,
    DeskEnv,
    Recorder,
    run_in_threads,
    wait_until,
)
from velmora.core.error import Error


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    return make_cert_set(tmp_path_factory.mktemp("certs"))


def message_of(text):
    """An `Error` constant's text for its name, else the text itself."""
    return getattr(Error, text) if text.startswith("MSG") else text


# (how the desk is set up, input overrides, expected code, expected text or Error name, note kept)
ORDER_REFUSALS = [
    ("not started", {}, "MSG011", "MSG011", False),
    ("budget spent", {}, "MSG012", "MSG012", False),
    ("link down", {}, "MSG014", "MSG014", True),
    ("ready", {"actno": "0000000"}, "MSG005", "MSG005", True),
    ("ready", {"actno": FROZEN_ACCOUNT}, "MSG016", "不允許下單", True),
]


def started(env, setup):
    """A desk set up for a refusal case: not started, its budget spent, its link down, or ready."""
    if setup == "not started":
        return env.variant.desk()
    name = env.variant.name
    if setup == "link down":
        return env.start(connected=False, **{f"{name}_default_serverport": free_port()})
    desk = env.start(**({f"{name}_limit_counts": 1} if setup == "budget spent" else {}))
    if setup == "budget spent":
        assert desk._limmiter.check_count_by_minute()  # the window's one request
    return desk


@pytest.mark.parametrize("setup, values, code, text, keeps_note", ORDER_REFUSALS)
def test_order_refusals(env, setup, values, code, text, keeps_note):
    desk = started(env, setup)
    desk.on_error = Recorder()
    response = desk.order(env.order(**values))
    message = message_of(text)
    assert (response.issend, response.errorcode, response.errormsg, response.seq) == (False, code, message, "")
    assert response.note == ("n1" if keeps_note else "")
    assert desk.on_error == [env.variant.refusal_prefix + message]
    assert env.server.orders == []


@pytest.mark.parametrize("setup, values, code, text, keeps_note", ORDER_REFUSALS + [
    ("ready", {"orderno": "N9999"}, "MSG016", "委託單不存在", True),
    ("ready", {"orderno": "N9999", "replacetype": "M"}, "MSG016", "委託單不存在", True),  # the order first
    ("ready", {"replacetype": "M"}, "MSG016", "修改方式不正確", True),
    ("ready", {"replacetype": 4}, "MSG016", "修改方式不正確", True),
    ("ready", {"replacetype": None}, "MSG016", "修改方式不正確", True),
])
def test_replace_order_refusals(env, setup, values, code, text, keeps_note):
    desk = started(env, setup)
    orderno = "N0001"
    if setup == "ready":
        request, _ = env.acknowledged(desk)
        orderno = request.orderno
    desk.on_error = Recorder()
    values = {"orderno": orderno, "replacetype": "4", "note": "n1", **values}
    obj = env.replace(**values)
    sent = len(env.server.orders)
    response = desk.replace_order(obj)
    message = message_of(text)
    assert (response.issend, response.errorcode, response.errormsg, response.seq) == (False, code, message, "")
    assert response.note == ("n1" if keeps_note else "")
    assert desk.on_error == ["replace_order - " + message]
    assert len(env.server.orders) == sent


def test_far_product_permission_is_checked_before_the_budget(in_tmp_cwd, monkeypatch):
    import velmora.trade.fardesk as fardesk

    class NoProducts(fardesk.Common):
        @staticmethod
        def check_symbol(exchange, symbol):
            return False

    with DeskEnv(VARIANTS[1]) as env:
        desk = env.start(fardesk_limit_counts=1)
        monkeypatch.setattr(fardesk, "Common", NoProducts)
        response = desk.order(env.order())
        assert (response.errorcode, response.errormsg, response.note) == ("MSG012", "無此商品權限", "")
        assert desk.on_error == ["order 無此商品權限"]
        assert desk._limmiter.check_count_by_minute()  # the budget was not drawn


def test_an_order_goes_out_as_given(env):
    desk = env.start()
    response = desk.order(env.order(homedesk="Y"))
    request = env.server.wait_order()
    assert (response.issend, response.errorcode, response.seq, response.note) == (True, "", request.seq, "n1")
    fields = request.fields
    assert (fields["exectype"], fields["investoracno"], fields["brokerid"]) == ("0", ACCOUNT, "F001000")
    assert (fields["opencloseflag"], fields["id"], fields["oridata"], fields["note"]) == ("2", "N", "", "")
    assert fields["loginid"] == "A123456789"
    assert fields["productkind"] == "1"  # futures, by either desk's rule
    assert desk.on_error == []


@pytest.mark.parametrize("replacetype, sent", [
    ("4", {"ordertype": "L", "orderqty": "2", "ordercondition": "R"}),
    ("5", {"ordertype": "L", "orderqty": "1", "ordercondition": "R"}),
    ("m", {"ordertype": "M", "orderqty": "2", "ordercondition": "I"}),
])
def test_a_change_takes_the_terms_its_type_sets(env, replacetype, sent):
    desk = env.start()
    request, _ = env.acknowledged(desk)
    response = desk.replace_order(env.replace(request.orderno, replacetype, orderqty=1, ordertype="M",
                                              ordercondition="I", price=1.5, note="n2"))
    change = env.server.wait_order(2)
    assert (response.issend, response.seq, response.note) == (True, change.seq, "n2")
    assert change["exectype"] == replacetype and change["orderno"] == request.orderno
    assert {k: change[k] for k in sent} == sent
    assert change["price"] == ("1.5" if replacetype == "m" else request["price"])


def test_unsigned_unless_checkmode_is_the_text_1_or_2(env):
    desk = env.start(checkmode=1)
    desk.order(env.order())
    assert env.server.wait_order()["id"] == "N"


@pytest.mark.parametrize("checkmode", ["1", "2"])
def test_signed_orders_pass_the_servers_verification(in_tmp_cwd, certs, variant_name, checkmode):
    variant = {v.name: v for v in VARIANTS}[variant_name]
    with DeskEnv(variant, sign=True, auto="ack") as env:
        desk = env.start(checkmode=checkmode, signid=certs.sign_id, ca_path=certs.good.path,
                         ca_password=certs.good.password)
        replies = Recorder()
        desk.on_reply = replies
        response = desk.order(env.order())
        request = env.server.wait_order()
        wait_until(lambda: replies)
        assert response.issend and request.signature_ok
        assert request["id"] == (certs.sign_id if variant is HOME else "New")
        change = desk.replace_order(env.replace(request.orderno, "4"))
        assert change.issend and env.server.wait_order(2).signature_ok
        log = "\n".join(env.log_lines(desk))
        assert certs.good.password not in log


@pytest.fixture(params=[v.name for v in VARIANTS])
def variant_name(request):
    return request.param


@pytest.mark.parametrize("how", ["refused", "raises"])
def test_sign_failures_refuse_the_order(env, certs, monkeypatch, how):
    module = importlib.import_module(env.variant.desk.__module__)
    if how == "raises":
        class Broken:
            def sign(self, *args):
                raise RuntimeError("broken token " + certs.wrong_password.password)
        monkeypatch.setattr(module, "Sign", Broken)
    desk = env.start(checkmode="1", signid=certs.sign_id, ca_path=certs.wrong_password.path,
                     ca_password=certs.wrong_password.password)
    seq_before = desk._replylogic._order_current_serial
    response = desk.order(env.order())
    assert (response.issend, response.errorcode) == (False, "MSG016")
    assert response.errormsg.startswith("orderSend -sign error ")
    assert certs.wrong_password.password not in response.errormsg
    prefix = "" if env.variant.failures_unprefixed else "order - "
    assert desk.on_error == [prefix + response.errormsg]
    assert desk._replylogic._order_current_serial == seq_before  # no number used
    replaced = desk.replace_order(env.replace("N0001", "4"))
    assert replaced.errormsg == "委託單不存在"
    assert env.server.orders == []
    assert response.errormsg in env.log_lines(desk)


def test_replace_sign_failure_text_is_kept_whole(env, certs):
    desk = env.start()
    request, _ = env.acknowledged(desk)
    desk._usersettings.checkmode = "1"
    desk._usersettings.ca_path = certs.missing.path
    desk.on_error = Recorder()
    response = desk.replace_order(env.replace(request.orderno, "4"))
    assert response.errormsg.startswith("replace_order -sign error ")
    assert desk.on_error == ["replace_order - " + response.errormsg]


class BrokenLink:
    """A link that says it is connected and fails every write."""
    connected = True

    def send(self, frame):
        raise OSError("broken pipe")

    def close(self):
        pass


def test_a_failed_send_leaves_the_book_as_it_was(env):
    desk = env.start()
    request, stored = env.acknowledged(desk)
    before = (stored.orderstatus, stored.statuscode)
    link, desk._streamlink = desk._streamlink, BrokenLink()
    try:
        response = desk.order(env.order())
        expected = "orderSend -Exception broken pipe"
        assert (response.issend, response.errorcode, response.errormsg) == (False, "MSG016", expected)
        prefix = "" if env.variant.failures_unprefixed else "order - "
        assert desk.on_error == [prefix + expected]
        changed = desk.replace_order(env.replace(request.orderno, "4"))
        assert changed.errormsg == "replace_order -Exception broken pipe"
        wire = desk._replylogic
        assert list(wire._SeqData) == [request.seq] and wire._NewSeqData == {}
        assert (stored.orderstatus, stored.statuscode) == before
    finally:
        desk._streamlink = link


def test_methods_put_on_the_desks_own_objects_between_orders_are_the_ones_called(env):
    desk = env.start()
    assert desk.order(env.order()).issend  # the desk has called the package's own methods
    env.server.wait_order(1)
    link, wire, frames, requests = desk._streamlink, desk._replylogic, [], []
    own_order_send = wire.order_send
    link.send = frames.append
    wire.order_send = lambda obj: requests.append(obj) or own_order_send(obj)
    try:
        assert desk.order(env.order()).issend
        assert len(requests) == 1 and len(frames) == 1 and len(env.server.orders) == 1
    finally:
        del link.send, wire.order_send


class FillingLink(BrokenLink):
    """A link whose write fails after the server filled the order meanwhile (the desk holds no book lock)."""

    def __init__(self, env, request, fills):
        self.env, self.request, self.fills = env, request, fills

    def send(self, frame):
        self.env.server.fill(self.request, qty=1, price=21000.0)
        wait_until(lambda: self.fills)
        raise OSError("broken pipe")


@pytest.mark.parametrize("replacetype", ["4", "m"])
def test_a_fill_during_a_failed_send_stays_in_the_book(env, replacetype):
    desk = env.start()
    request, stored = env.acknowledged(desk)
    terms = (stored.price, stored.note)
    fills = Recorder()
    desk.on_match = fills
    link, desk._streamlink = desk._streamlink, FillingLink(env, request, fills)
    try:
        response = desk.replace_order(env.replace(request.orderno, replacetype, price=1.5, note="n2",
                                                  ordertype="L", ordercondition="R", orderqty=2))
    finally:
        desk._streamlink = link
    assert not response.issend and len(fills) == 1
    assert (stored.orderstatus, stored.statuscode, stored.matchqty) == ("部份成交", "0003", 1)
    assert (stored.price, stored.note) == terms  # what the request itself marked is taken back
    assert desk._replylogic._NewSeqData == {}


def test_a_write_on_a_line_that_is_gone_says_not_connected(env):
    desk = env.start()
    request, stored = env.acknowledged(desk)
    desk._streamlink.close()  # the socket is gone; the flag still says connected
    response = desk.order(env.order())
    assert (response.issend, response.errorcode, response.errormsg, response.note) == (False, "MSG014",
                                                                                        Error.MSG014, "n1")
    changed = desk.replace_order(env.replace(request.orderno, "4"))
    assert (changed.issend, changed.errorcode, changed.errormsg) == (False, "MSG014", Error.MSG014)
    assert desk.on_error == [env.variant.refusal_prefix + Error.MSG014, "replace_order - " + Error.MSG014]
    assert list(desk._replylogic._SeqData) == [request.seq] and stored.orderstatus == "委託成功"
    assert "orderSend -Exception [Errno 9] Bad file descriptor" in env.log_lines(desk)


def test_an_over_long_sequence_prefix_refuses_orders_clearly(env):
    desk = env.start()
    wire = desk._replylogic
    wire._beginseq = "ABCDEFG"
    serial = wire._order_current_serial
    response = desk.order(env.order())
    assert (response.issend, response.errorcode) == (False, "MSG016")
    assert response.errormsg == "orderSend -Exception 序號前綴 'ABCDEFG' 超過 6 位元組"
    assert wire._order_current_serial == serial and wire._SeqData == {} and env.server.orders == []


def not_an_order(variant, kind):
    """An input the operations cannot read an order from."""
    if kind == "partial order":
        return SimpleNamespace(**{k: v for k, v in variant.order_values.items() if k != "price"})
    if kind == "partial change":
        return SimpleNamespace(actno=ACCOUNT, note="", orderno="N0001", replacetype="4")
    return kind


@pytest.mark.parametrize("operation, obj, missing", [
    ("order", None, "actno"),
    ("order", 7, "actno"),
    ("order", "partial order", "price"),
    ("replace_order", None, "actno"),
    ("replace_order", "partial change", "ordertype"),
])
def test_an_input_that_is_no_order_is_refused_as_a_value(env, operation, obj, missing):
    desk = env.start(**{f"{env.variant.name}_limit_counts": 1})
    response = getattr(desk, operation)(not_an_order(env.variant, obj))
    text = f"委託內容缺少欄位 {missing}"
    assert (response.issend, response.errorcode, response.errormsg, response.seq) == (False, "MSG016", text, "")
    prefix = env.variant.refusal_prefix if operation == "order" else "replace_order - "
    assert desk.on_error == [prefix + text]
    assert desk._limmiter.check_count_by_minute()  # the budget was not drawn
    assert not [line for line in env.log_lines(desk) if line.endswith(" begin")]
    assert env.server.orders == []


def test_a_wrapped_sequence_counter_is_logged_and_the_order_still_goes_out(env):
    desk = env.start()
    desk._replylogic._order_current_serial = 9999999999
    response = desk.order(env.order())
    assert response.issend and env.server.wait_order().seq == response.seq
    assert desk._replylogic._order_current_serial == 1
    assert any(line.startswith("getseq - sequence wrapped to ") for line in env.log_lines(desk))


def test_a_separator_inside_a_field_is_refused_before_a_number_is_drawn(env):
    desk = env.start()
    serial = desk._replylogic._order_current_serial
    response = desk.order(env.order(ordertype="L\x01X"))
    assert (response.issend, response.errorcode) == (False, "MSG016")
    assert response.errormsg == "orderSend -Exception 欄位不可含有分隔字元 U+0001"
    assert desk._replylogic._order_current_serial == serial
    assert desk._replylogic._SeqData == {}


def test_concurrent_orders_while_replies_arrive(in_tmp_cwd, variant_name):
    variant = {v.name: v for v in VARIANTS}[variant_name]
    with DeskEnv(variant, auto="fill") as env:
        desk = env.start()
        fills = Recorder()
        desk.on_match = fills
        responses = []

        def place(i):
            for n in range(25):
                responses.append(desk.order(env.order(orderqty=1, note=f"{i}-{n}")))

        run_in_threads(4, place)
        env.server.wait_for(lambda: len(env.server.orders) == 100)
        wait_until(lambda: len(fills) == 100)
        assert all(r.issend for r in responses)
        assert env.server.unparsed == []
        seqs = [r.seq for r in responses]
        assert len(set(seqs)) == 100 and sorted(seqs) == sorted(o.seq for o in env.server.orders)
        assert desk.on_error == []


def test_a_frame_with_an_unknown_function_is_only_logged(env):
    desk = env.start()
    env.server.send(service_frame(HEAD_MSG, b"a\x01b", seq="1", function="999"))
    env.acknowledged(desk)  # handled after the frame above
    assert "streamlink_on_message -function b'999' reply ['a', 'b']" in env.log_lines(desk)
    assert desk.on_error == []


class Text(str):
    """A text of the caller's own kind: its repr is its own business."""

    def __repr__(self):
        return f"Text({str(self)!r})"


@pytest.mark.parametrize("values", [
    {},
    {"note": "it's a \\ back\nslash"},
    {"note": "it's \"quoted\""},
    {"note": "n" * 150 + "it's\t" * 40},
    {"note": '備註 "引號" \x7f'},
    {"orderqty": 10**30, "price": 1e-07},
    {"orderqty": 2**63, "price": -12345678901234567.0},
    {"orderqty": 2.0, "price": Decimal("21000.50")},  # bools and lists are refused before the line
    {"note": Text("mine")},
], ids=["plain", "escapes", "both-quotes", "long-texts", "non-ascii", "big-numbers", "long-numbers",
       "other-numbers", "str-subclass"])
def test_log_lines_show_the_input_and_the_frame(env, values):
    desk = env.start()
    obj = env.order(**values)
    response = desk.order(obj)
    request = env.server.wait_order()
    change = env.replace("N9999", "4", note=values.get("note", ""))
    desk.replace_order(change)
    lines = env.log_lines(desk)
    assert f"order {obj} begin" in lines
    assert f"replace_order {change} begin" in lines
    plain = shift_right(request.raw) if request.raw[33:34] == b"1" else request.raw
    assert f"order -seq {response.seq} data {plain!r}" in lines


def test_the_begin_line_follows_a_renamed_input_class(env):
    desk = env.start()
    desk.order(env.order())
    record = env.variant.order_record
    name = record.__qualname__
    record.__qualname__ = "Renamed.Order"  # a class's __qualname__ can be set, never deleted
    try:
        obj = env.order()
        desk.order(obj)
        text = str(obj)
    finally:
        record.__qualname__ = name
    assert text.startswith(f"Renamed.Order(actno='{ACCOUNT}'")
    assert f"order {text} begin" in env.log_lines(desk)


@pytest.mark.parametrize("method", ["__repr__", "__str__"])
def test_the_begin_line_follows_a_replaced_text_of_the_input(env, monkeypatch, method):
    desk = env.start()
    monkeypatch.setattr(env.variant.order_record, method, lambda self: "as the user writes it")
    desk.order(env.order())
    assert "order as the user writes it begin" in env.log_lines(desk)


@pytest.mark.parametrize("owner, method", [
    ("_limmiter", "check_count_by_minute"),
    ("_streamlink", "send"),
    ("_replylogic", "order_send"),
])
@pytest.mark.parametrize("where", ["instance", "class"])
def test_replaced_methods_of_the_desks_parts_are_called(env, monkeypatch, owner, method, where):
    desk = env.start()
    part = getattr(desk, owner)
    original = getattr(type(part), method)
    calls = []

    def spy(*args):
        calls.append(args)
        return original(part, *args[-1:] if method != "check_count_by_minute" else ())

    if where == "instance":
        monkeypatch.setattr(part, method, spy, raising=False)
    else:
        monkeypatch.setattr(type(part), method, spy)
    response = desk.order(env.order())
    assert response.issend and len(calls) == 1
    assert env.server.wait_order().seq == response.seq


def test_a_replaced_response_record_is_used(env, monkeypatch):
    desk = env.start()
    cls = type(desk.order(env.order()))
    made = []
    original = cls.__init__

    def init(self, *args, **kwargs):
        made.append(self)
        original(self, *args, **kwargs)

    monkeypatch.setattr(cls, "__init__", init)
    response = desk.order(env.order(actno="0000000"))
    assert made == [response] and (response.errorcode, response.seq) == ("MSG005", "")
    module = importlib.import_module(env.variant.desk.__module__)

    class Mine(cls):
        pass

    monkeypatch.setattr(module, cls.__name__, Mine)
    assert type(desk.order(env.order())) is Mine
