"""Key pairs and certificate requests as JSON texts of PEM blocks."""
import json

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa

from velmora.certkit import CertKit


def load_pair(text):
    pair = json.loads(text)
    key = serialization.load_pem_private_key(pair["private_key"].encode(), password=None)
    return pair, key


@pytest.mark.parametrize("key_length, curve, bits", [
    (256, ec.SECP256R1, 256),
    (384, ec.SECP384R1, 384),
    (521, ec.SECP521R1, 521),
    (512, ec.SECP521R1, 521),
    (1024, None, 1024),
    (2048, None, 2048),
])
def test_key_pair_kinds(key_length, curve, bits):
    text = CertKit.generate_key_pair(key_length)
    assert CertKit.get_faultcode() == 0
    pair, key = load_pair(text)
    assert list(pair) == ["private_key", "public_key"]
    assert text == json.dumps(pair)  # the standard writer's defaults
    assert pair["private_key"].startswith("-----BEGIN PRIVATE KEY-----\n")  # unencrypted PKCS#8
    assert pair["public_key"] == key.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    assert key.key_size == bits
    if curve:
        assert isinstance(key.curve, curve)
    else:
        assert isinstance(key, rsa.RSAPrivateKey) and key.public_key().public_numbers().e == 65537


@pytest.mark.parametrize("key_length", [None, 128, 100, 2 ** 80])
def test_unsupported_sizes(certs, key_length):
    assert CertKit.sign_pkcs1(certs.good.path, certs.good.password, "SHA256", "x")
    assert CertKit.generate_key_pair(key_length) == ""
    assert CertKit.get_faultcode() == 5005


@pytest.mark.parametrize("failure, raised", [(ValueError, False), (RuntimeError, True)])
def test_a_failing_generation_leaves_the_failure_code(certs, monkeypatch, failure, raised):
    def broken(*args, **kwargs):
        raise failure("no entropy")
    monkeypatch.setattr(ec, "generate_private_key", broken)
    assert CertKit.sign_pkcs1(certs.good.path, certs.good.password, "SHA256", "x")
    if raised:
        with pytest.raises(RuntimeError):
            CertKit.generate_key_pair(256)
    else:
        assert CertKit.generate_key_pair(256) == ""
    assert CertKit.get_faultcode() == 5001


def test_csr_for_a_subject():
    subject = {"COMMON_NAME": "TWX1234567891", "COUNTRY_NAME": "TW", "common_name": "lower", "SERIAL": "1", 7: "x"}
    text = CertKit.generate_csr(256, "sha256", subject)
    assert CertKit.get_faultcode() == 0
    out = json.loads(text)
    assert list(out) == ["private_key", "public_key", "csr"]
    csr = x509.load_pem_x509_csr(out["csr"].encode())
    assert csr.is_signature_valid
    assert csr.subject.rfc4514_string() == "C=TW,CN=TWX1234567891"  # CN first in the request, shown last
    assert len(csr.subject.rdns) == 2
    assert csr.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode() == out["public_key"]
    assert out["csr"].startswith("-----BEGIN CERTIFICATE REQUEST-----") and out["csr"].endswith("\n")


def test_csr_with_an_rsa_key_and_no_subject():
    out = json.loads(CertKit.generate_csr(1024, "SHA512"))
    csr = x509.load_pem_x509_csr(out["csr"].encode())
    assert csr.subject.rfc4514_string() == "" and csr.signature_hash_algorithm.name == "sha512"


@pytest.mark.parametrize("arguments, code", [
    ((), 5040),                      # the key pair fails, and its "" is no JSON
    ((128, "SHA256"), 5040),
    ((256,), 5005),
    ((256, "NOHASH"), 5005),
])
def test_csr_refusals(arguments, code):
    assert CertKit.generate_csr(*arguments) == ""
    assert CertKit.get_faultcode() == code


@pytest.mark.parametrize("arguments, error", [
    ((256, "SHA256", {"COMMON_NAME": 5}), TypeError),   # the library refuses the value
    ((256, "SHAKE128"), TypeError),                     # a digest that needs parameters
])
def test_csr_failures_after_the_key_pair_raise_with_the_failure_code(arguments, error):
    with pytest.raises(error):
        CertKit.generate_csr(*arguments)
    assert CertKit.get_faultcode() == 5001
