from typing import Any

from velmora.core.common import Common as Common
from velmora.core.framespec import ServiceSpec as ServiceSpec
from velmora.trade.farrecs import (
    FMatchReply as FMatchReply,
    FOrderReply as FOrderReply
)


class FarWire:
    """外期委託訊息與委託簿"""

    def __init__(self) -> None: ...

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

    class Send210:
        def __init__(self) -> None: ...

    class Response310:
        """外期委託回報"""

        def __init__(self, data: Any) -> None: ...

    class Response311:
        """外期成交回報"""

        def __init__(self, data: Any) -> None: ...

    def getseq(self) -> Any: ...

    def order_send(self, obj: Any) -> Any: ...

    @staticmethod
    def convert_to_bytes(obj: Any) -> Any: ...

    @staticmethod
    def convert_to_str(obj: Any) -> Any: ...

    def parse_reply(self, obj: Any, seq: Any) -> Any: ...

    def parse_match(self, obj: Any, seq: Any) -> Any: ...

    def parse_error(self, returncode: Any, message: Any, seq: Any) -> Any: ...
