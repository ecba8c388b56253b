function: str = 'X'

class Common:
    """Shared helpers, called on the class."""

    @staticmethod
    def get_productkind(productid): ...

    @staticmethod
    def parse_float(text): ...

    @staticmethod
    def parse_number(text): ...

    @staticmethod
    def check_symbol(exchange, symbol): ...

    @staticmethod
    def bit_array_to_shift_left(header_length, frame): ...

    @staticmethod
    def bit_array_to_shift_right(header_length, frame): ...
