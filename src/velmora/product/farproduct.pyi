from dataclasses import Field
from typing import Any, ClassVar, Dict


class FarProducts:
    """FarProducts()"""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    FarProducts: dict[Any, Any] = {}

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

    def __init__(self, data: dict[Any, Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
