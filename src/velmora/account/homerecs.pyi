"""內期帳務物件"""

from dataclasses import Field
from typing import Any, ClassVar, Dict, List, Optional, Union

from velmora.core.common import Common as Common


function: str = 'X'

class DMargin:
    """內期保證金物件"""

    total_count: int

    current_count: int

    network_id: str

    company: str

    actno: str

    account_date: str

    currency: str

    exrate: float

    lctdab: float

    ltdab: float

    dwamt: float

    osprtlos: float

    prtlos: float

    optosprtlos: float

    optprtlos: float

    tpremium: float

    orignfee: float

    ctaxamt: float

    ordpremium: float

    ctdab: float

    ordiamt: float

    iamt: float

    mamt: float

    ordcexcess: float

    bpremium: float

    spremium: float

    optequity: float

    inirate: float

    matrate: float

    liquidation_ratio: float

    twdoptequity: float

    twdinirate: float

    twdordexcess: float

    securities_payment_amount: float

    tmp1prices: float

    optrate: float

    update_date: str

    update_time: str

    securities_valuation: float

    excerciseprice: float

    transaction_total_quota: float

    excess_margin: float

    data_source_type: str

    night_session_closing_ctdab: float

    night_session_optrate: float

    night_session_optequity: float

    night_session_iamt: float

    night_session_mamt: float

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, row: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DPosition:
    """內期即時部位物件"""

    total_count: int

    current_count: int

    network_id: str

    company: str

    actno: str

    currency: str

    product: str

    month: str

    call_put: str

    strike_price: float

    ot_qty_b: int

    ot_qty_s: int

    noworder_qty_b: int

    noworder_qty_s: int

    nowmatch_qty_b: int

    nowmatch_qty_s: int

    today_close_position: int

    current_buy_open_position: int

    current_sell_open_position: int

    combined_buy_balance: int

    combined_sell_balance: int

    open_buy_position_average_cost: float

    open_sell_position_average_cost: float

    buyer_IAMT: float

    seller_IAMT: float

    buyer_MAMT: float

    seller_MAMT: float

    product_base_number: float

    reference_realPrice: float

    close_position_pnl: float

    product_name: str

    buy_spread_points: float

    sell_spread_points: float

    floating_pnl: float

    data_source_type: str

    productkind: str

    productid: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, row: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DUnliquidation:
    """內期未平倉彙總物件"""

    total_count: int

    current_count: int

    network_id: str

    company: str

    actno: str

    productid: str

    bs: str

    totalotqty: int

    avgmatchprice: float

    realprice: float

    reftotalpl: float

    ctaxamt: float

    commission_fee: float

    net_profit_loss: float

    leg1_product_category: str

    leg1_product_date: str

    leg1_strike_price: float

    leg1_call_put: str

    leg1_buy_sell: str

    leg1_average_price: float

    leg2_product_category: str

    leg2_product_date: str

    leg2_strike_price: float

    leg2_call_put: str

    leg2_buy_sell: str

    leg2_average_price: float

    product_name: str

    leg1_productid: str

    leg2_productid: str

    multiname: str

    data_source_type: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, row: Any) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DMarginResponse:
    """內期保證金查詢回覆物件"""

    ok: bool

    error: str

    data: Union[DMargin, None]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[DMargin]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DPositionResponse:
    """內期即時部位查詢回覆物件"""

    ok: bool

    error: str

    data: Union[list[DPosition], None]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[List[DPosition]]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DUnliquidationResponse:
    """內期未平倉彙總查詢回覆物件"""

    ok: bool

    error: str

    data: Union[list[DUnliquidation], None]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[List[DUnliquidation]]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class Response:
    """申請結果回覆物件"""

    data: object = None

    ok: bool

    error: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: object = None) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
