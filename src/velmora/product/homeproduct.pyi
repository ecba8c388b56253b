from dataclasses import Field
from typing import Any, ClassVar, Dict


class HomeProducts:
    """HomeProducts()"""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    HomeProducts: dict[Any, Any] = {}

class HomeProduct:
    """內期商品"""

    kind_id: str

    name: str

    stock_id: str

    subtype: str

    contract_size: float

    strike_price_decimal_locator: int

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict[Any, Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
