"""
內期交易
    負責下單,改單,回報接收,回報查詢
"""

from typing import Any, Callable, Dict, Optional, Tuple, Union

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

class HomeDesk:
    def __init__(self) -> None: ...

    on_error: Optional[Callable[[str], None]]

    on_connected: Optional[Callable[[], None]]

    on_disonnected: Optional[Callable[[], None]]

    on_reply: Optional[Callable[[DOrderReply], None]]

    on_match: Optional[Callable[[DMatchReply], None]]

    def start(self) -> None: ...

    def get_current_server(self) -> Union[Tuple[str, int], Tuple[bool, str]]:
        """
        ## 目前連結主機

        回傳 (主機位址, 埠號)；未啟用時回傳 (False, 訊息)。
        """

    def get_server_list(self) -> Union[Dict[str, Server], Tuple[bool, str]]:
        """
        ## 透過可連結主機

        回傳可連結主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。
        """

    def set_sever_by_name(self, servername: str) -> Optional[bool]:
        """
        ## 透過主機名稱切換連結主機

        | 參數 | 說明 |
        |---|---|
        | servername | 主機名稱 |

        | 回傳 | 說明 |
        |---|---|
        | True | 切換連線成功 |
        | False | 切換連線失敗 |
        """

    def order(self, obj: DOrderObject) -> DOrderResponse:
        """
        ## 下單

        | 參數 | 說明 |
        |---|---|
        | obj | DOrderObject 委託內容 |

        回傳 DOrderResponse: issend 是否送出, errorcode/errormsg 錯誤, note 備註, seq 序號。
        """

    def replace_order(self, obj: DReplaceObject) -> DOrderResponse:
        """
        ## 改單

        | 參數 | 說明 |
        |---|---|
        | obj | DReplaceObject: replacetype 4 刪單, 5 減量, m 改價 |

        回傳 DOrderResponse。
        """

    def query_reply(self, actno: str, num_of_query: int, network_id_start: str, network_id_end: str, begin_order_time: str, end_order_time: str) -> DQueryReplyResponse:
        """
        ## 查詢委託回報

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | actno | str | 帳號 |
        | num_of_query | int | 筆數 |
        | network_id_start | str | 網路單號起 |
        | network_id_end | str | 網路單號迄 |
        | begin_order_time | str | 委託時間起 |
        | end_order_time | str | 委託時間迄 |

        | 回傳 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | DOrderReply 集合 |

        範例: `homedesk.query_reply("1234567", 10, "", "", "", "")`
        """

    def query_match(self, actno: str, num_of_query: int, network_id_start: str, network_id_end: str, begin_match_time: str, end_match_time: str) -> DQueryMatchResponse:
        """
        ## 查詢成交回報

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | actno | str | 帳號 |
        | num_of_query | int | 筆數 |
        | network_id_start | str | 網路單號起 |
        | network_id_end | str | 網路單號迄 |
        | begin_match_time | str | 成交時間起 |
        | end_match_time | str | 成交時間迄 |

        | 回傳 | 說明 |
        |---|---|
        | ok | True 成功 /False 失敗 |
        | error | 錯誤訊息 |
        | data | DMatchReply 集合 |

        範例: `homedesk.query_match("1234567", 10, "", "", "", "")`
        """

    def close(self) -> None:
        """關閉物件"""
