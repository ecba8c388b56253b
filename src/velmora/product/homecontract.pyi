from dataclasses import Field
from typing import Any, ClassVar, Dict


class HomeContract:
    """內期商品合約檔"""

    prod_id: str

    month: str

    cp: str

    stikeprice: float

    maxprice: float

    minprice: float

    premium: float

    divdate: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None
