from dataclasses import Field
from decimal import Decimal
from typing import Any, ClassVar, Dict, List, Optional, Union


class DOrderObject:
    """內期委託物件"""

    actno: str = ''

    subactno: str = ''

    productid: str = ''

    bs: str = ''

    ordertype: str = ''

    price: Union[float, Decimal, str] = 0

    orderqty: int = 0

    ordercondition: str = ''

    opencloseflag: str = ''

    homedesk: str = ''

    note: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, actno: str = '', subactno: str = '', productid: str = '', bs: str = '', ordertype: str = '', price: Union[float, Decimal, str] = 0, orderqty: int = 0, ordercondition: str = '', opencloseflag: str = '', homedesk: str = '', note: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DReplaceObject:
    """內期改單物件"""

    replacetype: str = ''

    orderno: str = ''

    orderqty: int = 0

    actno: str = ''

    note: str = ''

    ordertype: str = ''

    price: Union[float, Decimal, str] = 0

    ordercondition: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, replacetype: str = '', orderno: str = '', orderqty: int = 0, actno: str = '', note: str = '', ordertype: str = '', price: Union[float, Decimal, str] = 0, ordercondition: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DOrderResponse:
    """內期委託回覆物件"""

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

class DQueryReplyResponse:
    """內期委託回報查詢回覆物件"""

    ok: bool = False

    error: str = ''

    data: Optional[List[DOrderReply]] = None

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool = False, error: str = '', data: Optional[List[DOrderReply]] = None) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DQueryMatchResponse:
    """內期成交回報查詢回覆物件"""

    ok: bool = False

    error: str = ''

    data: Optional[List[DMatchReply]] = None

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool = False, error: str = '', data: Optional[List[DMatchReply]] = None) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DOrderReply:
    """內期委託回報"""

    brokerid: str = ''

    investoracno: str = ''

    networkid: str = ''

    ordertime: str = ''

    orderno: str = ''

    subact: str = ''

    productkind: str = ''

    productid: str = ''

    bs: str = ''

    ordertype: str = ''

    price: float = 0.0

    orderqty: int = 0

    nomatchqty: int = 0

    matchqty: int = 0

    delqty: int = 0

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

    def __init__(self, brokerid: str = '', investoracno: str = '', networkid: str = '', ordertime: str = '', orderno: str = '', subact: str = '', productkind: str = '', productid: str = '', bs: str = '', ordertype: str = '', price: float = 0.0, orderqty: int = 0, nomatchqty: int = 0, matchqty: int = 0, delqty: int = 0, ordercondition: str = '', opencloseflag: str = '', ae: str = '', odrsrc: str = '', odrmedia: str = '', order_src: str = '', tradedate: str = '', note: str = '', op: str = '', aeflag: str = '', loginid: str = '', mdate: str = '', orderstatus: str = '', statuscode: str = '', seq: str = '', rawstatus: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class DMatchReply:
    """內期成交回報"""

    brokerid: str = ''

    investoracno: str = ''

    networkid: str = ''

    matchtime: str = ''

    orderno: str = ''

    subact: str = ''

    productkind: str = ''

    productid: str = ''

    bs: str = ''

    matchprice: float = 0.0

    matchqty: int = 0

    matchseq: str = ''

    matchpricefoot1: float = 0.0

    matchpricefoot2: float = 0.0

    note: str = ''

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, brokerid: str = '', investoracno: str = '', networkid: str = '', matchtime: str = '', orderno: str = '', subact: str = '', productkind: str = '', productid: str = '', bs: str = '', matchprice: float = 0.0, matchqty: int = 0, matchseq: str = '', matchpricefoot1: float = 0.0, matchpricefoot2: float = 0.0, note: str = '') -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
