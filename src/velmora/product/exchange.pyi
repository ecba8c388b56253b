class EXCHANGE:
    """交易所"""

    exchange: str

    name: str

    country: str

    currency: str

    shortname: str

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None

class EXCHANGES:
    """EXCHANGES()"""

    def __init__(self) -> None: ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None

    EXCHANGES: dict = {}
