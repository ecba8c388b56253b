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

    def __init__(self, data: dict[Any, Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
