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

    def __init__(self, data: dict[Any, Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]
