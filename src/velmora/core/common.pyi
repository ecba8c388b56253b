from typing import Optional


function: str = 'X'

class Common:
    """Shared helpers, called on the class."""

    @staticmethod
    def get_productkind(productid: str) -> str: ...

    @staticmethod
    def parse_float(text: str) -> float: ...

    @staticmethod
    def parse_number(text: str) -> int: ...

    @staticmethod
    def check_symbol(exchange: str, symbol: str) -> Optional[bool]: ...

    @staticmethod
    def bit_array_to_shift_left(header_length: int, frame: bytes) -> bytes: ...

    @staticmethod
    def bit_array_to_shift_right(header_length: int, frame: bytes) -> bytes: ...
