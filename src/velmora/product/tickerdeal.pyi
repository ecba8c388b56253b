from typing import Any


class TICKERDEAL:
    """外期商品合約檔"""

    exchange: str

    symbol: str

    type: str

    monthyear: str

    strikeprice: str

    cp: str

    lasttradedate: str

    firsttradedate: str

    deliverydate: str

    def __init__(self, data: dict[Any, Any]) -> None: ...
