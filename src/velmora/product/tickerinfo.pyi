from typing import Any


class TICKERINFOS:
    TICKERINFOS: dict[Any, Any] = {}

class TICKERINFO:
    """外期商品"""

    exchange: str

    symbol: str

    type: str

    name: str

    shortname: str

    country: str

    currency: str

    def __init__(self, data: dict[Any, Any]) -> None: ...
