class Limiter:
    """Counts requests in fixed windows of `minute_MAX` milliseconds."""

    def __init__(self, countm_max: int, minute_MAX: int) -> None: ...

    def check_count_by_minute(self) -> bool:
        """
        True when one more request may go out now (and counts it), false when the window is full.
        """

    def onTracem(self, message: str) -> None:
        """Writes `message` and a line break to standard output."""
