from dataclasses import Field
from typing import Any, ClassVar, Dict

from velmora.core.common import Common as Common


function: str = 'X'

class Raw:
    """Frame sizes, the order-service and futures-quote heads, the end byte."""

    HEADER_LENGTH: int = 50

    END_LENGTH: int = 1

    HEAD_CONNECTING: bytes = ...

    HEAD_CONNECTED: bytes = ...

    HEAD_ALIVE: bytes = ...

    HEAD_MSG: bytes = ...

    HEAD_VIPMSG: bytes = ...

    END: bytes = ...

    @staticmethod
    def get_body_len(buffer: Any) -> Any: ...

class ServiceSpec:
    """Order-service frames."""

    HOMEDESK_ORDER: str = '200'

    HOMEDESK_RERLY: str = '300'

    HOMEDESK_MATCH: str = '301'

    FARDESK_ORDER: str = '210'

    FARDESK_RERLY: str = '310'

    FARDESK_MATCH: str = '311'

    HEADER_FORMAT: str = 'c9s10s3s3s7sc14sh'

    SYSTEMCODE: str = 'API'

    class Header:
        """
        Header(head: 'any', messagetime: 'any', seq: 'any', function: 'any', systemcode: 'any', returnCode: 'any', encode: 'any', data: 'any', length: 'any')
        """

        head: Any

        messagetime: Any

        seq: Any

        function: Any

        systemcode: Any

        returnCode: Any

        encode: Any

        data: Any

        length: Any

        __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

        def __init__(self, head: Any, messagetime: Any, seq: Any, function: Any, systemcode: Any, returnCode: Any, encode: Any, data: Any, length: Any) -> None: ...

        def __repr__(self) -> str: ...

        def __eq__(self, other: object, /) -> bool: ...

        __hash__: ClassVar[None]  # type: ignore[assignment]

    @staticmethod
    def connecting(userid: Any) -> Any: ...

    @staticmethod
    def alive() -> Any: ...

    @staticmethod
    def msg(function: Any, seq: Any, body: Any) -> Any: ...

class QuoteSpec:
    """Futures-quote frames (domestic and foreign)."""

    HEADER_FORMAT: str = 'c9s9s9s20s2s'

    DATA_FORMAT: str = '2s1s20s'

    REG_ITEM: bytes = ...

    UNREG_ITEM: bytes = ...

    HEAD_REAL: bytes = ...

    HEAD_QUERY: bytes = ...

    FREG_ITEM: bytes = ...

    FUNREG_ITEM: bytes = ...

    FHEAD_REAL: bytes = ...

    FHEAD_QUERY: bytes = ...

    SPLIT_CODE: str = '\x01'

    class Header:
        """
        Header(head: 'any', messagetime: 'any', oldseq: 'any', newseq: 'any', userid: 'any', length: 'any')
        """

        head: Any

        messagetime: Any

        oldseq: Any

        newseq: Any

        userid: Any

        length: Any

        __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

        def __init__(self, head: Any, messagetime: Any, oldseq: Any, newseq: Any, userid: Any, length: Any) -> None: ...

        def __repr__(self) -> str: ...

        def __eq__(self, other: object, /) -> bool: ...

        __hash__: ClassVar[None]  # type: ignore[assignment]

    class Data:
        type: Any

        productkind: Any

        productid: Any

    @staticmethod
    def connecting(userid: Any) -> Any: ...

    @staticmethod
    def alive(userid: Any) -> Any: ...

    @staticmethod
    def msg(systemcode: Any, function: Any, body: Any) -> Any: ...

    @staticmethod
    def data(userid: Any, format: Any, type: Any, productkind: Any, productid: Any) -> Any: ...

    @staticmethod
    def xdata(userid: Any, format: Any, type: Any, productkind: Any, productid: Any) -> Any: ...

    @staticmethod
    def farrecs(userid: Any, format: Any, function: Any, exchage: Any, symbol: Any, Ym: Any, cp: Any, strike: Any) -> Any: ...

class StockFeedSpec:
    """Stock-quote frames."""

    HEADER_FORMAT: str = 'c9s9s9s18s1s1s2s'

    DATA_FORMAT: str = '2s1s20s'

    HEAD_CONNECTING: bytes = ...

    HEAD_CONNECTED: bytes = ...

    HEAD_ALIVE: bytes = ...

    REG_ITEM: bytes = ...

    UNREG_ITEM: bytes = ...

    HEAD_QUERY: bytes = ...

    HEAD_REPLY: bytes = ...

    HEAD_REAL: bytes = ...

    SPLIT_CODE: str = '\x01'

    END: bytes = ...

    class TransCode:
        """Stock request codes, one byte each."""

        Data01: bytes = ...

        Data03: bytes = ...

        Data06: bytes = ...

        Data10: bytes = ...

        Data12: bytes = ...

        OTC_Data01: bytes = ...

        OTC_Data03: bytes = ...

        OTC_Data06: bytes = ...

        OTC_Data11: bytes = ...

        OTC_Data12: bytes = ...

    class Header:
        """
        Header(head: 'any', messagetime: 'any', oldseq: 'any', newseq: 'any', userid: 'any', transcode: 'any', ordersrc: 'any', length: 'any')
        """

        head: Any

        messagetime: Any

        oldseq: Any

        newseq: Any

        userid: Any

        transcode: Any

        ordersrc: Any

        length: Any

        __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

        def __init__(self, head: Any, messagetime: Any, oldseq: Any, newseq: Any, userid: Any, transcode: Any, ordersrc: Any, length: Any) -> None: ...

        def __repr__(self) -> str: ...

        def __eq__(self, other: object, /) -> bool: ...

        __hash__: ClassVar[None]  # type: ignore[assignment]

    class Data:
        type: Any

        productkind: Any

        productid: Any

    @staticmethod
    def connecting(userid: Any) -> Any: ...

    @staticmethod
    def alive(userid: Any) -> Any: ...

    @staticmethod
    def data(userid: Any, format: Any, transcode: Any, product_id: Any) -> Any: ...

class Server:
    """One server of a server list: its name, address and port."""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict[Any, Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
