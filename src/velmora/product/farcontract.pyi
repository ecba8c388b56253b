from dataclasses import Field
from typing import Any, ClassVar, Dict


class FarContract:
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

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None
