"""Records built on the push fast path stay what the record constructor builds,
whatever the user changes between two pushes."""
import copy
import dataclasses
import pickle
import random

import _pushfloor
import pytest

import velmora.quote.homefeed as homefeed
import velmora.quote.homerecs as recs
from sim.homequote import HEAD_REAL, frame

TRADE = "TXFG5@132333276000@21857.5@2@1000@10@11@132333178000"


def push(package):
    return frame(HEAD_REAL, ("0|" + package).encode())


@pytest.fixture
def trades():
    """Pushes one trade row through the dispatch; returns the record the callback got."""
    feed = homefeed.HomeFeed()
    got = []
    feed.on_tick_data_trade = got.append

    def send(row=TRADE):
        got.clear()
        feed._streamlink_on_message(push("21" + row))
        assert len(got) == 1
        return got[0]

    return send


def tripled(text):
    return 3 * float(text)


@pytest.mark.parametrize("replace", [
    lambda mp: mp.setattr(recs.Common, "parse_float", staticmethod(tripled)),
    lambda mp: mp.setattr(recs, "Common", type("Tripling", (recs.Common,), {"parse_float": staticmethod(tripled)})),
])
def test_a_replaced_common_takes_effect_on_the_next_record_and_its_restoration_too(trades, monkeypatch, replace):
    assert trades().matchprice == 21857.5
    # Stores elsewhere in the module or the class change nothing.
    monkeypatch.setattr(recs, "unrelated_global", 1, raising=False)
    monkeypatch.setattr(recs.Common, "unrelated_attribute", 1, raising=False)
    assert trades().matchprice == 21857.5
    replace(monkeypatch)
    assert trades().matchprice == 3 * 21857.5
    assert trades().matchprice == 3 * 21857.5
    monkeypatch.undo()
    assert trades().matchprice == 21857.5
    assert trades() == recs.DTickDataTrade(TRADE.split("@"))


def number_texts(seed=17, count=3000):
    """Plain decimals of every length around the fast forms' limits, and near misses."""
    rng = random.Random(seed)
    texts = ["0", "-0", "+0", "00", "0.", ".5", "-.0", "1.", "9" * 18, "-" + "9" * 19, "1" * 15 + ".5",
             "0." + "0" * 15 + "1", "1_0", "1e3", " 7 ", "inf", "-nan", "", ".", "-", "1.2.3"]
    for _ in range(count):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 21)))
        if rng.random() < 0.5:
            at = rng.randint(0, len(digits))
            digits = digits[:at] + "." + digits[at:]
        texts.append(rng.choice(["", "-", "+"]) + digits)
    return texts


def outcome(convert, text):
    try:
        value = convert(text)
    except ValueError:
        return ValueError
    return type(value), repr(value)


@pytest.mark.parametrize("convert, builtin", [("parse_float", float), ("parse_number", int)])
def test_number_parsing_agrees_with_the_interpreter(convert, builtin):
    common_convert = getattr(recs.Common, convert)
    for text in number_texts():
        expected = outcome(builtin, text) if text.strip() else outcome(type(builtin()), "0")
        assert outcome(common_convert, text) == expected, text


def test_pushed_numbers_agree_with_the_interpreter(trades):
    for text in number_texts(count=500):
        for row in (f"TXFG5@t@{text}@1@0@0@0@m", f"TXFG5@t@1@{text}@0@0@0@m"):
            try:
                expected = recs.DTickDataTrade(row.split("@"))
            except ValueError:
                continue  # a malformed number is reported, not delivered
            assert repr(trades(row)) == repr(expected), text


class Recorder:
    """A plain callable (no descriptor): found as is in an instance or a class dict."""

    def __init__(self):
        self.records = []

    def __call__(self, record):
        self.records.append(record)


def test_each_push_calls_the_callback_getattr_gives_at_that_moment():
    class Feed(homefeed.HomeFeed):
        pass

    feed, first, second, in_class, in_property = Feed(), Recorder(), Recorder(), Recorder(), Recorder()

    def send():
        feed._streamlink_on_message(push("21" + TRADE))

    steps = [
        lambda: setattr(feed, "on_tick_data_trade", first),
        lambda: setattr(feed, "on_tick_data_trade", second),
        lambda: setattr(feed, "on_tick_data_trade", None),
        lambda: (setattr(Feed, "on_tick_data_trade", in_class), delattr(feed, "on_tick_data_trade")),
        lambda: setattr(feed, "unrelated", 1),
        lambda: setattr(Feed, "on_tick_data_trade", property(lambda self: in_property)),
        lambda: feed.__dict__.update(on_tick_data_trade=first),  # the property still wins
    ]
    for step in steps:
        step()
        send()
        send()
    assert [len(r.records) for r in (first, second, in_class, in_property)] == [2, 2, 4, 4]
    assert all(r == recs.DTickDataTrade(TRADE.split("@")) for r in first.records + in_class.records)


def ordinary(cls, record):
    """The same record built by the interpreter's ordinary attribute store, field by field."""
    copy = object.__new__(cls)
    for name, value in vars(record).items():
        object.__setattr__(copy, name, value)
    return copy


def same_record(a, b):
    assert type(a) is type(b)
    assert list(vars(a).items()) == list(vars(b).items())
    assert repr(a) == repr(b) and a == b
    assert repr(pickle.loads(pickle.dumps(a))) == repr(b)


def test_pushed_records_behave_as_records_stored_the_ordinary_way(trades):
    pushed = [trades(), trades(TRADE + "@x@2@1.5@3@2.5@4")]
    for record in pushed:
        copy = ordinary(recs.DTickDataTrade, record)
        same_record(record, copy)
        # Later changes: a deleted field goes, a new value goes last, a new attribute after it.
        for r in (record, copy):
            del r.infotime
            r.commodityid = "MXFG5"
            r.infotime = "later"
            r.extra = 1
            r.matchpricedata.append(2.0)
        assert list(vars(record).items()) == list(vars(copy).items())
        assert record == copy and repr(record) == repr(copy)


def test_a_property_added_to_the_record_class_later_sees_every_store(trades, monkeypatch):
    before = trades()
    stored = []

    def keep(self, value):
        stored.append(value)
        self.__dict__["kept_price"] = value

    monkeypatch.setattr(recs.DTickDataTrade, "matchprice", property(lambda self: -self.kept_price, keep),
                        raising=False)
    record = trades()
    assert stored == [21857.5] and record.matchprice == -21857.5 and "matchprice" not in vars(record)
    monkeypatch.undo()
    after = trades()
    same_record(after, before)
    same_record(after, ordinary(recs.DTickDataTrade, after))


class Trade(recs.DTickDataTrade):
    pass


def test_a_subclass_of_a_record_is_filled_as_its_base(trades):
    sub = Trade(TRADE.split("@"))
    assert list(vars(sub).items()) == list(vars(trades()).items())
    same_record(sub, ordinary(Trade, sub))


def wide_record(fields, monkeypatch):
    """A fresh record class of `fields` fields (a global of this module, so that it pickles) and one instance of
    it: texts, floats, integers and lists."""
    kinds = ["text", 1.5, 7, []]
    name = f"Wide{fields}"
    cls = dataclasses.make_dataclass(name, [(f"f{i}", object) for i in range(fields)],
                                     namespace={"__module__": __name__})
    monkeypatch.setitem(globals(), name, cls)
    return cls, cls(*[copy.copy(kinds[i % 4]) for i in range(fields)])


@pytest.mark.parametrize("fields", [1, 12, 29, 30])
def test_inline_stores_fill_every_field_while_the_shared_keys_grow(fields, monkeypatch):
    """The first instances of a class get longer value arrays than later ones; one record given more attributes
    grows the class's shared keys (to their limit, past which a record's attributes move to a dict): every
    record is still the one the ordinary store builds, its last fields too."""
    cls, sample = wide_record(fields, monkeypatch)
    records = []

    def keep(record):
        records.append(record)
        if len(records) == 20:
            record.grown = 1
        if len(records) == 25:
            for i in range(30):
                setattr(record, f"more{i}", i)

    _pushfloor.pushes_per_second(sample, keep, 40, True)
    for n, record in enumerate(records):
        assert list(vars(record).items())[:fields] == list(vars(sample).items()), n
        same_record(record, ordinary(cls, record))
