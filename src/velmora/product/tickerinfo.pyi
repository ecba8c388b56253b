class TICKERINFOS:
    TICKERINFOS: dict = {}

class TICKERINFO:
    """外期商品"""

    exchange: str

    symbol: str

    type: str

    name: str

    shortname: str

    country: str

    currency: str

    def __init__(self, data: dict): ...
