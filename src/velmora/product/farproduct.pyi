class FarProducts:
    """FarProducts()"""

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

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None
