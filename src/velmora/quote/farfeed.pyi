"""
外期行情
   註冊接收即時和查詢
"""

from datetime import datetime
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

from velmora.core.common import Common as Common
from velmora.core.error import Error as Error
from velmora.core.framespec import (
    QuoteSpec as QuoteSpec,
    Raw as Raw,
    Server as Server,
    ServiceSpec as ServiceSpec,
    StockFeedSpec as StockFeedSpec
)
from velmora.core.logger import BackgroundLogger as BackgroundLogger
from velmora.core.streamlink import StreamLink as StreamLink
from velmora.core.weblink import (
    HttpResponse as HttpResponse,
    WebLink as WebLink,
    map_return_code_to_contents as map_return_code_to_contents
)
from velmora.quote.farrecs import (
    BarData as BarData,
    BarDataResponse as BarDataResponse,
    FContract as FContract,
    FTickDataBid as FTickDataBid,
    FTickDataBidResponse as FTickDataBidResponse,
    FTickDataHighLow as FTickDataHighLow,
    FTickDataHighLowResponse as FTickDataHighLowResponse,
    FTickDataImplied as FTickDataImplied,
    FTickDataImpliedResponse as FTickDataImpliedResponse,
    FTickDataOffer as FTickDataOffer,
    FTickDataOfferResponse as FTickDataOfferResponse,
    FTickDataOpenclose as FTickDataOpenclose,
    FTickDataOpencloseResponse as FTickDataOpencloseResponse,
    FTickDataSettle as FTickDataSettle,
    FTickDataSettleResponse as FTickDataSettleResponse,
    FTickDataTrade as FTickDataTrade,
    FTickDataTradeResponse as FTickDataTradeResponse
)


function: str = 'X'

SystemCodeMapping: list[Any] = ...

class FarFeed:
    def __init__(self) -> None: ...

    on_error: Optional[Callable[[str], None]]

    on_connected: Optional[Callable[[], None]]

    on_disonnected: Optional[Callable[[], None]]

    on_tick_data_trade: Optional[Callable[[FTickDataTrade], None]]

    on_tick_data_bid: Optional[Callable[[FTickDataBid], None]]

    on_tick_data_offer: Optional[Callable[[FTickDataOffer], None]]

    on_tick_data_implied: Optional[Callable[[FTickDataImplied], None]]

    on_tick_data_high_low: Optional[Callable[[FTickDataHighLow], None]]

    on_tick_data_open_close: Optional[Callable[[FTickDataOpenclose], None]]

    on_tick_data_settle: Optional[Callable[[FTickDataSettle], None]]

    timeoutinterval: float

    def start(self) -> None: ...

    def get_current_server(self) -> Union[Tuple[str, int], Tuple[bool, str]]:
        """
        目前連結主機

        ##### 回傳值 Tuple[str, int]

        主機位址與埠號。

        ##### 範例

        ```python
        velmora.farfeed.get_current_server()
        ```
        """

    def get_server_list(self) -> Union[Dict[str, Server], Tuple[bool, str]]:
        """
        透過可連結主機

        ##### 回傳值 Dict[str, Server]

        | 型別 | 說明 |
        |---|---|
        | Dict[str, Server] | 主機名稱對應主機 |

        ##### 範例

        ```python
        velmora.farfeed.get_server_list()
        ```
        """

    def set_sever_by_name(self, servername: str) -> Optional[bool]:
        """
        透過主機名稱切換連結主機

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | servername | str | 主機名稱 |

        ##### 回傳值 bool

        | 型別 | 說明 |
        |---|---|
        | bool | 是否成功 |

        ##### 範例

        ```python
        velmora.farfeed.set_sever_by_name("quote1")
        ```
        """

    def close(self) -> None:
        """關閉物件"""

    def get_subscribe(self) -> Optional[List[FContract]]:
        """
        查詢已註冊商品 

        ##### 回傳值 List[FContract]

        | 型別 | 說明 |
        |---|---|
        | List[FContract] | 已註冊的商品 |

        ##### 範例

        ```python
        velmora.farfeed.get_subscribe()
        ```
        """

    def subscribe(self, exchange: str, symbol: str, ym: str, cp: str, strike: str) -> Tuple[bool, str]:
        """
        註冊

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | cp | str | CP |
        | strike | str | 履約價 |

        ##### 回傳值 Tuple[bool, str]

        | 型別 | 說明 |
        |---|---|
        | bool | 是否成功 |
        | str | 錯誤訊息 |
        """

    def unsubscribe(self, exchange: str, symbol: str, ym: str, cp: str, strike: str) -> Tuple[bool, str]:
        """
        反註冊

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | cp | str | CP |
        | strike | str | 履約價 |

        ##### 回傳值 Tuple[bool, str]

        | 型別 | 說明 |
        |---|---|
        | bool | 是否成功 |
        | str | 錯誤訊息 |
        """

    def query_tick_data_trade(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataTradeResponse:
        """
        查詢最後成交價量

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataTradeResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataTrade |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_trade("CME", "NQ", "202509", "", "F")
        # FTickDataTradeResponse(ok=True, error='', data=FTickDataTrade(exchage='CME', symbol='NQ', ym='202509', cp='F', strike='', display_denominator=1.0, display_multiply=1.0, total=33017, lastprice=21857.75, lastvolume=1, time='141835084'))
        ```
        """

    def query_tick_data_bid(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataBidResponse:
        """
        查詢最佳買進報價

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataBidResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataBid |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_bid("CME", "NQ", "202509", "", "F")
        # FTickDataBidResponse(ok=True, error='', data=FTickDataBid(exchage='CME', ..., BidDOM1Price=21857.5, BidDOM1Volume=3, ...))
        ```
        """

    def query_tick_data_offer(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataOfferResponse:
        """
        最佳賣出報價

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataOfferResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataOffer |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_offer("CME", "NQ", "202509", "", "F")
        # FTickDataOfferResponse(ok=True, error='', data=FTickDataOffer(exchage='CME', ..., OfferDOM1Price=21858.0, OfferDOM1Volume=2, ...))
        ```
        """

    def query_tick_data_implied(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataImpliedResponse:
        """
        隱含買賣價量

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataImpliedResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataImplied |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_implied("CME", "NQ", "202509", "", "F")
        # FTickDataImpliedResponse(ok=True, error='', data=FTickDataImplied(exchage='CME', ..., ImpliedBidPrice=21857.5, ImpliedBidVolume=1, ImpliedOfferPrice=21858.0, ImpliedOfferVolume=1))
        ```
        """

    def query_tick_data_open_close(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataOpencloseResponse:
        """
        查詢開收盤價

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataOpencloseResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataOpenclose |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_open_close("CME", "NQ", "202509", "", "F")
        # FTickDataOpencloseResponse(ok=True, error='', data=FTickDataOpenclose(exchage='CME', symbol='NQ', ym='202509', cp='F', strike='', display_denominator=1.0, display_multiply=1.0, Opening=21956.75, Closing=21842.75))
        ```
        """

    def query_tick_data_high_low(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataHighLowResponse:
        """
        查詢最高最低價

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataHighLowResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataHighLow |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_high_low("CME", "NQ", "202509", "", "F")
        # FTickDataHighLowResponse(ok=True, error='', data=FTickDataHighLow(exchage='CME', ..., High=21956.75, Low=21790.0))
        ```
        """

    def query_tick_data_settle(self, exchange: str, symbol: str, ym: str, strike: str, cp: str) -> FTickDataSettleResponse:
        """
        查詢結算價

        ##### 參數

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | exchange | str | 交易所 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 |
        | strike | str | 履約價 |
        | cp | str | CP |

        ##### 回傳值 FTickDataSettleResponse

        | 型別 | 說明 |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | FTickDataSettle |

        ##### 範例

        ```python
        velmora.farfeed.query_tick_data_settle("CME", "NQ", "202509", "", "F")
        # FTickDataSettleResponse(ok=True, error='', data=FTickDataSettle(exchage='CME', ..., CurrStl=21842.75, NewStl=21850.0))
        ```
        """

    def get_history_bardata(self, interval: str, startdate: datetime, enddate: datetime, productkind: str, exchange: str, symbol: str, ym: str, cp: str, strike: str, count: int) -> BarDataResponse:
        """
        查詢歷史K線資料 

        ##### Parameters

        | Name | Type | Description |
        |---|---|---|
        | interval | str | D:日K、1K:分K |
        | startdate | datetime | 起始日期 (格式: datetime(YYYY, MM, DD, HH, mm ,ss)) |
        | enddate | datetime | 結束日期 (格式: datetime(YYYY, MM, DD, HH, mm ,ss)) |
        | productkind | str | 商品種類 1:期貨 2:選擇權 4:期貨價差 |
        | exchange | str | 交易所代號 |
        | symbol | str | 商品代號 |
        | ym | str | 年月 (格式: YYYYMM) |
        | cp | str | 選擇權類型 (F: 期貨, C: 選擇權Call, P: 選擇權Put) |
        | strike | str | 履約價(選擇權用) |
        | count | int | 取得K線數量 |

        ##### Returns BarDataResponse

        | Type | Description |
        |---|---|
        | ok | 是否成功 |
        | error | 錯誤訊息 |
        | data | List[BarData] |

        ##### 範例

        ```python
        velmora.farfeed.get_history_bardata("1K", datetime(2025, 6, 10, 9, 0, 0), datetime(2025, 6, 10, 10, 0, 0),
                                            "1", "CMX", "GC", "202508", "F", "", 10)
        ```
        """

class Format:
    I020_HEAD: set[Any] = ...

    I021_HEAD: set[Any] = ...

    I022_HEAD: set[Any] = ...

    I060_HEAD: set[Any] = ...

    I080_HEAD: set[Any] = ...

    I082_HEAD: set[Any] = ...

    TICKDATATRADE: str = 'P1'

    TICKDATABID: str = 'P2'

    TICKDATAOFFER: str = 'P3'

    TICKDATAIMPLIED: str = 'P4'

    TICKDATAHIGHLOW: str = 'P5'

    TICKDATAOPENCLOSE: str = 'P6'

    TICKDATASETTLE: str = 'P7'
