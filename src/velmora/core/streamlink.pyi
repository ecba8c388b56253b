from velmora.core.common import Common as Common
from velmora.core.framespec import (
    QuoteSpec as QuoteSpec,
    Raw as Raw,
    Server as Server,
    ServiceSpec as ServiceSpec,
    StockFeedSpec as StockFeedSpec
)


function: str = 'X'

class StreamLink:
    """
    The TCP link of a stream client: connects on a thread of its own, cuts the byte stream into frames, keeps a silent line alive and reconnects after every failure until closed.
    """

    def __setattr__(self, name, value, /):
        """Implement setattr(self, name, value)."""

    def __delattr__(self, name, /):
        """Implement delattr(self, name)."""

    def __init__(self, host, port, handshakebuffer=None, accepthead=None, alive_interval=30, reconnect_interval=5, on_connected=None, on_disonnected=None, on_alive=None, on_message=None, on_error=None): ...

    def connect(self):
        """
        Starts connecting on a new thread and returns at once; on a live link, switches servers.
        """

    def close(self):
        """
        Stops the link for good: no reconnection, socket closed, threads ended.
        """

    def send(self, frame):
        """Writes one whole frame, or raises OSError and fails the connection."""
