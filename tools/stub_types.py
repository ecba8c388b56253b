"""What a type checker needs to know where the run-time presentation of an
operation or attribute does not say it.

At run time the package's operations present the signatures and annotations
its users' tools expect of them (many carry no annotation; callback attributes
are annotated as the handlers a class declares, `Callable[[Any, X], None]`).
The stubs instead declare what each operation takes and gives and how each
callback is called. `tools/stubgen.py` writes these entries into the stubs;
`tests/test_operation_surface.py` checks that a stub differs from the run-time
presentation by these entries alone.

SIGNATURES: module -> qualified name -> the signature as a checker reads it.
Parameter names, kinds and order are the operation's own; defaults are taken
from the operation, so an entry gives only names and annotations. An entry
only adds: where the operation presents an annotation, the entry gives none
or the same.
ATTRIBUTES: module -> class -> attribute -> annotation; a record class's
`__init__` takes the field as the table annotates it.

Where neither the operation nor the table annotates, the stub says what a
checker assumes of an unannotated name (`Any`; an `__init__` returns None),
and a presented text is read as `checker_text` gives it: a bare generic
(`dict`) with its parameters (`dict[Any, Any]`), the builtin `any` as `Any`.
The comparison methods and the unhashability a record class has are
declared as `object` declares them (OBJECT_METHODS).
"""
import re

UNANNOTATED = "Any"  # a parameter or result that nothing annotates
INIT_RETURNS = "None"

_BARE_GENERICS = {"dict": "dict[Any, Any]", "list": "list[Any]", "set": "set[Any]", "frozenset": "frozenset[Any]",
                  "tuple": "tuple[Any, ...]", "type": "type[Any]"}
_BARE_GENERIC = re.compile(r"(?<![\w.])(" + "|".join(_BARE_GENERICS) + r")\b(?!\s*\[)")
# The builtin function some record fields are annotated with at run time: a
# checker reads it as `typing.Any`, which is what it means.
_BUILTIN_ANY = re.compile(r"(?<![\w.])any\b")


def checker_text(annotation: str) -> str:
    """A presented annotation text as a checker must read it under `--strict`."""
    return _BARE_GENERIC.sub(lambda m: _BARE_GENERICS[m.group(1)], _BUILTIN_ANY.sub("Any", annotation))


# Methods every record class declares as `object` does: a stub that gave them
# fewer annotations, or others, would not type-check as an override.
OBJECT_METHODS = {
    "__repr__": "(self) -> str",
    "__eq__": "(self, other: object, /) -> bool",
    "__setattr__": "(self, name: str, value: Any, /) -> None",
    "__delattr__": "(self, name: str, /) -> None",
}
# An unhashable class (a dataclass that compares by value) sets `__hash__` to
# None, which `object` declares as a method: the declaration typeshed uses.
UNHASHABLE = "__hash__: ClassVar[None]  # type: ignore[assignment]"

# Classes the annotations below name in modules that do not hold them: where
# the stub imports them from.
ELSEWHERE = {"Server": "velmora.core.framespec", "Decimal": "decimal"}


def _lifecycle(cls: str, current_server: str, server_switch: str) -> dict[str, str]:
    """The operations every service client shares."""
    return {
        f"{cls}.__init__": "(self) -> None",
        f"{cls}.start": "(self) -> None",
        f"{cls}.close": "(self) -> None",
        f"{cls}.get_current_server": f"(self) -> Union[{current_server}, Tuple[bool, str]]",
        f"{cls}.get_server_list": "(self) -> Union[Dict[str, Server], Tuple[bool, str]]",
        f"{cls}.set_sever_by_name": f"(self, servername: str) -> {server_switch}",
    }


STREAM_SERVER = "Tuple[str, int]"  # host and port of the quote or order server
SWITCHED = "Optional[bool]"  # None when the client is not started
BOOK_SWITCHED = "Union[HttpResponse, bool, None]"  # the new server's connection test


def _queries(cls: str, parameters: str, responses: dict[str, str]) -> dict[str, str]:
    return {f"{cls}.{name}": f"(self, {parameters}) -> {response}" for name, response in responses.items()}


def _subscriptions(cls: str, parameters: str, names: list[str]) -> dict[str, str]:
    return {f"{cls}.{name}": f"(self, {parameters}) -> Tuple[bool, str]" for name in names}


def _callbacks(**records: str) -> dict[str, str]:
    """Push and reply callbacks: each is called with the one record."""
    return {name: f"Optional[Callable[[{record}], None]]" for name, record in records.items()}


def _link_callbacks(disconnected: str) -> dict[str, str]:
    """The connection callbacks, called without arguments, and on_error, called with the text."""
    return {"on_error": "Optional[Callable[[str], None]]", "on_connected": "Optional[Callable[[], None]]",
            disconnected: "Optional[Callable[[], None]]"}


def _optional_data(*records: str) -> dict[str, dict[str, str]]:
    """Query responses: `data` is None whenever `ok` is false."""
    return {f"{record}Response": {"data": f"Optional[{record}]"} for record in records}


BAR_RESPONSE = {"BarDataResponse": {"data": "Optional[List[BarData]]"}}
# The prices an order takes: a number, a Decimal, or the text of a decimal number, sent as it stands.
PRICE = "Union[float, Decimal, str]"
ORDER_PRICE = {"price": PRICE}
ORDER_PRICES = {"price": PRICE, "stopprice": PRICE}
QUERY_TIMEOUT = {"timeoutinterval": "float"}  # seconds a snapshot query waits for its reply


def _desk(cls: str, order: str, replace: str, response: str, replies: str, matches: str) -> dict[str, str]:
    history = "(self, actno: str, num_of_query: int, network_id_start: str, network_id_end: str, {begin}: str, " \
              "{end}: str) -> {response}"
    return {
        **_lifecycle(cls, STREAM_SERVER, SWITCHED),
        f"{cls}.order": f"(self, obj: {order}) -> {response}",
        f"{cls}.replace_order": f"(self, obj: {replace}) -> {response}",
        f"{cls}.query_reply": history.format(begin="begin_order_time", end="end_order_time", response=replies),
        f"{cls}.query_match": history.format(begin="begin_match_time", end="end_match_time", response=matches),
    }


HOME_CONTRACT = "productid: str"
FAR_CONTRACT = "exchange: str, symbol: str, ym: str, strike: str, cp: str"  # the queries' order
FAR_SUBSCRIPTION = "exchange: str, symbol: str, ym: str, cp: str, strike: str"  # subscribe's order
STOCK_ITEM = "item: str"

SIGNATURES: dict[str, dict[str, str]] = {
    "velmora.velmora": {
        "Velmora.__init__": "(self) -> None",
        "Velmora.login": "(self, url: str, userid: str, password: str, ca_path: str, ca_password: str)"
                         " -> LoginResponse",
        "Velmora.logout": "(self) -> None",
        **{f"Velmora.{client}_on_error": "(self, error: str) -> None"
           for client in ("homefeed", "farfeed", "stockfeed", "homedesk", "fardesk", "homebook", "farbook")},
        "Velmora.get_accounts": "(self) -> Optional[List[str]]",  # None before login
        "Velmora.get_domestic_products": "(self) -> Optional[Dict[str, HomeProduct]]",
        "Velmora.get_foreign_products": "(self) -> Optional[Dict[str, FarProduct]]",
        "Velmora.get_exchanges": "(self) -> Optional[Dict[str, EXCHANGE]]",
        "Velmora.get_domestic_contracts": "(self, symbol: str, type: str) -> HomeContractResponse",
        "Velmora.get_foreign_contracts": "(self, exchange: str, symbol: str, type: str) -> FarContractResponse",
        "parse_version": "(version_str: str) -> int",
        "account.__init__": "(self, data) -> None",
        "UserSettings.__init__": "(self, data) -> None",
    },
    "velmora.quote.homefeed": {
        **_lifecycle("HomeFeed", STREAM_SERVER, "Tuple[bool, str]"),
        **{f"HomeFeed.get_subscribe_{kind}": "(self) -> List[str]"
           for kind in ("trade_bid_offer", "highlow", "index_data", "open")},
        **_subscriptions("HomeFeed", HOME_CONTRACT, [
            f"{verb}_{kind}" for verb in ("subscribe", "unsubscribe")
            for kind in ("trade_bid_offer", "high_low", "open", "settle")]),
        **_subscriptions("HomeFeed", "kind: str, index: str", ["subscribe_index_data", "unsubscribe_index_data"]),
        **_queries("HomeFeed", HOME_CONTRACT, {
            "query_tick_data_trade": "DTickDataTradeResponse",
            "query_tick_data_high_low": "DTickDataHighLowResponse",
            "query_tick_data_before_trade": "DTickDataBeforeTradeResponse",
            "query_tick_data_open": "DTickDataOpenResponse",
            "query_index_data": "DIndexDataResponse",
            "query_tick_data_bid_offer": "DTickDataBidOfferResponse",
            "query_tick_data_before_bid_offer": "DTickDataBeforeBidOfferResponse",
            "query_tick_data_settle": "DTickDataSettleResponse"}),
        "HomeFeed.get_history_bardata": "(self, interval: str, startdate: datetime, enddate: datetime, "
                                        "productkind: str, productid: str, count: int) -> BarDataResponse",
    },
    "velmora.quote.farfeed": {
        **_lifecycle("FarFeed", STREAM_SERVER, SWITCHED),
        "FarFeed.get_subscribe": "(self) -> Optional[List[FContract]]",
        **_subscriptions("FarFeed", FAR_SUBSCRIPTION, ["subscribe", "unsubscribe"]),
        **_queries("FarFeed", FAR_CONTRACT, {
            "query_tick_data_trade": "FTickDataTradeResponse",
            "query_tick_data_bid": "FTickDataBidResponse",
            "query_tick_data_offer": "FTickDataOfferResponse",
            "query_tick_data_implied": "FTickDataImpliedResponse",
            "query_tick_data_open_close": "FTickDataOpencloseResponse",
            "query_tick_data_high_low": "FTickDataHighLowResponse",
            "query_tick_data_settle": "FTickDataSettleResponse"}),
        "FarFeed.get_history_bardata": "(self, interval: str, startdate: datetime, enddate: datetime, "
                                       "productkind: str, exchange: str, symbol: str, ym: str, cp: str, "
                                       "strike: str, count: int) -> BarDataResponse",
    },
    "velmora.quote.stockfeed": {
        **_lifecycle("StockFeed", STREAM_SERVER, SWITCHED),
        "StockFeed.get_subscribe": "(self) -> Optional[List[str]]",
        **_subscriptions("StockFeed", STOCK_ITEM, [
            f"{verb}_{kind}" for verb in ("sub", "unsub") for kind in ("stock", "otc", "index", "otc_index")]),
        **_queries("StockFeed", STOCK_ITEM, {
            "query_base_data": "BaseDataResponse",
            "query_tick_data": "TickDataResponse",
            "query_tick_open_close": "TickDataOpenCloseResponse",
            "query_otc_base_data": "OTCBaseDataResponse",
            "query_otc_tick_data": "TickDataResponse",
            "query_otc_tick_open_close": "TickDataOpenCloseResponse",
            "query_index_data": "IndexDataResponse",
            "query_otc_index_data": "IndexDataResponse"}),
    },
    "velmora.trade.homedesk": _desk("HomeDesk", "DOrderObject", "DReplaceObject", "DOrderResponse",
                                    "DQueryReplyResponse", "DQueryMatchResponse"),
    "velmora.trade.fardesk": _desk("FarDesk", "FOrderObject", "FReplaceObject", "FOrderResponse",
                                   "FQueryReplyResponse", "FQueryMatchResponse"),
    "velmora.account.homebook": {
        **_lifecycle("HomeBook", "str", BOOK_SWITCHED),
        "HomeBook.get_margin": "(self, actno: str, currency: str) -> DMarginResponse",
        "HomeBook.get_position": "(self, actno: str, groupid: str, trader: str) -> DPositionResponse",
        "HomeBook.get_unliquidation": "(self, actno: str, currency: str, action: str, sort: str)"
                                      " -> DUnliquidationResponse",
        "HomeBook.get_combine": "(self, type: str, actno: str, comno1: str, comym1: str, "
                                "strikeprice1: Union[str, float], callput1: str, bs1: str, qty1: Union[str, int], "
                                "comno2: str, comym2: str, strikeprice2: Union[str, float], callput2: str, bs2: str, "
                                "qty2: Union[str, int]) -> Response",
        "HomeBook.get_net": "(self, actno: str) -> Response",
    },
    "velmora.account.farbook": {
        **_lifecycle("FarBook", "str", BOOK_SWITCHED),
        "FarBook.get_margin": "(self, actno: str) -> FMarginResponse",
        "FarBook.get_position": "(self, actno: str, groupid: str, trader: str) -> FPositionResponse",
        "FarBook.get_unliquidation": "(self, actno: str) -> FUnliquidationResponse",
    },
    "velmora.core.common": {
        "Common.get_productkind": "(productid: str) -> str",
        "Common.parse_float": "(text: str) -> float",
        "Common.parse_number": "(text: str) -> int",
        "Common.check_symbol": "(exchange: str, symbol: str) -> Optional[bool]",
        "Common.bit_array_to_shift_left": "(header_length: int, frame: bytes) -> bytes",
        "Common.bit_array_to_shift_right": "(header_length: int, frame: bytes) -> bytes",
    },
    "velmora.core.limiter": {
        "Limiter.__init__": "(self, countm_max: int, minute_MAX: int) -> None",
        "Limiter.check_count_by_minute": "(self) -> bool",
        "Limiter.onTracem": "(self, message: str) -> None",
    },
    "velmora.core.weblink": {
        "WebLink.__init__": "(self, url: str, path: str, systemcode: str, timeout: float) -> None",
        "WebLink.change_url": "(self, url: str) -> None",
        "WebLink.connect_test": "(self) -> HttpResponse",
        "WebLink.query": "(self, fucntion: str, request: Dict[str, Any]) -> HttpResponse",
        "WebLink.post": "(self, route: str, data: Any) -> HttpResponse",  # any value JSON can carry
        "WebLink.get": "(self, route: str, params: Optional[Dict[str, Any]], token: str) -> HttpResponse",
        "map_return_code_to_contents": "(return_code: str) -> str",
    },
    "velmora.core.sign": {
        "Sign.get_sign_error_msg": "(self, code: int) -> str",
        "Sign.sign": "(self, id: str, ori_data: str, cert: str, pincode: str)",
    },
    "velmora.core.logger": {
        "BackgroundLogger.__init__": "(self, folder: str, log_file_name: str) -> None",
        "BackgroundLogger.log": "(self, message: str) -> None",
        "BackgroundLogger.close": "(self) -> None",
    },
}

ATTRIBUTES: dict[str, dict[str, dict[str, str]]] = {
    "velmora.velmora": {"Velmora": {
        "homefeed": "HomeFeed", "farfeed": "FarFeed", "stockfeed": "StockFeed", "homedesk": "HomeDesk",
        "fardesk": "FarDesk", "homebook": "HomeBook", "farbook": "FarBook"}},
    "velmora.quote.homefeed": {"HomeFeed": {
        **_link_callbacks("on_disonnected"), **QUERY_TIMEOUT,
        **_callbacks(on_tick_data_trade="DTickDataTrade", on_tick_data_high_low="DTickDataHighLow",
                     on_index_data="DIndexData", on_tick_data_bid_offer="DTickDataBidOffer",
                     on_tick_data_before_trade="DTickDataBeforeTrade",
                     on_tick_data_before_bid_offer="DTickDataBeforeBidOffer", on_tick_data_open="DTickDataOpen",
                     on_tick_data_settle="DTickDataSettle")}},
    "velmora.quote.farfeed": {"FarFeed": {
        **_link_callbacks("on_disonnected"), **QUERY_TIMEOUT,
        **_callbacks(on_tick_data_trade="FTickDataTrade", on_tick_data_bid="FTickDataBid",
                     on_tick_data_offer="FTickDataOffer", on_tick_data_implied="FTickDataImplied",
                     on_tick_data_high_low="FTickDataHighLow", on_tick_data_open_close="FTickDataOpenclose",
                     on_tick_data_settle="FTickDataSettle")}},
    "velmora.quote.stockfeed": {"StockFeed": QUERY_TIMEOUT},
    "velmora.quote.homerecs": {
        **_optional_data("DTickDataTrade", "DTickDataBidOffer", "DTickDataBeforeTrade", "DTickDataBeforeBidOffer",
                         "DTickDataHighLow", "DTickDataOpen", "DTickDataSettle", "DIndexData"),
        **BAR_RESPONSE},
    "velmora.quote.farrecs": {
        **_optional_data("FTickDataTrade", "FTickDataBid", "FTickDataOffer", "FTickDataImplied", "FTickDataHighLow",
                         "FTickDataOpenclose", "FTickDataSettle"),
        **BAR_RESPONSE},
    "velmora.quote.stockrecs": _optional_data("BaseData", "OTCBaseData", "TickData", "TickDataOpenClose",
                                              "IndexData"),
    "velmora.trade.homerecs": {"DOrderObject": ORDER_PRICE, "DReplaceObject": ORDER_PRICE},
    "velmora.trade.farrecs": {"FOrderObject": ORDER_PRICES, "FReplaceObject": ORDER_PRICES},
    "velmora.trade.homedesk": {"HomeDesk": {
        **_link_callbacks("on_disonnected"), **_callbacks(on_reply="DOrderReply", on_match="DMatchReply")}},
    "velmora.trade.fardesk": {"FarDesk": {
        **_link_callbacks("on_disonnected"), **_callbacks(on_reply="FOrderReply", on_match="FMatchReply")}},
    "velmora.account.homebook": {"HomeBook": _link_callbacks("on_disconnected")},
    "velmora.account.farbook": {"FarBook": _link_callbacks("on_disconnected")},
}
