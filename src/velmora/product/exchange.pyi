from dataclasses import Field
from typing import Any, ClassVar, Dict


class EXCHANGE:
    """交易所"""

    exchange: str

    name: str

    country: str

    currency: str

    shortname: str

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self, data: dict[Any, Any]) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

class EXCHANGES:
    """EXCHANGES()"""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self) -> str: ...

    def __eq__(self, other: object, /) -> bool: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    EXCHANGES: dict[Any, Any] = {}
