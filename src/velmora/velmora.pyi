"""Futures trading API: login, catalogues and the service clients."""

from dataclasses import Field
from typing import Any, Callable, ClassVar, Dict, List, Optional

from velmora.account.farbook import FarBook as FarBook
from velmora.account.farrecs import (
    FMargin as FMargin,
    FMarginResponse as FMarginResponse,
    FPosition as FPosition,
    FPositionResponse as FPositionResponse,
    FUnliquidation as FUnliquidation,
    FUnliquidationResponse as FUnliquidationResponse
)
from velmora.account.homebook import HomeBook as HomeBook
from velmora.account.homerecs import (
    DMargin as DMargin,
    DMarginResponse as DMarginResponse,
    DPosition as DPosition,
    DPositionResponse as DPositionResponse,
    DUnliquidation as DUnliquidation,
    DUnliquidationResponse as DUnliquidationResponse,
    Response as Response
)
from velmora.certkit.certkit import CertKit as CertKit
from velmora.certkit.flag import Flag as Flag
from velmora.core.common import Common as Common
from velmora.core.error import Error as Error
from velmora.core.framespec import (
    QuoteSpec as QuoteSpec,
    Raw as Raw,
    Server as Server,
    ServiceSpec as ServiceSpec,
    StockFeedSpec as StockFeedSpec
)
from velmora.core.limiter import Limiter as Limiter
from velmora.core.logger import BackgroundLogger as BackgroundLogger
from velmora.core.sign import Sign as Sign
from velmora.core.streamlink import StreamLink as StreamLink
from velmora.core.weblink import (
    HttpResponse as HttpResponse,
    WebLink as WebLink,
    map_return_code_to_contents as map_return_code_to_contents
)
from velmora.product.exchange import (
    EXCHANGE as EXCHANGE,
    EXCHANGES as EXCHANGES
)
from velmora.product.farcontract import FarContract as FarContract
from velmora.product.farproduct import (
    FarProduct as FarProduct,
    FarProducts as FarProducts
)
from velmora.product.homecontract import HomeContract as HomeContract
from velmora.product.homeproduct import (
    HomeProduct as HomeProduct,
    HomeProducts as HomeProducts
)
from velmora.quote.farfeed import FarFeed as FarFeed
from velmora.quote.farrecs import FTickDataTrade as FTickDataTrade
from velmora.quote.homefeed import HomeFeed as HomeFeed
from velmora.quote.homerecs import DTickDataTrade as DTickDataTrade
from velmora.quote.stockfeed import StockFeed as StockFeed
from velmora.trade.fardesk import FarDesk as FarDesk
from velmora.trade.farrecs import (
    FMatchReply as FMatchReply,
    FOrderObject as FOrderObject,
    FOrderReply as FOrderReply,
    FOrderResponse as FOrderResponse,
    FQueryMatchResponse as FQueryMatchResponse,
    FQueryReplyResponse as FQueryReplyResponse,
    FReplaceObject as FReplaceObject
)
from velmora.trade.farwire import FarWire as FarWire
from velmora.trade.homedesk import HomeDesk as HomeDesk
from velmora.trade.homerecs import (
    DMatchReply as DMatchReply,
    DOrderObject as DOrderObject,
    DOrderReply as DOrderReply,
    DOrderResponse as DOrderResponse,
    DQueryMatchResponse as DQueryMatchResponse,
    DQueryReplyResponse as DQueryReplyResponse,
    DReplaceObject as DReplaceObject
)
from velmora.trade.homewire import HomeWire as HomeWire


function: str = 'X'

SystemCodeMapping: list[Any] = ...

class LoginResponse:
    """登入回覆物件"""

    ok: bool

    error: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class HomeContractResponse:
    """
    HomeContractResponse(ok: 'bool', error: 'str', data: 'Optional[List[HomeContract]]')
    """

    ok: bool

    error: str

    data: Optional[List[HomeContract]]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[List[HomeContract]]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class FarContractResponse:
    """
    FarContractResponse(ok: 'bool', error: 'str', data: 'Optional[List[FarContract]]')
    """

    ok: bool

    error: str

    data: Optional[List[FarContract]]

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, ok: bool, error: str, data: Optional[List[FarContract]]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class Velmora:
    login_status_flag: bool

    test_mode: bool

    homedesk: HomeDesk

    on_error: Optional[Callable[[str], None]]

    homefeed: HomeFeed

    farfeed: FarFeed

    stockfeed: StockFeed

    fardesk: FarDesk

    homebook: HomeBook

    farbook: FarBook

    def login(self, url: str, userid: str, password: str, ca_path: str, ca_password: str) -> LoginResponse:
        """
        登入

        ##### 參數
        | 參數 | 型別 | 說明 |
        |---|---|---|
        | url | str | 主機 |
        | userid | str | 登入帳號 |
        | password | str | 登入密碼 |
        | ca_path | str | 憑證路徑 |
        | ca_password | str | 憑證密碼 |

        ##### 回傳值 LoginResponse
        | 型別 | 說明 |
        |---|---|
        | bool | True 成功, False 失敗 |
        | str | 錯誤訊息 |

        ##### 範例
        ```python
        velmora = Velmora()
        response = velmora.login("https://api.example.com", "登入帳號", "登入密碼", "憑證路徑", "憑證密碼")
        # 憑證路徑可以是絕對路徑或相對路徑，必須是.pfx檔案
        # 憑證密碼是憑證的密碼
        # 登入成功後，會返回 LoginResponse(ok=True, error='')，失敗則返回 LoginResponse(ok=False, error='錯誤訊息')
        ```
        """

    def __init__(self) -> None: ...

    def logout(self) -> None:
        """
        登出

        ##### 範例
        ```python
        velmora.logout()
        ```
        """

    def homedesk_on_error(self, error: str) -> None: ...

    def fardesk_on_error(self, error: str) -> None: ...

    def homefeed_on_error(self, error: str) -> None: ...

    def farfeed_on_error(self, error: str) -> None: ...

    def stockfeed_on_error(self, error: str) -> None: ...

    def homebook_on_error(self, error: str) -> None: ...

    def farbook_on_error(self, error: str) -> None: ...

    def get_domestic_products(self) -> Optional[Dict[str, HomeProduct]]:
        """
        取得內期商品檔

        ##### 回傳值
        | 型別 | 說明 |
        |---|---|
        | dict | 內期商品代碼對應 HomeProduct 的字典 |
        | key: str | 商品代碼 |
        | value: HomeProduct | 商品資料 |

        ##### 範例
        ```python
        products = velmora.get_domestic_products()
        # {'TXF': HomeProduct(kind_id='TXF', name='臺指', stock_id='', subtype='I', contract_size=200, strike_price_decimal_locator=0)}
        ```
        """

    def get_foreign_products(self) -> Optional[Dict[str, FarProduct]]:
        """
        取得外期商品檔

        ##### 回傳值
        | 型別 | 說明 |
        |---|---|
        | dict | 外期商品代碼對應 FarProduct 的字典 |
        | key: str | 交易所|商品代碼 |
        | value: FarProduct | 商品資料 |

        ##### 範例
        ```python
        products = velmora.get_foreign_products()
        # {'CBT|10Y': FarProduct(exchange='CBT', symbol='10Y', type='F', name='十年美債', shortname='10Y', country='USA', currency='USD')}
        ```
        """

    def get_exchanges(self) -> Optional[Dict[str, EXCHANGE]]:
        """
        取得外期交易所

        ##### 回傳值
        | 型別 | 說明 |
        |---|---|
        | dict | 外期交易所代碼對應 EXCHANGE 的字典 |
        | key: str | 交易所代碼 |
        | value: EXCHANGE | 交易所資料 |

        ##### 範例
        ```python
        exchanges = velmora.get_exchanges()
        # {'CME': EXCHANGE(exchange='CME', name='芝加哥商品交易所', country='USA', currency='USD', shortname='CME')}
        ```
        """

    def get_domestic_contracts(self, symbol: str, type: str) -> HomeContractResponse:
        """
        取得內期合約檔

        ##### 參數
        | 參數 | 型別 | 說明 |
        |---|---|---|
        | symbol | str | 商品代碼 |
        | type | str | 類別 F:期貨 O:選擇權 |

        ##### 回傳值 HomeContractResponse
        | 欄位 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | True 成功, False 失敗 |
        | error | str | 錯誤訊息 |
        | data | List[HomeContract] | 合約資料 |

        ##### 範例
        ```python
        response = velmora.get_domestic_contracts("TXF", "F")
        ```
        """

    def get_foreign_contracts(self, exchange: str, symbol: str, type: str) -> FarContractResponse:
        """
        取得外期商品檔

        ##### 參數
        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品 |
        | type | str | 類別 F:期貨 O:選擇權 |

        ##### 回傳值 FarContractResponse
        | 欄位 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | True 成功, False 失敗 |
        | error | str | 錯誤訊息 |
        | data | List[FarContract] | 合約資料 |

        ##### 範例
        ```python
        response = velmora.get_foreign_contracts("CME", "NQ", "F")
        ```
        """

    def get_accounts(self) -> Optional[List[str]]:
        """
        取得交易帳號

        ##### 回傳值 List[str]
        | 型別 | 說明 |
        |---|---|
        | List[str] | 交易帳號清單 |

        ##### 範例
        ```python
        accounts = velmora.get_accounts()
        # ['1234567']
        ```
        """

def parse_version(version_str: str) -> int: ...

class account:
    company: str

    actno: str

    signid: str

    alloworder: bool

    groupno: str

    def __init__(self, data: dict[Any, Any]) -> None: ...

class UserSettings:
    def __init__(self, data: dict[Any, Any]) -> None: ...
