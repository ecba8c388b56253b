from dataclasses import Field
from decimal import Decimal
from typing import Any, ClassVar, Dict, List, Optional, Union


class FOrderObject:
    """外期委託物件"""

    actno: str = ''

    subactno: str = ''

    exchange: str = ''

    symbol: str = ''

    maturitymonthyear: str = ''

    putorcall: str = ''

    strikeprice: str = ''

    symbol2: str = ''

    maturitymonthyear2: str = ''

    putorcall2: str = ''

    strikeprice2: str = ''

    side1: str = ''

    side2: str = ''

    bs: str = ''

    ordertype: str = ''

    price: Union[float, Decimal, str] = 0

    stopprice: Union[float, Decimal, str] = 0

    orderqty: int = 0

    ordercondition: str = ''

    opencloseflag: str = ''

    homedesk: str = ''

    note: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, actno: str = '', subactno: str = '', exchange: str = '', symbol: str = '', maturitymonthyear: str = '', putorcall: str = '', strikeprice: str = '', symbol2: str = '', maturitymonthyear2: str = '', putorcall2: str = '', strikeprice2: str = '', side1: str = '', side2: str = '', bs: str = '', ordertype: str = '', price: Union[float, Decimal, str] = 0, stopprice: Union[float, Decimal, str] = 0, orderqty: int = 0, ordercondition: str = '', opencloseflag: str = '', homedesk: str = '', note: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FReplaceObject:
    """外期改單物件"""

    replacetype: str = ''

    actno: str = ''

    orderno: str = ''

    ordercondition: str = ''

    ordertype: str = ''

    price: Union[float, Decimal, str] = 0

    stopprice: Union[float, Decimal, str] = 0

    orderqty: int = 0

    note: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, replacetype: str = '', actno: str = '', orderno: str = '', ordercondition: str = '', ordertype: str = '', price: Union[float, Decimal, str] = 0, stopprice: Union[float, Decimal, str] = 0, orderqty: int = 0, note: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FOrderResponse:
    """外期委託回覆物件"""

    issend: bool = False

    errorcode: str = ''

    errormsg: str = ''

    note: str = ''

    seq: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, issend: bool = False, errorcode: str = '', errormsg: str = '', note: str = '', seq: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FQueryReplyResponse:
    """外期委託回報查詢回覆物件"""

    ok: bool = False

    error: str = ''

    data: Optional[List[FOrderReply]] = None

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool = False, error: str = '', data: Optional[List[FOrderReply]] = None) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FQueryMatchResponse:
    """外期成交回報查詢回覆物件"""

    ok: bool = False

    error: str = ''

    data: Optional[List[FMatchReply]] = None

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool = False, error: str = '', data: Optional[List[FMatchReply]] = None) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FOrderReply:
    """外期委託回報"""

    brokerid: str = ''

    investoracno: str = ''

    networkid: str = ''

    ordertime: str = ''

    orderno: str = ''

    subact: str = ''

    productkind: str = ''

    exchange: str = ''

    symbol: str = ''

    maturitymonthyear: str = ''

    putorcall: str = ''

    strikeprice: str = ''

    symbol2: str = ''

    maturitymonthyear2: str = ''

    putorcall2: str = ''

    strikeprice2: str = ''

    side1: str = ''

    side2: str = ''

    bs: str = ''

    ordertype: str = ''

    price: float = 0.0

    stopprice: float = 0.0

    orderqty: int = 0

    nomatchqty: int = 0

    matchqty: int = 0

    delqty: int = 0

    pricebase: int = 0

    ordercondition: str = ''

    opencloseflag: str = ''

    ae: str = ''

    odrsrc: str = ''

    odrmedia: str = ''

    order_src: str = ''

    tradedate: str = ''

    note: str = ''

    op: str = ''

    aeflag: str = ''

    loginid: str = ''

    mdate: str = ''

    orderstatus: str = ''

    statuscode: str = ''

    seq: str = ''

    rawstatus: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, brokerid: str = '', investoracno: str = '', networkid: str = '', ordertime: str = '', orderno: str = '', subact: str = '', productkind: str = '', exchange: str = '', symbol: str = '', maturitymonthyear: str = '', putorcall: str = '', strikeprice: str = '', symbol2: str = '', maturitymonthyear2: str = '', putorcall2: str = '', strikeprice2: str = '', side1: str = '', side2: str = '', bs: str = '', ordertype: str = '', price: float = 0.0, stopprice: float = 0.0, orderqty: int = 0, nomatchqty: int = 0, matchqty: int = 0, delqty: int = 0, pricebase: int = 0, ordercondition: str = '', opencloseflag: str = '', ae: str = '', odrsrc: str = '', odrmedia: str = '', order_src: str = '', tradedate: str = '', note: str = '', op: str = '', aeflag: str = '', loginid: str = '', mdate: str = '', orderstatus: str = '', statuscode: str = '', seq: str = '', rawstatus: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FMatchReply:
    """外期成交回報"""

    brokerid: str = ''

    investoracno: str = ''

    networkid: str = ''

    matchtime: str = ''

    orderno: str = ''

    subact: str = ''

    productkind: str = ''

    exchange: str = ''

    symbol: str = ''

    maturitymonthyear: str = ''

    putorcall: str = ''

    strikeprice: str = ''

    symbol2: str = ''

    maturitymonthyear2: str = ''

    putorcall2: str = ''

    strikeprice2: str = ''

    side1: str = ''

    side2: str = ''

    bs: str = ''

    matchprice: float = 0.0

    matchqty: int = 0

    matchseq: str = ''

    pricebase: int = 0

    note: str = ''

    mdate: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, brokerid: str = '', investoracno: str = '', networkid: str = '', matchtime: str = '', orderno: str = '', subact: str = '', productkind: str = '', exchange: str = '', symbol: str = '', maturitymonthyear: str = '', putorcall: str = '', strikeprice: str = '', symbol2: str = '', maturitymonthyear2: str = '', putorcall2: str = '', strikeprice2: str = '', side1: str = '', side2: str = '', bs: str = '', matchprice: float = 0.0, matchqty: int = 0, matchseq: str = '', pricebase: int = 0, note: str = '', mdate: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
