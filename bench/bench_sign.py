"""Sign.sign calls per second with a 2048-bit RSA certificate, where the time
goes, and a plain-Python implementation of the same work side by side.

Every call reads and decrypts the PKCS#12 file twice (once to sign, once to
check the subject), so the file's key-derivation cost dominates.
"""
import re
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "src"), str(ROOT / "tests")]

from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.serialization import pkcs7, pkcs12  # noqa: E402

import velmora.core.sign as sign_module  # noqa: E402
from sim.certs import make_cert_set  # noqa: E402
from velmora.certkit import CertKit  # noqa: E402
from velmora.core.sign import Sign  # noqa: E402

TEXT = "X123456789LOGIN-SIGNATURE"
BATCH_SECONDS = 0.3
BATCHES = 5


def per_call(fn):
    """Seconds per call of fn(): the best mean of several timed batches."""
    fn()
    calls, start = 0, time.perf_counter()
    while time.perf_counter() - start < BATCH_SECONDS:
        fn()
        calls += 1
    best = float("inf")
    for _ in range(BATCHES):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def plain_python_sign(sign_id, text, path, password):
    """The same work written directly against the library."""
    def load():
        with open(path, "rb") as f:
            return pkcs12.load_key_and_certificates(f.read(), password.encode("utf-8"))
    key, cert, _ = load()
    der = (pkcs7.PKCS7SignatureBuilder().set_data(text.encode("utf-8")).add_signer(cert, key, hashes.SHA256())
           .sign(serialization.Encoding.DER, [pkcs7.PKCS7Options.NoAttributes]))
    _, cert, _ = load()
    found = re.search("CN=(?P<CN>[^,]+),OU=(?P<OU>[^,]+)", cert.subject.rfc4514_string())
    return bool(found) and found["CN"] == "TW" + sign_id + "1" and found["OU"] == "ORBLAX" and der


def legacy_copy(pfx, path):
    """The same key and certificate under the older, cheaper encryption many
    issued certificate files still use (3DES, 2048 key-derivation rounds)."""
    encryption = (serialization.PrivateFormat.PKCS12.encryption_builder().kdf_rounds(2048)
                  .key_cert_algorithm(pkcs12.PBES.PBESv1SHA1And3KeyTripleDESCBC).hmac_hash(hashes.SHA1())
                  .build(pfx.password.encode()))
    Path(path).write_bytes(pkcs12.serialize_key_and_certificates(b"legacy", pfx.key, pfx.cert, None, encryption))
    return type(pfx)(str(path), pfx.password, pfx.key, pfx.cert)


def stub_kit(signature, fields):
    """A toolkit that answers at once, so only Sign's own work is timed."""
    class Stub:
        sign_pkcs7 = staticmethod(lambda *args: signature)
        get_faultcode = staticmethod(lambda: 0)
        parse_cert = staticmethod(lambda **kwargs: fields)
    return Stub


def measure(pfx, sign_id, label):
    data = Path(pfx.path).read_bytes()
    key, cert, _ = pkcs12.load_key_and_certificates(data, pfx.password.encode())
    signer = Sign()
    assert signer.sign(sign_id, TEXT, pfx.path, pfx.password).isok

    total = per_call(lambda: signer.sign(sign_id, TEXT, pfx.path, pfx.password))
    plain = per_call(lambda: plain_python_sign(sign_id, TEXT, pfx.path, pfx.password))
    read = per_call(lambda: Path(pfx.path).read_bytes())
    decrypt = per_call(lambda: pkcs12.load_key_and_certificates(data, pfx.password.encode()))
    pkcs7_only = per_call(lambda: pkcs7.PKCS7SignatureBuilder().set_data(TEXT.encode()).add_signer(
        cert, key, hashes.SHA256()).sign(serialization.Encoding.DER, [pkcs7.PKCS7Options.NoAttributes]))
    sign_pkcs7 = per_call(lambda: CertKit.sign_pkcs7(pfx.path, pfx.password, "SHA256", TEXT))
    parse = per_call(lambda: CertKit.parse_cert(pfx_file=pfx.path, pfx_password=pfx.password))
    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    key_check = per_call(lambda: serialization.load_pem_private_key(key_pem, None)) - per_call(
        lambda: serialization.load_pem_private_key(key_pem, None, unsafe_skip_rsa_key_validation=True))
    sign_module.CertKit = stub_kit(CertKit.sign_pkcs7(pfx.path, pfx.password, "SHA256", TEXT),
                                   CertKit.parse_cert(pfx.path, pfx.password))
    subject_check = per_call(lambda: signer.sign(sign_id, TEXT, pfx.path, pfx.password))
    sign_module.CertKit = CertKit

    ms = 1000.0
    print(f"Sign.sign, RSA 2048, PKCS#12 of {len(data)} bytes ({label})")
    print(f"  velmora Sign.sign      {1 / total:8.1f} calls/s  {total * ms:7.3f} ms/call")
    print(f"  plain Python, same work{1 / plain:8.1f} calls/s  {plain * ms:7.3f} ms/call")
    print("where the time of one Sign.sign goes (ms):")
    rows = [
        ("file read (x2)", 2 * read),
        ("PKCS#12 decryption (x2)", 2 * decrypt),
        ("  of which RSA key validation (x2)", 2 * key_check),
        ("PKCS#7 signing", pkcs7_only),
        ("subject check and response", subject_check),
    ]
    rows.append(("toolkit calls, fields, the rest", total - 2 * read - 2 * decrypt - pkcs7_only - subject_check))
    for label, seconds in rows:
        print(f"  {label:34s}{seconds * ms:9.4f}  ({100 * seconds / total:5.1f}%)")
    print(f"  (sign_pkcs7 alone {sign_pkcs7 * ms:.3f} ms, parse_cert alone {parse * ms:.3f} ms)")


def main():
    with tempfile.TemporaryDirectory() as folder:
        certs = make_cert_set(folder)
        measure(certs.good, certs.sign_id, "the library's best available encryption")
        measure(legacy_copy(certs.good, Path(folder) / "legacy.pfx"), certs.sign_id, "3DES, 2048 rounds")


if __name__ == "__main__":
    main()
