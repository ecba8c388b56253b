"""What order() reads of the caller's record is what getattr reads, whatever
the record is: the desk's own record class, a subclass, another object, or
the own class after a property took over one of its fields; and every value
that can be written as its field goes out as written, while what cannot is
refused as a value before anything is sent."""
import dataclasses
import enum
from decimal import Decimal
from types import SimpleNamespace

import pytest

from trade.desk_support import ACCOUNT, FAR, VARIANTS, DeskEnv


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


def own(env, monkeypatch):
    return env.order(price=7, note="n7")


def subclass(env, monkeypatch):
    class Priced(env.variant.order_record):
        price = property(lambda self: 7, lambda self, value: None)

    record = Priced(**{**env.variant.order_values, "note": "n7"})
    return record


def namespace(env, monkeypatch):
    return SimpleNamespace(**dataclasses.asdict(env.order(price=7, note="n7")))


def own_with_a_property(env, monkeypatch):
    record = env.order(price=1, note="n1")  # made, its fields kept, before the class changes
    env.start().order(env.order())  # the desk has read records of the class as it was
    monkeypatch.setattr(env.variant.order_record, "price", property(lambda self: 7), raising=False)
    monkeypatch.setattr(env.variant.order_record, "note", property(lambda self: "n7"), raising=False)
    return record


@pytest.mark.parametrize("make", [own, subclass, namespace, own_with_a_property])
def test_the_order_sent_holds_what_getattr_reads(env, make, monkeypatch):
    record = make(env, monkeypatch)
    desk = env.start()
    sent = len(env.server.orders)
    response = desk.order(record)
    assert response.issend, response
    request = env.server.wait_order(sent + 1)
    assert request.fields["price"] == "7" and response.note == "n7"


def wire_of(desk):
    return type(desk._replylogic)


def request_class_of(desk):
    wire = wire_of(desk)
    return getattr(wire, "Send200" if hasattr(wire, "Send200") else "Send210")


def test_request_records_start_alike_however_made(env, monkeypatch):
    desk = env.start()
    make = request_class_of(desk)
    # The first record teaches the class's later ones how they start.
    first, later = make(), make()
    assert list(vars(first).items()) == list(vars(later).items())
    assert first.odrsrc == wire_of(desk).ODRSRC and first.aeflag == "0"
    # A constant replaced on the class starts every later record, made by the
    # class or by the desk for its order.
    monkeypatch.setattr(wire_of(desk), "ODRSRC", "t")
    assert make().odrsrc == "t"
    sent = len(env.server.orders)
    assert desk.order(env.order()).issend
    assert env.server.wait_order(sent + 1).fields["odrsrc"] == "t"
    # Made again in place, a record keeps what it holds beyond its fields.
    later.extra = 1
    later.__init__()
    assert later.extra == 1 and later.odrsrc == "t" and list(vars(later))[:-1] == list(vars(first))


def test_a_replaced_request_class_is_called_for_each_order(env, monkeypatch):
    desk = env.start()
    made = []

    class Counted(request_class_of(desk)):
        def __init__(self):
            super().__init__()
            self.note = "counted"
            made.append(self)

    monkeypatch.setattr(wire_of(desk), request_class_of(desk).__name__, Counted)
    sent = len(env.server.orders)
    assert desk.order(env.order()).issend
    assert len(made) == 1 and env.server.wait_order(sent + 1).fields["note"] == "counted"


class Account(str, enum.Enum):
    MAIN = ACCOUNT


# (values of the order, the fields of the request on the wire)
WRITTEN = [
    ({"subactno": None}, {"subact": ""}),  # nothing: empty text
    ({"subactno": 7}, {"subact": "7"}),  # a number: its text form
    ({"actno": Account.MAIN}, {"investoracno": ACCOUNT}),
    ({"price": "21614.75000"}, {"price": "21614.75000"}),  # a price held as text goes as it stands
    ({"price": Decimal("21000.5")}, {"price": "21000.5"}),
    ({"price": -5}, {"price": "-5"}),  # a spread
    ({"price": None}, {"price": ""}),
    ({"orderqty": 2.0}, {"orderqty": "2"}),
    ({"orderqty": "3"}, {"orderqty": "3"}),
    ({"orderqty": Decimal("4")}, {"orderqty": "4"}),
]


@pytest.mark.parametrize("values, wire", WRITTEN, ids=repr)
def test_a_value_that_can_be_written_as_its_field_goes_out_as_written(env, values, wire):
    desk = env.start()
    response = desk.order(env.order(**values))
    assert response.issend, response
    request = env.server.wait_order()
    assert {name: request.fields[name] for name in wire} == wire
    # The book counts the size as the whole number that went out.
    booked = desk._replylogic._SeqData[response.seq]
    assert type(booked.orderqty) is int and booked.orderqty == int(request.fields["orderqty"])


NOT_A_NUMBER = ["abc", "1e5", " 21000", "21,000", float("nan"), float("inf"), Decimal("NaN"), True, [1],
                {"price": 1}, object()]
NOT_A_SIZE = [0, -1, 2.5, Decimal("2.5"), "2.0", "abc", None, float("nan"), True, [2]]
NOT_A_TEXT = [["a"], {"a": 1}, True, object(), float("inf")]
REFUSED = ([("price", value, "數字") for value in NOT_A_NUMBER]
           + [("orderqty", value, "大於 0 的整數") for value in NOT_A_SIZE]
           + [("subactno", value, "文字") for value in NOT_A_TEXT])


@pytest.mark.parametrize("field, value, kind", REFUSED, ids=repr)
def test_a_value_that_cannot_be_written_is_refused_and_nothing_is_sent(env, field, value, kind):
    desk = env.start()
    booked = set(desk._replylogic._SeqData)
    response = desk.order(env.order(**{field: value}))
    text = f"委託內容欄位 {field} 應為{kind}"
    assert (response.issend, response.errorcode, response.errormsg, response.seq) == (False, "MSG016", text, "")
    assert desk.on_error == [env.variant.refusal_prefix + text]
    assert set(desk._replylogic._SeqData) == booked
    # The next order is the first the server hears.
    follower = desk.order(env.order())
    assert env.server.wait_order(1).seq == follower.seq and len(env.server.orders) == 1


def test_the_stop_price_is_taken_as_a_price(in_tmp_cwd):
    with DeskEnv(FAR) as env:
        desk = env.start()
        assert desk.order(env.order(stopprice="-1.25")).issend
        assert env.server.wait_order().fields["stopprice"] == "-1.25"
        response = desk.order(env.order(stopprice=float("inf")))
        assert (response.issend, response.errormsg) == (False, "委託內容欄位 stopprice 應為數字")


# (change type, values of the change, the fields of the change on the wire; None: refused with this text)
CHANGES = [
    ("m", {"price": "21614.75000"}, {"price": "21614.75000"}),
    ("m", {"price": "abc"}, "委託內容欄位 price 應為數字"),
    ("5", {"orderqty": 1.0}, {"orderqty": "1"}),
    ("5", {"orderqty": 0}, "委託內容欄位 orderqty 應為大於 0 的整數"),
    ("4", {"orderqty": None, "actno": Account.MAIN}, {"investoracno": ACCOUNT}),  # a cancel sends no size of its own
]


@pytest.mark.parametrize("replacetype, values, outcome", CHANGES, ids=repr)
def test_a_change_takes_its_fields_as_an_order_does(env, replacetype, values, outcome):
    desk = env.start()
    request, _ = env.acknowledged(desk)
    change = {"ordertype": "L", "price": 20000.0, "ordercondition": "R", "orderqty": 1, **values}
    response = desk.replace_order(env.replace(request.orderno, replacetype, **change))
    if isinstance(outcome, str):
        assert (response.issend, response.errorcode, response.errormsg) == (False, "MSG016", outcome)
        assert len(env.server.orders) == 1
        return
    assert response.issend, response
    sent = env.server.wait_order(2)
    assert {name: sent.fields[name] for name in outcome} == outcome
