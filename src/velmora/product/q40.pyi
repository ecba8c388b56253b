from typing import Any


class Q40:
    """內期商品合約檔"""

    prod_id: str

    month: str

    cp: str

    stikeprice: float

    maxprice: float

    minprice: float

    premium: float

    divdate: str

    def __init__(self, data: dict[Any, Any]) -> None: ...
