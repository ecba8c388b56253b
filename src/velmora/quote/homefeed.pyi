"""
內期行情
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
from velmora.quote.homerecs import (
    BarData as BarData,
    BarDataResponse as BarDataResponse,
    DIndexData as DIndexData,
    DIndexDataResponse as DIndexDataResponse,
    DTickDataBeforeBidOffer as DTickDataBeforeBidOffer,
    DTickDataBeforeBidOfferResponse as DTickDataBeforeBidOfferResponse,
    DTickDataBeforeTrade as DTickDataBeforeTrade,
    DTickDataBeforeTradeResponse as DTickDataBeforeTradeResponse,
    DTickDataBidOffer as DTickDataBidOffer,
    DTickDataBidOfferResponse as DTickDataBidOfferResponse,
    DTickDataHighLow as DTickDataHighLow,
    DTickDataHighLowResponse as DTickDataHighLowResponse,
    DTickDataOpen as DTickDataOpen,
    DTickDataOpenResponse as DTickDataOpenResponse,
    DTickDataSettle as DTickDataSettle,
    DTickDataSettleResponse as DTickDataSettleResponse,
    DTickDataTrade as DTickDataTrade,
    DTickDataTradeResponse as DTickDataTradeResponse
)


function: str = 'X'

SystemCodeMapping: list[Any] = ...

class HomeFeed:
    """內期行情客戶端"""

    def __init__(self) -> None: ...

    on_error: Optional[Callable[[str], None]] = None

    on_connected: Optional[Callable[[], None]] = None

    on_disonnected: Optional[Callable[[], None]] = None

    on_tick_data_trade: Optional[Callable[[DTickDataTrade], None]] = None

    on_tick_data_high_low: Optional[Callable[[DTickDataHighLow], None]] = None

    on_index_data: Optional[Callable[[DIndexData], None]] = None

    on_tick_data_bid_offer: Optional[Callable[[DTickDataBidOffer], None]] = None

    on_tick_data_before_trade: Optional[Callable[[DTickDataBeforeTrade], None]] = None

    on_tick_data_before_bid_offer: Optional[Callable[[DTickDataBeforeBidOffer], None]] = None

    on_tick_data_open: Optional[Callable[[DTickDataOpen], None]] = None

    on_tick_data_settle: Optional[Callable[[DTickDataSettle], None]] = None

    timeoutinterval: float

    def start(self) -> None:
        """
        ## 啟動

        開啟記錄檔並連線至預設的內期行情主機。
        """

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

    def set_sever_by_name(self, servername: str) -> Tuple[bool, str]:
        """
        ## 透過主機名稱切換連結主機

        | 參數 | 說明 |
        |---|---|
        | servername | 主機名稱 |

        回傳 (成功與否, 訊息)。範例: `feed.set_sever_by_name("備援")`
        """

    def close(self) -> None:
        """
        ## 關閉

        停止連線、清除註冊並關閉記錄檔。
        """

    def get_subscribe_trade_bid_offer(self) -> List[str]:
        """
        ## 已註冊成交價量及委託簿的商品

        回傳已註冊的商品代碼清單 (list of str)。
        """

    def get_subscribe_highlow(self) -> List[str]:
        """
        ## 已註冊最高最低價的商品

        回傳已註冊的商品代碼清單 (list of str)。
        """

    def get_subscribe_index_data(self) -> List[str]:
        """
        ## 已註冊現貨指數

        回傳已註冊的指數代碼清單 (list of str)。
        """

    def get_subscribe_open(self) -> List[str]:
        """
        ## 已註冊開盤價的商品

        回傳已註冊的商品代碼清單 (list of str)。
        """

    def query_tick_data_trade(self, productid: str) -> DTickDataTradeResponse:
        """
        ## 查詢成交價量

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataTradeResponse。
        """

    def query_tick_data_high_low(self, productid: str) -> DTickDataHighLowResponse:
        """
        ## 查詢最高最低價

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataHighLowResponse。
        """

    def query_tick_data_before_trade(self, productid: str) -> DTickDataBeforeTradeResponse:
        """
        ## 查詢試撮成交價量

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataBeforeTradeResponse。
        """

    def query_tick_data_open(self, productid: str) -> DTickDataOpenResponse:
        """
        ## 查詢開盤價

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataOpenResponse。
        """

    def query_index_data(self, productid: str) -> DIndexDataResponse:
        """
        ## 查詢現貨價格

        | 參數 | 說明 |
        |---|---|
        | productid | 指數代碼 |

        回傳 DIndexDataResponse。
        """

    def query_tick_data_bid_offer(self, productid: str) -> DTickDataBidOfferResponse:
        """
        ## 查詢最佳五檔

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataBidOfferResponse。
        """

    def query_tick_data_before_bid_offer(self, productid: str) -> DTickDataBeforeBidOfferResponse:
        """
        ## 查詢試撮最佳五檔

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataBeforeBidOfferResponse。
        """

    def query_tick_data_settle(self, productid: str) -> DTickDataSettleResponse:
        """
        ## 查詢收盤行情 (含結算價及未平倉合約數)

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 DTickDataSettleResponse。
        """

    def subscribe_trade_bid_offer(self, productid: str) -> Tuple[bool, str]:
        """
        ## 註冊成交價量及委託簿

        註冊成交、五檔委託簿、試撮成交及試撮委託簿。

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def unsubscribe_trade_bid_offer(self, productid: str) -> Tuple[bool, str]:
        """
        ## 反註冊成交價量及委託簿

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def subscribe_high_low(self, productid: str) -> Tuple[bool, str]:
        """
        ## 註冊最高最低價

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def unsubscribe_high_low(self, productid: str) -> Tuple[bool, str]:
        """
        ## 反註冊最高最低價

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def subscribe_open(self, productid: str) -> Tuple[bool, str]:
        """
        ## 註冊開盤價

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def unsubscribe_open(self, productid: str) -> Tuple[bool, str]:
        """
        ## 反註冊開盤價

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def subscribe_index_data(self, kind: str, index: str) -> Tuple[bool, str]:
        """
        ## 註冊現貨指數

        | 參數 | 說明 |
        |---|---|
        | kind | 商品類別 |
        | index | 指數代碼 |

        回傳 (成功與否, 訊息)。
        """

    def unsubscribe_index_data(self, kind: str, index: str) -> Tuple[bool, str]:
        """
        ## 反註冊現貨指數

        | 參數 | 說明 |
        |---|---|
        | kind | 商品類別 |
        | index | 指數代碼 |

        回傳 (成功與否, 訊息)。
        """

    def subscribe_settle(self, productid: str) -> Tuple[bool, str]:
        """
        ## 註冊收盤行情 (含結算價及未平倉合約數)

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def unsubscribe_settle(self, productid: str) -> Tuple[bool, str]:
        """
        ## 反註冊收盤行情

        | 參數 | 說明 |
        |---|---|
        | productid | 商品代碼 |

        回傳 (成功與否, 訊息)。
        """

    def get_history_bardata(self, interval: str, startdate: datetime, enddate: datetime, productkind: str, productid: str, count: int) -> BarDataResponse:
        """
        ## 查詢歷史K線

        | 參數 | 說明 |
        |---|---|
        | interval | "D" 日K，其他為分K (如 "1K") |
        | startdate | 起始時間 (datetime) |
        | enddate | 結束時間 (datetime) |
        | productkind | 商品類別 (1 期貨、2 選擇權、4 價差) |
        | productid | 商品代碼 |
        | count | 筆數，最多 100 |

        回傳 BarDataResponse，data 為 BarData 清單。
        """

class Format:
    I020_HEAD: set[Any] = ...

    I021_HEAD: set[Any] = ...

    I022_HEAD: set[Any] = ...

    I023_HEAD: set[Any] = ...

    I060_HEAD: set[Any] = ...

    I080_HEAD: set[Any] = ...

    I082_HEAD: set[Any] = ...

    I072_HEAD: set[Any] = ...

    I020: str = '20'

    I021: str = '21'

    I022: str = '22'

    I023: str = '23'

    I060: str = '60'

    I080: str = '80'

    I082: str = '82'

    X010: str = 'X010'

    X020: str = 'X020'

    X021: str = 'X021'

    X060: str = 'X060'

    X080: str = 'X080'

    I072: str = '72'
