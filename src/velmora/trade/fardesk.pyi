"""
外期交易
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


function: str = 'X'

SystemCodeMapping: list[Any] = ...

class FarDesk:
    def __init__(self) -> None: ...

    on_error: Optional[Callable[[str], None]]

    on_connected: Optional[Callable[[], None]]

    on_disonnected: Optional[Callable[[], None]]

    on_reply: Optional[Callable[[FOrderReply], None]]

    on_match: Optional[Callable[[FMatchReply], None]]

    START: str = 'STAR'

    ORDERING: str = '委託中'

    ORDERINGCANCEL: str = '取消中'

    ORDERINGDEL: str = '減量中'

    ORDERINGCHANGE: str = '改價中'

    ORDERED: str = '委託成功'

    ORDEREDCANCEL: str = '刪單成功'

    ORDEREDDEL: str = '減量成功'

    ORDEREDCHANGE: str = '改價成功'

    MATCHED: str = '完全成交'

    MATCHEDPART: str = '部份成交'

    ORDERED_CODE: str = '0000'

    ORDEREDCANCEL_CODE: str = '0002'

    ORDEREDDEL_CODE: str = '0001'

    ORDEREDCHANGE_CODE: str = '0006'

    MATCHED_CODE: str = '0004'

    MATCHEDPART_CODE: str = '0003'

    ERR1: str = '委託傳送失敗'

    ERR1_CODE: str = 'ERR1'

    ERR3: str = '驗章失敗'

    ERR3_CODE: str = 'ERR3'

    ERR2: str = '尚未開盤,委託傳送失敗'

    ERR2_CODE: str = 'ERR2'

    ERR5: str = '已收盤,委託傳送失敗'

    ERR5_CODE: str = 'ERR5'

    NEW_ORDER: str = '0'

    CANCEL_ORDER: str = '4'

    DELETE_ORDER: str = '5'

    CHANGE_ORDER: str = 'm'

    ERROR_REPLY: str = '8'

    PART_MATCH: str = '1'

    FULL_MATCH: str = '2'

    ODRSRC: str = 's'

    ODRMEDIA: str = ''

    ORDER_SRC: str = 'A'

    INFOR_SRC: str = '999'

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

    def order(self, obj: FOrderObject) -> FOrderResponse:
        """
        ## 下單

        | 參數 | 說明 |
        |---|---|
        | obj | FOrderObject 委託內容 |

        回傳 FOrderResponse: issend 是否送出, errorcode/errormsg 錯誤, note 備註, seq 序號。
        """

    def replace_order(self, obj: FReplaceObject) -> FOrderResponse:
        """
        ## 改單

        | 參數 | 說明 |
        |---|---|
        | obj | FReplaceObject: replacetype 4 刪單, 5 減量, m 改價 |

        回傳 FOrderResponse。
        """

    def query_reply(self, actno: str, num_of_query: int, network_id_start: str, network_id_end: str, begin_order_time: str, end_order_time: str) -> FQueryReplyResponse:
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
        | data | 回報集合 |

        範例: `fardesk.query_reply("1234567", 10, "", "", "", "")`
        """

    def query_match(self, actno: str, num_of_query: int, network_id_start: str, network_id_end: str, begin_match_time: str, end_match_time: str) -> FQueryMatchResponse:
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
        | data | 成回集合 |

        範例: `fardesk.query_match("1234567", 10, "", "", "", "")`
        """

    def close(self) -> None:
        """關閉物件"""
