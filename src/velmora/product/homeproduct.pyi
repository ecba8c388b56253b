from dataclasses import Field
from typing import Any, ClassVar, Dict


class HomeProducts:
    """HomeProducts()"""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None

    HomeProducts: dict = {}

class HomeProduct:
    """內期商品"""

    kind_id: str

    name: str

    stock_id: str

    subtype: str

    contract_size: float

    strike_price_decimal_locator: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None
