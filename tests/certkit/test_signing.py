"""PKCS#1 and PKCS#7 signatures with a PKCS#12 file, checked independently:
PKCS#1 with the public key, PKCS#7 with the openssl command-line tool."""
import base64

import pytest
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

from velmora.certkit import CertKit

HASHES = {"MD5": hashes.MD5, "SHA1": hashes.SHA1, "SHA224": hashes.SHA224, "SHA256": hashes.SHA256,
          "SHA384": hashes.SHA384, "SHA512": hashes.SHA512}


@pytest.mark.parametrize("name", HASHES)
def test_pkcs1_verifies_with_the_public_key(certs, name):
    text = "下單 ORDER-1\n"
    signature = CertKit.sign_pkcs1(certs.good.path, certs.good.password, name.lower(), text)
    assert CertKit.get_faultcode() == 0
    raw = base64.b64decode(signature, validate=True)
    certs.rsa_key.public_key().verify(raw, text.encode("utf-8"), padding.PKCS1v15(), HASHES[name]())


def test_pkcs1_is_deterministic_base64_of_the_modulus_length(certs):
    lower = CertKit.sign_pkcs1(certs.good.path, certs.good.password, "sha256", "")
    upper = CertKit.sign_pkcs1(certs.good.path, certs.good.password, "SHA256", "")
    assert lower == upper
    assert len(lower) == 344 and lower.endswith("==") and "\n" not in lower


def cms_print(openssl, der):
    return openssl("cms", "-cmsout", "-print", "-inform", "DER", input=der).stdout.decode()


@pytest.mark.parametrize("text, content", [
    ("hello", b"hello"),
    ("", b""),
    ("l1\nl2\r\n委託", "l1\r\nl2\r\n委託".encode()),  # canonical text: LF becomes CRLF
])
def test_pkcs7_embeds_the_canonical_text(certs, openssl, text, content):
    der = base64.b64decode(CertKit.sign_pkcs7(certs.good.path, certs.good.password, "sha256", text))
    assert CertKit.get_faultcode() == 0
    # -noverify: the certificate is self-signed; the signature itself is checked.
    verified = openssl("cms", "-verify", "-noverify", "-binary", "-inform", "DER", input=der).stdout
    assert verified == content

    printed = cms_print(openssl, der)
    assert "pkcs7-signedData" in printed
    assert "algorithm: sha256" in printed
    assert "signedAttrs:\n          <ABSENT>" in printed
    assert printed.count("d.certificate:") == 1  # the signer's own, nothing more
    carried = openssl("pkcs7", "-inform", "DER", "-print_certs", input=der).stdout.decode()
    assert certs.good.cert.public_bytes(serialization.Encoding.PEM).decode() in carried


def test_pkcs7_detached_leaves_the_text_out(certs, openssl, tmp_path):
    for detached in (True, 1):
        der = base64.b64decode(CertKit.sign_pkcs7(certs.good.path, certs.good.password, "SHA256", "a\nb", detached))
        assert "eContent: <ABSENT>" in cms_print(openssl, der)
        content = tmp_path / "content.txt"
        content.write_bytes(b"a\r\nb")
        openssl("cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-content", str(content), input=der)


def test_pkcs7_with_four_arguments_is_attached(certs, openssl):
    der = base64.b64decode(CertKit.sign_pkcs7(certs.good.path, certs.good.password, "SHA256", "x"))
    assert "eContent: <ABSENT>" not in cms_print(openssl, der)


def not_pkcs12(tmp_path):
    path = tmp_path / "text.pfx"
    path.write_text("not a certificate")
    return str(path)


# Every way a signing fails, and the code it leaves.
@pytest.mark.parametrize("operation, pfx, password, hash_name, code", [
    ("sign_pkcs1", "missing", None, "SHA256", 5010),
    ("sign_pkcs7", "missing", None, "SHA256", 5010),
    ("sign_pkcs7", "directory", None, "SHA256", 5010),
    ("sign_pkcs7", "not_pkcs12", None, "SHA256", 5010),
    ("sign_pkcs1", "wrong_password", None, "SHA256", 5010),
    ("sign_pkcs7", "wrong_password", None, "SHA256", 5010),
    ("sign_pkcs7", "good", "pw\ud800", "SHA256", 5010),       # a password that is no UTF-8 text
    ("sign_pkcs1", "good", None, "SHA-256", 5005),            # no digest of that name
    ("sign_pkcs7", "good", None, "NOHASH", 5005),
    ("sign_pkcs1", "no_key", None, "SHA256", 5005),           # nothing to sign with
    ("sign_pkcs1", "ec_key", None, "SHA256", 5001),           # not an RSA key
    ("sign_pkcs7", "no_cert", None, "SHA256", 5001),
    ("sign_pkcs7", "no_key", None, "SHA256", 5001),
    ("sign_pkcs7", "good", None, "MD5", 5001),                # a digest PKCS#7 refuses
    ("sign_pkcs7", "good", None, "SHAKE128", 5001),           # a digest that needs parameters
    ("sign_pkcs1", "missing", None, "NOHASH", 5010),          # the file is read first
])
def test_failure_codes(certs, tmp_path, operation, pfx, password, hash_name, code):
    paths = {"directory": str(tmp_path), "not_pkcs12": not_pkcs12(tmp_path)}
    chosen = getattr(certs, pfx, certs.good)
    path = paths.get(pfx, chosen.path)
    assert getattr(CertKit, operation)(path, password or chosen.password, hash_name, "x") == ""
    assert CertKit.get_faultcode() == code


def test_signing_succeeds_where_the_library_allows(certs):
    assert CertKit.sign_pkcs7(certs.ec_key.path, certs.ec_key.password, "SHA256", "x")
    assert CertKit.sign_pkcs1(certs.no_cert.path, certs.no_cert.password, "SHA256", "x")
    assert CertKit.get_faultcode() == 0


def test_errors_in_test_mode_never_quote_the_password(certs, test_mode):
    test_mode(True)
    with pytest.raises(ValueError) as caught:
        CertKit.sign_pkcs7(certs.good.path, "Zq7\ud800Kx9", "SHA256", "x")
    shown = repr(caught.value) + str(caught.value)
    assert "Zq7" not in shown and "Kx9" not in shown and "\\ud800" not in shown
    with pytest.raises(ValueError) as caught:
        CertKit.sign_pkcs7(certs.wrong_password.path, certs.wrong_password.password, "SHA256", "x")
    assert certs.wrong_password.password not in str(caught.value)
