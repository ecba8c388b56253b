"""外期行情物件"""

from dataclasses import Field
from typing import Any, ClassVar, Dict, List, Optional

from velmora.core.common import Common as Common


function: str = 'X'

class FContract:
    """
    FContract(exchage: 'str', symbol: 'str', ym: 'str', strike: 'str', cp: 'str', display_denominator: 'float', display_multiply: 'float')
    """

    exchage: str

    symbol: str

    ym: str

    strike: str

    cp: str

    display_denominator: float

    display_multiply: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, exchage: str, symbol: str, ym: str, strike: str, cp: str, display_denominator: float, display_multiply: float) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataTrade:
    """即時成交價量"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    total: int

    lastprice: float

    lastvolume: int

    time: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataBid:
    """即時最佳買進報價"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    BidDOM1Price: float

    BidDOM1Volume: int

    BidDOM2Price: float

    BidDOM2Volume: int

    BidDOM3Price: float

    BidDOM3Volume: int

    BidDOM4Price: float

    BidDOM4Volume: int

    BidDOM5Price: float

    BidDOM5Volume: int

    BidDOM6Price: float

    BidDOM6Volume: int

    BidDOM7Price: float

    BidDOM7Volume: int

    BidDOM8Price: float

    BidDOM8Volume: int

    BidDOM9Price: float

    BidDOM9Volume: int

    BidDOM10Price: float

    BidDOM10Volume: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataOffer:
    """即時最佳賣出報價"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    OfferDOM1Price: float

    OfferDOM1Volume: int

    OfferDOM2Price: float

    OfferDOM2Volume: int

    OfferDOM3Price: float

    OfferDOM3Volume: int

    OfferDOM4Price: float

    OfferDOM4Volume: int

    OfferDOM5Price: float

    OfferDOM5Volume: int

    OfferDOM6Price: float

    OfferDOM6Volume: int

    OfferDOM7Price: float

    OfferDOM7Volume: int

    OfferDOM8Price: float

    OfferDOM8Volume: int

    OfferDOM9Price: float

    OfferDOM9Volume: int

    OfferDOM10Price: float

    OfferDOM10Volume: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataImplied:
    """即時隱含買賣價量"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    ImpliedBidPrice: float

    ImpliedBidVolume: int

    ImpliedOfferPrice: float

    ImpliedOfferVolume: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataHighLow:
    """即時最高最低價"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    High: float

    Low: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataOpenclose:
    """即時開收盤價"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    Opening: float

    Closing: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataSettle:
    """即時結算價"""

    exchage: str

    symbol: str

    ym: str

    cp: str

    strike: str

    display_denominator: float

    display_multiply: float

    CurrStl: float

    NewStl: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, contract: FContract, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataTradeResponse:
    """成交價量查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataTrade]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataTrade]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataBidResponse:
    """最佳買價量查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataBid]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataBid]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataOfferResponse:
    """最佳賣價量查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataOffer]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataOffer]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataImpliedResponse:
    """隱含價量查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataImplied]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataImplied]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataHighLowResponse:
    """最高最低價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataHighLow]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataHighLow]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataOpencloseResponse:
    """開收盤價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataOpenclose]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataOpenclose]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FTickDataSettleResponse:
    """結算價查詢回覆物件"""

    ok: bool

    error: str

    data: Optional[FTickDataSettle]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[FTickDataSettle]) -> None: ...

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
