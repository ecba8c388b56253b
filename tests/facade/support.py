"""Stand-ins and data shared by the facade tests."""
import threading

from sim import certs

CLIENTS = [("homedesk", "HomeDesk"), ("fardesk", "FarDesk"), ("homefeed", "HomeFeed"),
           ("farfeed", "FarFeed"), ("stockfeed", "StockFeed"), ("homebook", "HomeBook"),
           ("farbook", "FarBook")]
USER = "A123456789"
PASSWORD = "pa55-word!"
CA_PASSWORD = certs.PASSWORD


class RecordingLogger:
    """Stands in for BackgroundLogger: keeps every line, and every instance."""
    made: list["RecordingLogger"] = []

    def __init__(self, folder, log_file_name):
        self.folder, self.log_file_name = folder, log_file_name
        self.lines: list[str] = []
        self.closed = False
        RecordingLogger.made.append(self)

    def log(self, text):
        self.lines.append(text)

    def close(self):
        self.closed = True


class FakeClient:
    """A service client that only records what the facade does to it."""
    events: list[tuple[str, str]] = []

    def __init__(self):
        self.on_error = None
        self._usersettings = None
        self.fail_on: set[str] = set()
        FakeClient.events.append((self.name, "init"))

    def start(self):
        FakeClient.events.append((self.name, "start"))
        if "start" in self.fail_on:
            raise RuntimeError(f"{self.name} cannot start")

    def close(self):
        FakeClient.events.append((self.name, "close"))
        if "close" in self.fail_on:
            raise RuntimeError(f"{self.name} cannot close")

class Errors(list):
    """A user on_error that keeps every text, from any thread."""

    def __init__(self):
        super().__init__()
        self._lock = threading.Lock()

    def __call__(self, text):
        with self._lock:
            self.append(text)
