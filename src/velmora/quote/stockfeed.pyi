"""
現貨行情
   註冊接收即時和查詢
"""

from typing import Callable, Dict, List, Optional, Tuple, Union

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
from velmora.quote.stockrecs import (
    BaseData as BaseData,
    BaseDataResponse as BaseDataResponse,
    IndexData as IndexData,
    IndexDataResponse as IndexDataResponse,
    OTCBaseData as OTCBaseData,
    OTCBaseDataResponse as OTCBaseDataResponse,
    TickData as TickData,
    TickDataOpenClose as TickDataOpenClose,
    TickDataOpenCloseResponse as TickDataOpenCloseResponse,
    TickDataResponse as TickDataResponse
)


function: str = 'X'

class StockFeed:
    def __init__(self) -> None: ...

    on_base_data: Optional[Callable[[BaseData], None]] = None

    on_tick_data: Optional[Callable[[TickData], None]] = None

    on_tick_data_open_close: Optional[Callable[[TickDataOpenClose], None]] = None

    on_index_data: Optional[Callable[[IndexData], None]] = None

    on_otc_base_data: Optional[Callable[[OTCBaseData], None]] = None

    on_otc_tick_data: Optional[Callable[[TickData], None]] = None

    on_otc_tick_data_open_close: Optional[Callable[[TickDataOpenClose], None]] = None

    on_otc_index_data: Optional[Callable[[IndexData], None]] = None

    on_error: Optional[Callable[[str], None]]

    on_connected: Optional[Callable[[], None]]

    on_disonnected: Optional[Callable[[], None]]

    timeoutinterval: float

    def start(self) -> None:
        """
        ## 啟動

        開啟記錄檔並連線至預設的現貨行情主機。
        """

    def get_current_server(self) -> Union[Tuple[str, int], Tuple[bool, str]]:
        """
        ## 目前連結主機

        回傳 (主機位址, 埠號)；未啟用時回傳 (False, 訊息)。

        ```python
        host, port = stockfeed.get_current_server()
        ```
        """

    def get_server_list(self) -> Union[Dict[str, Server], Tuple[bool, str]]:
        """
        ## 透過可連結主機

        | 鍵 | 值 |
        |---|---|
        | 主機名稱 | 主機物件 |

        ```python
        servers = stockfeed.get_server_list()
        ```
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

        ```python
        stockfeed.set_sever_by_name("備援")
        ```
        """

    def close(self) -> None:
        """關閉物件"""

    def get_subscribe(self) -> Optional[List[str]]:
        """
        ## 查詢已註冊商品

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | list | list[str] | 註冊商品清單 |
        """

    def query_base_data(self, item: str) -> BaseDataResponse:
        """
        ## 查詢普通個股基本資料

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | BaseData | 基本資料物件 |

        ```python
        response = stockfeed.query_base_data("2330")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_tick_data(self, item: str) -> TickDataResponse:
        """
        ## 查詢最後普通股競價交易即時行情資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | TickData | 即時行情資訊 |

        ```python
        response = stockfeed.query_tick_data("2330")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_tick_open_close(self, item: str) -> TickDataOpenCloseResponse:
        """
        ## 查詢最後普通股競價交易開(收)盤價資料資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | TickDataOpenClose | 開(收)盤價資料資訊 |

        ```python
        response = stockfeed.query_tick_open_close("2330")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_otc_base_data(self, item: str) -> OTCBaseDataResponse:
        """
        ## 查詢otc普通個股基本資料

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | OTCBaseData | otc普通個股基本資料 |

        ```python
        response = stockfeed.query_otc_base_data("5483")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_otc_tick_data(self, item: str) -> TickDataResponse:
        """
        ## 查詢otc最後普通股競價交易即時行情資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | TickData | 即時行情資訊 |

        ```python
        response = stockfeed.query_otc_tick_data("5483")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_otc_tick_open_close(self, item: str) -> TickDataOpenCloseResponse:
        """
        ## 查詢otc最後普通股競價交易開(收)盤價資料資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | TickDataOpenClose | 開(收)盤價資料資訊 |

        ```python
        response = stockfeed.query_otc_tick_open_close("5483")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_index_data(self, item: str) -> IndexDataResponse:
        """
        ## 查詢最後指數資料資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | IndexData | 最後指數資料資訊 |

        ```python
        response = stockfeed.query_index_data("IX0001")
        print(response.ok, response.error, response.data)
        ```
        """

    def query_otc_index_data(self, item: str) -> IndexDataResponse:
        """
        ## 查詢最後櫃買指數資料資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | ok | bool | 是否成功 |
        | error | str | 錯誤訊息 |
        | data | IndexData | 最後指數資料資訊 |

        ```python
        response = stockfeed.query_otc_index_data("IX0043")
        print(response.ok, response.error, response.data)
        ```
        """

    def sub_stock(self, item: str) -> Tuple[bool, str]:
        """
        ## 註冊股票行情

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.sub_stock("2330")
        ```
        """

    def unsub_stock(self, item: str) -> Tuple[bool, str]:
        """
        ## 反註冊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.unsub_stock("2330")
        ```
        """

    def sub_otc(self, item: str) -> Tuple[bool, str]:
        """
        ## 註冊otc行情

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.sub_otc("5483")
        ```
        """

    def unsub_otc(self, item: str) -> Tuple[bool, str]:
        """
        ## 反註冊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 股票代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.unsub_otc("5483")
        ```
        """

    def sub_index(self, item: str) -> Tuple[bool, str]:
        """
        ## 註冊指數資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 指數代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.sub_index("IX0001")
        ```

        | 指數代碼 | 名稱 |
        |---|---|
        | IX0001 | 臺股指數 |
        | TW50 | 臺灣50指數 |
        | TWMC | |
        | TWIT | |
        | TWEI | |
        | TWDP | |
        | EMP99 | |
        | CG100 | |
        | FRMSA | |
        | HC100 | |
        | EDRL2 | |
        | EDRIN | |
        | TTDRL2 | |
        | TTDRIN | |
        | SC300 | |
        | FDRL2 | |
        | FDRIN | |
        | DVA150 | |
        | DVA100 | |
        | BC30 | |
        | INE30 | |
        | ITE30 | |
        | LV30 | |
        | LB100 | |
        | BC30-1 | |
        | SMC50 | |
        | SAM50 | |
        | F4GTTE | |
        | IR0091 | |
        | IR0095 | |
        | IR0112 | |
        | IR0113 | |
        | IR0114 | |
        | IR0115 | |
        | IR0116 | |
        | IR0117 | |
        | IX0103 | 臺灣生技指數 |
        | IX0104 | |
        | IX0106 | |
        | IX0107 | |
        | IX0108 | 臺灣中小型公司治理指數 |
        | IX0109 | 臺灣IPO指數 |
        | IX0110 | |
        | IX0114 | 中小型300指數 |
        """

    def unsub_index(self, item: str) -> Tuple[bool, str]:
        """
        ## 反註冊指數資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 指數代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.unsub_index("IX0001")
        ```

        | 指數代碼 | 名稱 |
        |---|---|
        | IX0001 | 臺股指數 |
        | TW50 | 臺灣50指數 |
        | TWMC | |
        | TWIT | |
        | TWEI | |
        | TWDP | |
        | EMP99 | |
        | CG100 | |
        | FRMSA | |
        | HC100 | |
        | EDRL2 | |
        | EDRIN | |
        | TTDRL2 | |
        | TTDRIN | |
        | SC300 | |
        | FDRL2 | |
        | FDRIN | |
        | DVA150 | |
        | DVA100 | |
        | BC30 | |
        | INE30 | |
        | ITE30 | |
        | LV30 | |
        | LB100 | |
        | BC30-1 | |
        | SMC50 | |
        | SAM50 | |
        | F4GTTE | |
        | IR0091 | |
        | IR0095 | |
        | IR0112 | |
        | IR0113 | |
        | IR0114 | |
        | IR0115 | |
        | IR0116 | |
        | IR0117 | |
        | IX0103 | 臺灣生技指數 |
        | IX0104 | |
        | IX0106 | |
        | IX0107 | |
        | IX0108 | 臺灣中小型公司治理指數 |
        | IX0109 | 臺灣IPO指數 |
        | IX0110 | |
        | IX0114 | 中小型300指數 |
        """

    def sub_otc_index(self, item: str) -> Tuple[bool, str]:
        """
        ## 註冊櫃買指數資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 指數代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.sub_otc_index("IX0043")
        ```

        | 名稱 | 指數代碼 |
        |---|---|
        | 櫃買指數 | IX0043 |
        | 富櫃五十指數 | GTSM50 |
        | 指標公債指數 | TWTBI |
        | 線上遊戲業指數 | GAME |
        | 高殖利率指數 | GTHD |
        | 勞工就業88指數 | EMP88 |
        | 櫃買薪酬指數 | GTCI |
        | 櫃買公司治理指數 | TPCGI |
        | 富櫃200報酬指數 | IR0118 |
        | 臺灣生技指數 | IX0103 |
        | 臺灣中小型公司治理指數 | IX0108 |
        | 臺灣IPO指數 | IX0109 |
        | 富櫃200指數 | IX0118 |
        """

    def unsub_otc_index(self, item: str) -> Tuple[bool, str]:
        """
        ## 反註冊櫃買指數資訊

        | 參數 | 型別 | 說明 |
        |---|---|---|
        | item | str | 指數代碼 |

        | 回傳 | 型別 | 說明 |
        |---|---|---|
        | [0] | bool | 是否成功 |
        | [1] | str | 錯誤訊息 |

        ```python
        ok, error = stockfeed.unsub_otc_index("IX0043")
        ```

        | 名稱 | 指數代碼 |
        |---|---|
        | 櫃買指數 | IX0043 |
        | 富櫃五十指數 | GTSM50 |
        | 指標公債指數 | TWTBI |
        | 線上遊戲業指數 | GAME |
        | 高殖利率指數 | GTHD |
        | 勞工就業88指數 | EMP88 |
        | 櫃買薪酬指數 | GTCI |
        | 櫃買公司治理指數 | TPCGI |
        | 富櫃200報酬指數 | IR0118 |
        | 臺灣生技指數 | IX0103 |
        | 臺灣中小型公司治理指數 | IX0108 |
        | 臺灣IPO指數 | IX0109 |
        | 富櫃200指數 | IX0118 |
        """

class Format:
    Data01: str = '1'

    Data03: str = '3'

    Data06: str = '6'

    Data10: str = '10'

    Data12: str = '12'

    OTC_Data01: str = '22'

    OTC_Data03: str = '24'

    OTC_Data06: str = '27'

    OTC_Data11: str = '32'

    OTC_Data12: str = '33'
