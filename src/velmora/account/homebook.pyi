"""
內期帳務
   提供保證金.未平倉.即時部位查詢
"""

from typing import Any, Callable, Dict, Optional, Tuple, Union

from velmora.account.homerecs import (
    DMargin as DMargin,
    DMarginResponse as DMarginResponse,
    DPosition as DPosition,
    DPositionResponse as DPositionResponse,
    DUnliquidation as DUnliquidation,
    DUnliquidationResponse as DUnliquidationResponse,
    Response as Response
)
from velmora.core.common import Common as Common
from velmora.core.error import Error as Error
from velmora.core.framespec import Server
from velmora.core.limiter import Limiter as Limiter
from velmora.core.logger import BackgroundLogger as BackgroundLogger
from velmora.core.weblink import (
    HttpResponse as HttpResponse,
    WebLink as WebLink,
    map_return_code_to_contents as map_return_code_to_contents
)


SystemCodeMapping: list[Any] = ...

function: str = 'X'

class HomeBook:
    """內期帳務客戶端"""

    def __init__(self) -> None: ...

    on_error: Optional[Callable[[str], None]]

    on_connected: Optional[Callable[[], None]]

    on_disconnected: Optional[Callable[[], None]]

    def start(self) -> None: ...

    def get_current_server(self) -> Union[str, Tuple[bool, str]]:
        """
        ## 目前連結主機

        回傳目前使用的帳務主機位址；未啟用時回傳 (False, 訊息)。

        範例: `velmora.homebook.get_current_server()`
        """

    def get_server_list(self) -> Union[Dict[str, Server], Tuple[bool, str]]:
        """
        ## 透過可連結主機

        回傳可連結帳務主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。

        範例: `velmora.homebook.get_server_list()`
        """

    def set_sever_by_name(self, servername: str) -> Union[HttpResponse, bool, None]:
        """
        ## 透過主機名稱切換連結主機

        | 參數 | 說明 |
        |---|---|
        | servername | 主機名稱 |

        回傳切換後連線測試的 HttpResponse；主機名稱不在清單時回傳 False；未啟用時回傳 None。

        範例: `velmora.homebook.set_sever_by_name("book1")`
        """

    def get_margin(self, actno: str, currency: str) -> DMarginResponse:
        """
        ## 查詢保證金

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |
        | currency | 幣別 (如 TWD) |

        回傳 DMarginResponse：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | 保證金物件 (DMargin) |

        範例: `velmora.homebook.get_margin("1234567", "TWD")`
        """

    def get_position(self, actno: str, groupid: str = '', trader: str = '') -> DPositionResponse:
        """
        ## 查詢即時部位

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |
        | groupid | 群組代碼 (僅記錄) |
        | trader | 交易員代碼 (僅記錄) |

        回傳 DPositionResponse：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | 即時部位集合物件 (list of DPosition) |

        範例: `velmora.homebook.get_position("1234567")`
        """

    def get_unliquidation(self, actno: str, currency: str = '', action: str = '3', sort: str = '') -> DUnliquidationResponse:
        """
        ## 查詢未平倉彙總

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |
        | currency | 幣別 |
        | action | 查詢類別 (預設 "3") |
        | sort | 排序 |

        回傳 DUnliquidationResponse：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | 未平倉彙總集合物件 (list of DUnliquidation) |

        範例: `velmora.homebook.get_unliquidation("1234567")`
        """

    def get_combine(self, type: str, actno: str, comno1: str, comym1: str, strikeprice1: Union[str, float], callput1: str, bs1: str, qty1: Union[str, int], comno2: str, comym2: str, strikeprice2: Union[str, float], callput2: str, bs2: str, qty2: Union[str, int]) -> Response:
        """
        ## 申請組拆功能

        | 參數 | 說明 |
        |---|---|
        | type | "1" 拆解組合, "2" 全部拆解, "3" 組合 |
        | actno | 帳號 |
        | comno1 | 第一腳商品代碼 |
        | comym1 | 第一腳商品年月 YYYYMM (週選擇權 YYMMDD) |
        | strikeprice1 | 第一腳履約價 |
        | callput1 | 第一腳 "C" 買權 / "P" 賣權 |
        | bs1 | 第一腳 "B" 買 / "S" 賣 |
        | qty1 | 第一腳口數 |
        | comno2 | 第二腳商品代碼 |
        | comym2 | 第二腳商品年月 |
        | strikeprice2 | 第二腳履約價 |
        | callput2 | 第二腳 "C" / "P" |
        | bs2 | 第二腳 "B" / "S" |
        | qty2 | 第二腳口數 |

        回傳 Response：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |

        範例: `velmora.homebook.get_combine("3", "1234567", "TXO", "202507", "21000", "C", "S", 1, "TXO", "202507", "21000", "P", "S", 1)`
        """

    def get_net(self, actno: str) -> Response:
        """
        ## 申請買賣並存沖銷

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |

        回傳 Response：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |

        範例: `velmora.homebook.get_net("1234567")`
        """

    def close(self) -> None:
        """
        ## 關閉物件

        停用查詢並關閉記錄檔。

        範例: `velmora.homebook.close()`
        """
