from dataclasses import Field
from typing import Any, ClassVar, Dict


class FarProducts:
    """FarProducts()"""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None

    FarProducts: dict = {}

class FarProduct:
    """外期商品"""

    exchange: str

    symbol: str

    type: str

    name: str

    shortname: str

    country: str

    currency: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None
