"""Stand-ins and data shared by the facade tests."""
import datetime
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import BestAvailableEncryption, pkcs12
from cryptography.x509.oid import NameOID

CLIENTS = [("homedesk", "HomeDesk"), ("fardesk", "FarDesk"), ("homefeed", "HomeFeed"),
           ("farfeed", "FarFeed"), ("stockfeed", "StockFeed"), ("homebook", "HomeBook"),
           ("farbook", "FarBook")]
USER = "A123456789"
PASSWORD = "pa55-word!"
CA_PASSWORD = "cert-secret-9"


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


def make_pkcs12(path, common_name, unit="ORBLAX", password=CA_PASSWORD):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name),
                         x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, unit),
                         x509.NameAttribute(NameOID.COUNTRY_NAME, "TW")][::-1])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .sign(key, hashes.SHA256()))
    path.write_bytes(pkcs12.serialize_key_and_certificates(
        b"user", key, cert, None, BestAvailableEncryption(password.encode())))
    return path
