"""Sign.sign calls per second with a 2048-bit RSA certificate, where the time
goes, and a plain-Python implementation of the same work side by side.

Every call reads and decrypts the PKCS#12 file twice (once to sign, once to
check the subject), so decrypting it dominates: mostly the validation of the
RSA key that loading it performs. The whole call and each of its parts are
timed in the same rounds, so their figures can be set against each other.
"""
import re
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "src"), str(ROOT / "tests")]

from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.serialization import pkcs7, pkcs12  # noqa: E402
from report import breakdown, closing, median_times, note, opening  # noqa: E402

import velmora.core.sign as sign_module  # noqa: E402
from sim.certs import make_cert_set  # noqa: E402
from velmora.certkit import CertKit  # noqa: E402
from velmora.core.sign import Sign  # noqa: E402

TEXT = "X123456789LOGIN-SIGNATURE"
ROUNDS = 15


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

    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    stub = stub_kit(CertKit.sign_pkcs7(pfx.path, pfx.password, "SHA256", TEXT),
                    CertKit.parse_cert(pfx.path, pfx.password))

    def with_stub_kit():
        sign_module.CertKit = stub
        try:
            signer.sign(sign_id, TEXT, pfx.path, pfx.password)
        finally:
            sign_module.CertKit = CertKit

    # Every figure from the same rounds (see report.median_times): timed apart, each as its own best, the parts
    # of one run added up to more than the whole.
    t = median_times({
        "whole": lambda: signer.sign(sign_id, TEXT, pfx.path, pfx.password),
        "plain": lambda: plain_python_sign(sign_id, TEXT, pfx.path, pfx.password),
        "read": lambda: Path(pfx.path).read_bytes(),
        "decrypt": lambda: pkcs12.load_key_and_certificates(data, pfx.password.encode()),
        "key": lambda: serialization.load_pem_private_key(key_pem, None),
        "key unchecked": lambda: serialization.load_pem_private_key(key_pem, None,
                                                                    unsafe_skip_rsa_key_validation=True),
        "pkcs7": lambda: pkcs7.PKCS7SignatureBuilder().set_data(TEXT.encode()).add_signer(
            cert, key, hashes.SHA256()).sign(serialization.Encoding.DER, [pkcs7.PKCS7Options.NoAttributes]),
        "subject check": with_stub_kit,
        "sign_pkcs7": lambda: CertKit.sign_pkcs7(pfx.path, pfx.password, "SHA256", TEXT),
        "parse_cert": lambda: CertKit.parse_cert(pfx_file=pfx.path, pfx_password=pfx.password),
    }, ROUNDS)

    ms, total, plain = 1000.0, t["whole"], t["plain"]
    print(f"Sign.sign, RSA 2048, PKCS#12 of {len(data)} bytes ({label})")
    print(f"  velmora Sign.sign      {1 / total:8.1f} calls/s  {total * ms:7.3f} ms/call")
    print(f"  plain Python, same work{1 / plain:8.1f} calls/s  {plain * ms:7.3f} ms/call")
    note(f"Sign.sign ({label})", f"{total * ms:.1f} ms/call", plain / total)
    print(f"where the time of one Sign.sign goes (ms; every figure here is the median of {ROUNDS} rounds that "
          "make each call once):")
    decryption = "PKCS#12 decryption (x2)"
    rows = breakdown(total, {"file read (x2)": 2 * t["read"], decryption: 2 * t["decrypt"],
                                  "PKCS#7 signing": t["pkcs7"], "subject check and response": t["subject check"]},
                     rest="toolkit calls, fields, the rest")
    for part, seconds, share in rows:
        print(f"  {part:34s}{seconds * ms:9.4f}  ({share:5.1f}%)")
        if part == decryption:
            # A difference of two timings: at least nothing, at most the decryption itself.
            validation = min(max(0.0, 2 * (t["key"] - t["key unchecked"])), seconds)
            print(f"  {'  of which RSA key validation (x2)':34s}{validation * ms:9.4f}  "
                  f"({100 * validation / seconds if seconds else 0:5.1f}% of it)")
    print(f"  (sign_pkcs7 alone {t['sign_pkcs7'] * ms:.3f} ms, parse_cert alone {t['parse_cert'] * ms:.3f} ms)")


def main():
    opening("Sign.sign calls a second with a 2048-bit RSA certificate, beside plain Python doing the same work, "
            "and where the time of one call goes (no floor: the cryptography library does the work)")
    with tempfile.TemporaryDirectory() as folder:
        certs = make_cert_set(folder)
        measure(certs.good, certs.sign_id, "the library's best available encryption")
        measure(legacy_copy(certs.good, Path(folder) / "legacy.pfx"), certs.sign_id, "3DES, 2048 rounds")
    closing()


if __name__ == "__main__":
    main()
