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

    def __init__(self, data: dict): ...

    def __repr__(self): ...

    def __eq__(self, other): ...

    __hash__: None = None
