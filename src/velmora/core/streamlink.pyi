from typing import Any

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

    def __setattr__(self, name: str, value: Any, /) -> None: ...

    def __delattr__(self, name: str, /) -> None: ...

    def __init__(self, host: Any, port: Any, handshakebuffer: Any = None, accepthead: Any = None, alive_interval: Any = 30, reconnect_interval: Any = 5, on_connected: Any = None, on_disonnected: Any = None, on_alive: Any = None, on_message: Any = None, on_error: Any = None) -> None: ...

    def connect(self) -> Any:
        """
        Starts connecting on a new thread and returns at once; on a live link, switches servers.
        """

    def close(self) -> Any:
        """
        Stops the link for good: no reconnection, socket closed, threads ended.
        """

    def send(self, frame: Any) -> Any:
        """Writes one whole frame, or raises OSError and fails the connection."""
