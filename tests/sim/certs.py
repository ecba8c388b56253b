"""PKCS#12 certificate files for tests: the one the signing check accepts for a
sign id, and the bad variants around it.

    certs = make_cert_set(tmp_path_factory.mktemp("certs"))
    Sign().sign(certs.sign_id, "text", certs.good.path, certs.good.password)
"""

import datetime
from dataclasses import dataclass
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import NameOID

SIGN_ID = "X123456789"
UNIT = "ORBLAX"
PASSWORD = "pfx-Secret-1"


def common_name(sign_id):
    """The common name a certificate for `sign_id` carries."""
    return "TW" + sign_id + "1"


def name(*pairs):
    """An X.509 name from (attribute, value) pairs in certificate order
    (its text form lists them last to first)."""
    oids = {"C": NameOID.COUNTRY_NAME, "O": NameOID.ORGANIZATION_NAME, "OU": NameOID.ORGANIZATIONAL_UNIT_NAME,
            "CN": NameOID.COMMON_NAME, "L": NameOID.LOCALITY_NAME}
    return x509.Name([x509.NameAttribute(oids[kind], value) for kind, value in pairs])


def subject_for(sign_id, unit=UNIT):
    """Text form: CN=TW<id>1,OU=<unit>,O=Example,C=TW."""
    return name(("C", "TW"), ("O", "Example"), ("OU", unit), ("CN", common_name(sign_id)))


def self_signed(key, subject, serial=None):
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder()
            .subject_name(subject).issuer_name(subject).public_key(key.public_key())
            .serial_number(serial or x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=365))
            .sign(key, hashes.SHA256()))


@dataclass(frozen=True)
class Pfx:
    path: str
    password: str
    key: object = None   # the private key inside (None: none stored)
    cert: object = None  # the certificate inside (None: none stored)


def write_pfx(path, key=None, cert=None, password=PASSWORD):
    path = Path(path)
    data = pkcs12.serialize_key_and_certificates(
        b"velmora-test", key, cert, None, serialization.BestAvailableEncryption(password.encode()))
    path.write_bytes(data)
    return Pfx(str(path), password, key, cert)


@dataclass(frozen=True)
class CertSet:
    sign_id: str
    rsa_key: object
    good: Pfx            # RSA 2048, CN=TW<id>1,OU=ORBLAX,O=Example,C=TW
    wrong_unit: Pfx      # OU=ORBLAX2
    unit_first: Pfx      # OU=ORBLAX,CN=TW<id>1,C=TW
    wrong_password: Pfx  # the good file with another password
    missing: Pfx         # a path where no file is
    ec_key: Pfx          # P-256 key, good subject
    no_cert: Pfx         # a key and no certificate
    no_key: Pfx          # a certificate and no key


def make_cert_set(folder, sign_id=SIGN_ID):
    """Writes every variant into `folder` (one RSA key serves them all)."""
    folder = Path(folder)
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    ec_key = ec.generate_private_key(ec.SECP256R1())
    good_cert = self_signed(key, subject_for(sign_id))
    good = write_pfx(folder / "good.pfx", key, good_cert)
    return CertSet(
        sign_id=sign_id,
        rsa_key=key,
        good=good,
        wrong_unit=write_pfx(folder / "wrong_unit.pfx", key, self_signed(key, subject_for(sign_id, UNIT + "2"))),
        unit_first=write_pfx(folder / "unit_first.pfx", key, self_signed(
            key, name(("C", "TW"), ("CN", common_name(sign_id)), ("OU", UNIT)))),
        wrong_password=Pfx(good.path, PASSWORD + "x", key, good_cert),
        missing=Pfx(str(folder / "missing.pfx"), PASSWORD),
        ec_key=write_pfx(folder / "ec.pfx", ec_key, self_signed(ec_key, subject_for(sign_id))),
        no_cert=write_pfx(folder / "no_cert.pfx", key, None),
        no_key=write_pfx(folder / "no_key.pfx", None, good_cert),
    )
