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

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None

class EXCHANGES:
    """EXCHANGES()"""

    __dataclass_fields__: ClassVar[Dict[str, Field[Any]]]

    def __init__(self) -> None: ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None

    EXCHANGES: dict = {}
