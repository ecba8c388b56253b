"""The stub generator refuses a checker entry that does not fit the operation it describes: the entry gives
the operation's own parameter names, and adds annotations without contradicting one the operation presents."""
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
