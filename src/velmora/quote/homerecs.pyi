"""內期行情物件"""

from dataclasses import Field
from typing import Any, ClassVar, Dict, List, Optional

from velmora.core.common import Common as Common


function: str = 'X'

class DTickDataTrade:
    """成交價揭示"""

    commodityid: str

    infotime: str

    matchprice: float

    matchquantity: int

    matchtotalqty: int

    matchbuycnt: int

    matchsellcnt: int

    matchtime: str

    matchpricedata: list[float]

    matchqtydata: list[int]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataHighLow:
    """最高最低價揭示"""

    commodityid: str

    showtime: str

    dayhighprice: float

    daylowprice: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataBeforeTrade:
    """盤前揭示成交價揭示"""

    commodityid: str

    infotime: str

    matchprice: float

    matchquantity: int

    matchtotalqty: int

    matchbuycnt: int

    matchsellcnt: int

    matchtime: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DIndexData:
    """現貨價"""

    index_kind: str

    index_time: str

    index_value: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataBidOffer:
    """委託簿揭示"""

    commodityid: str

    bp1: float

    bp2: float

    bp3: float

    bp4: float

    bp5: float

    bq1: int

    bq2: int

    bq3: int

    bq4: int

    bq5: int

    sp1: float

    sp2: float

    sp3: float

    sp4: float

    sp5: float

    sq1: int

    sq2: int

    sq3: int

    sq4: int

    sq5: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataBeforeBidOffer:
    """盤前委託簿揭示"""

    commodityid: str

    bp1: float

    bp2: float

    bp3: float

    bp4: float

    bp5: float

    bq1: int

    bq2: int

    bq3: int

    bq4: int

    bq5: int

    sp1: float

    sp2: float

    sp3: float

    sp4: float

    sp5: float

    sq1: int

    sq2: int

    sq3: int

    sq4: int

    sq5: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataOpen:
    """開盤價揭示"""

    commodityid: str

    opentime: str

    openprice: float

    openquantity: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataSettle:
    """收盤行情資料訊息含結算價及未平倉合約數"""

    commodityid: str

    period_high_price: float

    period_low_price: float

    daily_high_price: float

    daily_low_price: float

    open_price: float

    last_bid_price: float

    last_ask_price: float

    close_price: float

    total_bid_orders: int

    total_bid_volume: int

    total_ask_orders: int

    total_ask_volume: int

    total_trades: int

    total_trade_volume: int

    merged_bid_orders: int

    merged_bid_volume: int

    merged_ask_orders: int

    merged_ask_volume: int

    merged_volume: int

    settlement_price: float

    open_interest: int

    block_trade_volume: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataSettleResponse:
    """收盤行情資料訊息含結算價及未平倉合約數回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataSettle]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataSettle]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataTradeResponse:
    """成交價量查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataTrade]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataTrade]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataBeforeTradeResponse:
    """試撮成交價量查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataBeforeTrade]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataBeforeTrade]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataHighLowResponse:
    """最高最低價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataHighLow]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataHighLow]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataOpenResponse:
    """開盤價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataOpen]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataOpen]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DIndexDataResponse:
    """現貨價格查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DIndexData]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DIndexData]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataBidOfferResponse:
    """最佳買賣價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataBidOffer]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataBidOffer]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DTickDataBeforeBidOfferResponse:
    """試撮最佳買賣價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[DTickDataBeforeBidOffer]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DTickDataBeforeBidOffer]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class BarData:
    """K線資料物件"""

    productId: str

    productkind: str

    date: str

    time: str

    open: float

    high: float

    low: float

    close: float

    volume: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class BarDataResponse:
    """K線資料回覆物件"""

    ok: bool

    error: str

    data: Optional[List[BarData]]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[List[BarData]]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
