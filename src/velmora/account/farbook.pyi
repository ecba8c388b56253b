"""
外期帳務
   提供保證金.未平倉.即時部位查詢
"""

from typing import Any, Callable, Dict, Optional, Tuple, Union

from velmora.account.farrecs import (
    FMargin as FMargin,
    FMarginResponse as FMarginResponse,
    FPosition as FPosition,
    FPositionResponse as FPositionResponse,
    FUnliquidation as FUnliquidation,
    FUnliquidationResponse as FUnliquidationResponse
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

class FarBook:
    def __init__(self) -> None: ...

    on_error: Optional[Callable[[str], None]]

    on_connected: Optional[Callable[[], None]]

    on_disconnected: Optional[Callable[[], None]]

    def start(self) -> None: ...

    def get_current_server(self) -> Union[str, Tuple[bool, str]]:
        """
        ## 目前連結主機

        回傳目前使用的帳務主機位址；未啟用時回傳 (False, 訊息)。

        範例: `velmora.farbook.get_current_server()`
        """

    def get_server_list(self) -> Union[Dict[str, Server], Tuple[bool, str]]:
        """
        ## 透過可連結主機

        回傳可連結帳務主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。

        範例: `velmora.farbook.get_server_list()`
        """

    def set_sever_by_name(self, servername: str) -> Union[HttpResponse, bool, None]:
        """
        ## 透過主機名稱切換連結主機

        | 參數 | 說明 |
        |---|---|
        | servername | 主機名稱 |

        回傳切換後連線測試的 HttpResponse；主機名稱不在清單時回傳 False；未啟用時回傳 None。

        範例: `velmora.farbook.set_sever_by_name("book1")`
        """

    def get_margin(self, actno: str) -> FMarginResponse:
        """
        ## 查詢保證金

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |

        回傳 FMarginResponse：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | 保證金集合物件 |

        範例: `velmora.farbook.get_margin("1234567")`
        """

    def get_position(self, actno: str, groupid: str = '', trader: str = '') -> FPositionResponse:
        """
        ## 查詢即時部位

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |

        回傳 FPositionResponse：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | 即時部位集合物件 |

        範例: `velmora.farbook.get_position("1234567", groupid="", trader="")`
        """

    def get_unliquidation(self, actno: str) -> FUnliquidationResponse:
        """
        ## 查詢未平倉彙總

        | 參數 | 說明 |
        |---|---|
        | actno | 帳號 |

        回傳 FUnliquidationResponse：

        | 欄位 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | 未平倉彙總集合物件 |

        範例: `velmora.farbook.get_unliquidation("1234567")`
        """

    def close(self) -> None:
        """
        ## 關閉物件

        停用查詢並關閉記錄檔。

        範例: `velmora.farbook.close()`
        """
