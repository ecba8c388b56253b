"""The stub generator refuses a checker entry that does not fit the operation it describes: the entry gives
the operation's own parameter names, and adds annotations without contradicting one the operation presents;
it refuses entries of modules the package lacks, and a None default whose annotation does not admit None."""
import importlib
import sys
from pathlib import Path

import pytest

pytest.importorskip("nanobind.stubgen", reason="the generator runs where the package is built")
sys.path.insert(0, str(Path(__file__).parents[1] / "tools"))
stubgen = importlib.import_module("stubgen")

MODULE = "velmora.quote.homefeed"
OPERATION = "HomeFeed.subscribe_trade_bid_offer"  # presents `-> Tuple[bool, str]`, its parameter unannotated


@pytest.mark.parametrize("entry, refusal", [
    ("(self, productid: str) -> Tuple[bool, str]", None),
    ("(self, product: str) -> Tuple[bool, str]",
     f"{MODULE}.{OPERATION}: stub_types names ['self', 'product'], the operation ['self', 'productid']"),
    ("(self) -> Tuple[bool, str]", f"{MODULE}.{OPERATION}: stub_types names ['self'], the operation "
                                   "['self', 'productid']"),
    ("(self, productid: str) -> bool",
     f"{MODULE}.{OPERATION}: return is presented as 'Tuple[bool, str]'; stub_types says 'bool'"),
], ids=["fits", "wrong name", "missing name", "contradicting annotation"])
def test_an_entry_that_does_not_fit_its_operation_is_refused(monkeypatch, tmp_path, entry, refusal):
    monkeypatch.setitem(stubgen.SIGNATURES[MODULE], OPERATION, entry)
    generator = stubgen.PackageStubGen(module=importlib.import_module(MODULE), quiet=True,
                                       output_file=tmp_path / "homefeed.pyi")
    if refusal is None:
        generator.put(generator.module)
        assert "def subscribe_trade_bid_offer(self, productid: str) -> Tuple[bool, str]:" in generator.get()
        return
    with pytest.raises(SystemExit) as refused:
        generator.put(generator.module)
    assert refused.value.code == refusal


@pytest.mark.parametrize("module, change, refusal", [
    ("velmora.quote.homefeed",
     lambda mp: mp.setitem(stubgen.SIGNATURES["velmora.quote.homefeed"], "HomeFeed.no_such_call", "(self) -> None"),
     "stub_types names what velmora.quote.homefeed lacks: ['HomeFeed.no_such_call']"),
    ("velmora.quote.homefeed",
     lambda mp: mp.setitem(stubgen.ATTRIBUTES["velmora.quote.homefeed"], "NoSuchFeed", {"on_error": "str"}),
     "stub_types names what velmora.quote.homefeed lacks: ['NoSuchFeed.on_error']"),
    ("velmora.account.homebook", lambda mp: mp.delitem(stubgen.ELSEWHERE, "Server"),
     "the stub of velmora.account.homebook names what it neither imports nor defines: ['Server'] "
     "(stub_types.ELSEWHERE says where a class comes from)"),
    ("velmora.trade.homerecs",
     lambda mp: mp.setitem(importlib.import_module("velmora.trade.homerecs").DQueryReplyResponse.__annotations__,
                           "data", "List[DOrderReply]"),
     "velmora.trade.homerecs: DQueryReplyResponse.data defaults to None, which its annotation "
     "'List[DOrderReply]' does not admit: present it as Optional"),
    ("velmora.core.weblink",
     lambda mp: mp.setitem(stubgen.SIGNATURES["velmora.core.weblink"], "WebLink.get",
                           "(self, route: str, params: Dict[str, Any], token: str) -> HttpResponse"),
     "velmora.core.weblink: get(params) defaults to None, which its annotation 'Dict[str, Any]' does not "
     "admit: present it as Optional"),
], ids=["operation the module lacks", "class the module lacks", "class from elsewhere", "None default",
        "None default of a parameter"])
def test_a_stub_that_would_mislead_a_checker_is_refused(monkeypatch, tmp_path, module, change, refusal):
    assert stubgen.stub_of(module, tmp_path / "stub.pyi")  # as the tables stand
    change(monkeypatch)
    with pytest.raises(SystemExit) as refused:
        stubgen.stub_of(module, tmp_path / "stub.pyi")
    assert refused.value.code == refusal


@pytest.mark.parametrize("annotation, admitted", [
    ("Optional[Dict[str, Any]]", True), ("Dict[str, Any] | None", True), ("None | int", True),
    ("Union[int, None]", True), ("Union[int, Optional[str]]", True), ("Any", True), ("object", True),
    ("None", True), ("Dict[str, Any]", False), ("Union[int, str]", False), ("List[Optional[int]]", False),
    ("int | str", False),
])
def test_a_none_default_is_admitted_only_by_an_annotation_that_holds_none(annotation, admitted):
    assert stubgen.admits_none(annotation) is admitted


def test_entries_of_a_module_the_package_lacks_are_refused_before_anything_is_written(monkeypatch, tmp_path):
    monkeypatch.setenv("NB_STUBGEN", "1")  # what the generator sets, put back afterwards
    monkeypatch.setitem(stubgen.SIGNATURES, "velmora.quote.nofeed", {"NoFeed.start": "(self) -> None"})
    monkeypatch.setattr(sys, "argv", ["stubgen.py", str(tmp_path)])
    with pytest.raises(SystemExit) as refused:
        stubgen.main()
    assert refused.value.code == "stub_types describes modules the package lacks: ['velmora.quote.nofeed']"
    assert list(tmp_path.iterdir()) == []
