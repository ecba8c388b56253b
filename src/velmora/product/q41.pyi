from typing import Any


class Q41S:
    Q41S: dict[Any, Any] = {}

class Q41:
    """內期商品"""

    kind_id: str

    name: str

    stock_id: str

    subtype: str

    contract_size: float

    strike_price_decimal_locator: int

    def __init__(self, data: dict[Any, Any]) -> None: ...
