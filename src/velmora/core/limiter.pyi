class Limiter:
    """Counts requests in fixed windows of `minute_MAX` milliseconds."""

    def __init__(self, countm_max, minute_MAX): ...

    def check_count_by_minute(self):
        """
        True when one more request may go out now (and counts it), false when the window is full.
        """

    def onTracem(self, message):
        """Writes `message` and a line break to standard output."""
