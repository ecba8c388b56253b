"""Certificate parsing: the ten fields in order, and where the certificate comes from."""
import base64
import binascii
import textwrap

import pytest
from cryptography.hazmat.primitives import serialization

from sim.certs import name, self_signed
from velmora.certkit import CertKit

FIELDS = ["subject", "issuer", "serial_number", "version", "public_key", "not_valid_before",
          "not_valid_after", "signature_algorithm", "signature_hash_algorithm", "signature"]


def der_base64(cert):
    return base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode()


def test_fields_of_the_file_certificate_in_order(certs):
    fields = CertKit.parse_cert(certs.good.path, certs.good.password)
    assert CertKit.get_faultcode() == 0
    cert = certs.good.cert
    assert list(fields) == FIELDS
    assert fields["subject"] == fields["issuer"] == "CN=TWX1234567891,OU=ORBLAX,O=Example,C=TW"
    assert fields["serial_number"] == cert.serial_number and type(fields["serial_number"]) is int
    assert fields["version"] == "v3"
    assert fields["public_key"] == cert.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    assert fields["public_key"].endswith("-----END PUBLIC KEY-----\n")
    assert fields["not_valid_before"] == cert.not_valid_before_utc.isoformat()
    assert fields["not_valid_after"].endswith("+00:00")
    assert fields["signature_algorithm"] == "sha256WithRSAEncryption"
    assert fields["signature_hash_algorithm"] == "sha256"
    assert fields["signature"] == cert.signature.hex() and len(fields["signature"]) == 2 * len(cert.signature)


def test_a_twenty_byte_serial_stays_an_integer(certs):
    serial = (1 << 158) + 12345  # 20 bytes in DER
    cert = self_signed(certs.rsa_key, name(("CN", "big")), serial=serial)
    fields = CertKit.parse_cert(base64_cert=der_base64(cert))
    assert fields["serial_number"] == serial and fields["subject"] == "CN=big"


def test_base64_broken_into_lines_parses_like_one_line(certs):
    text = der_base64(certs.good.cert)
    assert CertKit.parse_cert(base64_cert="\n".join(textwrap.wrap(text, 64))) == CertKit.parse_cert(base64_cert=text)
    assert CertKit.get_faultcode() == 0


# Which source is used, or why none is: (arguments, expected subject or None, code).
@pytest.mark.parametrize("arguments, subject, code", [
    ({}, None, 5005),
    ({"pfx_file": "good"}, None, 5005),
    ({"pfx_password": "good"}, None, 5005),
    ({"pfx_file": "good", "base64_cert": "cert"}, "CN=other", 0),      # a lone file is ignored
    ({"pfx_password": "good", "base64_cert": "cert"}, "CN=other", 0),
    ({"pfx_file": "good", "pfx_password": "good", "base64_cert": "!!!!"}, "CN=TWX1234567891", 0),  # the file wins
    ({"pfx_file": "missing", "pfx_password": "missing"}, None, 5010),
    ({"pfx_file": "wrong_password", "pfx_password": "wrong_password"}, None, 5010),
    ({"pfx_file": "no_cert", "pfx_password": "no_cert"}, None, 5010),
    ({"base64_cert": base64.b64encode(b"no certificate").decode()}, None, 5040),
])
def test_sources(certs, arguments, subject, code):
    other = self_signed(certs.rsa_key, name(("CN", "other")))
    resolved = {}
    for key, value in arguments.items():
        if key == "base64_cert":
            resolved[key] = der_base64(other) if value == "cert" else value
        else:
            pfx = getattr(certs, value)
            resolved[key] = pfx.path if key == "pfx_file" else pfx.password
    fields = CertKit.parse_cert(**resolved)
    assert CertKit.get_faultcode() == code
    assert (fields["subject"].split(",")[0] if fields else None) == subject


@pytest.mark.parametrize("text", ["QUJDR", "QUJDRA=", "證書"], ids=["length", "padding", "not-ascii"])
def test_text_that_is_no_base64_raises(text):
    with pytest.raises((binascii.Error, ValueError)):
        CertKit.parse_cert(base64_cert=text)
    assert CertKit.get_faultcode() == 5001


def test_unit_and_name_order_follow_the_certificate(certs):
    cert = self_signed(certs.rsa_key, name(("C", "TW"), ("O", "Example"), ("OU", "ORBLAX"), ("CN", "TWX1")))
    assert CertKit.parse_cert(base64_cert=der_base64(cert))["subject"].startswith("CN=TWX1,OU=ORBLAX,")
    assert CertKit.parse_cert(certs.unit_first.path, certs.unit_first.password)["subject"] == \
        "OU=ORBLAX,CN=TWX1234567891,C=TW"
