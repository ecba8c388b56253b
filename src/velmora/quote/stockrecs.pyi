"""現貨行情物件"""

from dataclasses import Field
from typing import Any, ClassVar, Dict, Optional

from velmora.core.common import Common as Common


function: str = 'X'

class BaseData:
    """個股基本資料回覆"""

    stock_code: str

    product_name: str

    industry: str

    security_type: str

    stock_abnormal_code: str

    reference_price: float

    upper_limit_price: float

    lower_limit_price: float

    non_10_denomination: bool

    abnormal_recommendation_note: str

    special_abnormal_security_note: str

    day_trading_note: str

    exempt_short_selling_note: str

    exempt_borrowing_short_selling_note: str

    matching_cycle_seconds: int

    foreign_stock_identifier: str

    trading_unit: int

    trading_currency_code: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class OTCBaseData:
    """上櫃股票個股基本資料"""

    stock_code: str

    product_name: str

    industry: str

    security_type: str

    stock_abnormal_code: str

    stock_type: str

    reference_price: float

    upper_limit_price: float

    lower_limit_price: float

    non_10_denomination: bool

    abnormal_recommendation_note: str

    special_abnormal_security_note: str

    day_trading_note: str

    exempt_short_selling_note: str

    exempt_borrowing_short_selling_note: str

    matching_cycle_seconds: int

    trading_unit: int

    trading_currency_code: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class TickData:
    """個股競價交易即時行情資訊"""

    stock_code: str

    match_time: str

    limit_up_down_note: str

    status_note: str

    cumulative_volume: int

    trade_price: float

    trade_volume: int

    best_bid_price_1: float

    best_bid_volume_1: int

    best_bid_price_2: float

    best_bid_volume_2: int

    best_bid_price_3: float

    best_bid_volume_3: int

    best_bid_price_4: float

    best_bid_volume_4: int

    best_bid_price_5: float

    best_bid_volume_5: int

    best_ask_price_1: float

    best_ask_volume_1: int

    best_ask_price_2: float

    best_ask_volume_2: int

    best_ask_price_3: float

    best_ask_volume_3: int

    best_ask_price_4: float

    best_ask_volume_4: int

    best_ask_price_5: float

    best_ask_volume_5: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class TickDataOpenClose:
    """個股競價交易開(收)盤價資料"""

    stock_code: str

    open_price: float

    high_price: float

    low_price: float

    last_trade_price: float

    cumulative_volume: int

    time: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class IndexData:
    """指數資料"""

    index_code: str

    index_time: str

    latest_index: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: list[Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class BaseDataResponse:
    """查詢個股基本資料回覆物件"""

    ok: bool

    error: str

    data: Optional[BaseData]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[BaseData]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class TickDataResponse:
    """查詢個股競價交易即時行情資訊回覆物件"""

    ok: bool

    error: str

    data: Optional[TickData]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[TickData]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class TickDataOpenCloseResponse:
    """查詢個股競價交易開(收)盤價資料回覆物件"""

    ok: bool

    error: str

    data: Optional[TickDataOpenClose]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[TickDataOpenClose]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class IndexDataResponse:
    """查詢指數回覆物件"""

    ok: bool

    error: str

    data: Optional[IndexData]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[IndexData]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class OTCBaseDataResponse:
    """查詢上櫃股票個股基本資料回覆物件"""

    ok: bool

    error: str

    data: Optional[OTCBaseData]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[OTCBaseData]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
