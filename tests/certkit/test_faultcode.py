"""The per-thread return code, test mode and the shape of the two toolkit classes."""
import inspect
import threading
from typing import Optional

import pytest

import velmora.certkit
from velmora.certkit.certkit import CertKit
from velmora.certkit.certkitcore import CertKitCore

OPERATIONS = ["sign_pkcs1", "sign_pkcs7", "parse_cert", "generate_key_pair", "generate_csr", "get_faultcode"]


@pytest.fixture(params=[CertKitCore, CertKit], ids=["core", "front"])
def kit(request):
    return request.param


def test_a_thread_that_ran_nothing_reads_the_general_failure(kit, certs, on_new_thread):
    assert kit.sign_pkcs7(certs.good.path, certs.good.password, "SHA256", "x")
    assert kit.get_faultcode() == 0
    assert on_new_thread(kit.get_faultcode) == 5001


def test_two_threads_keep_their_own_codes(kit, certs):
    # Both sign first, then both read: neither sees the other's code.
    both_signed = threading.Barrier(2, timeout=30)

    def sign_then_read(pfx):
        kit.sign_pkcs7(pfx.path, pfx.password, "SHA256", "x")
        both_signed.wait()
        return kit.get_faultcode(), kit.get_faultcode()

    results = {}
    threads = [threading.Thread(target=lambda n=n, p=p: results.__setitem__(n, sign_then_read(p)))
               for n, p in [("good", certs.good), ("missing", certs.missing)]]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
    assert results == {"good": (0, 0), "missing": (5010, 5010)}


@pytest.mark.parametrize("call, argument", [
    (lambda k: k.sign_pkcs1(None, "pw", "SHA256", "x"), "pfx_file"),
    (lambda k: k.sign_pkcs7("f", b"pw", "SHA256", "x"), "pfx_password"),
    (lambda k: k.parse_cert(base64_cert=type("Text", (str,), {})("QQ==")), "base64_cert"),
    (lambda k: k.generate_key_pair(True), "key_length"),
    (lambda k: k.generate_key_pair(2048.0), "key_length"),
    (lambda k: k.generate_csr(256, "SHA256", [("COMMON_NAME", "a")]), "subject"),
])
def test_a_refused_argument_names_itself_and_keeps_the_code(kit, certs, call, argument):
    kit.sign_pkcs7(certs.missing.path, certs.missing.password, "SHA256", "x")
    with pytest.raises(TypeError, match=f"'{argument}'"):
        call(kit)
    assert kit.get_faultcode() == 5010


@pytest.mark.parametrize("call", [
    lambda k: k.get_faultcode(1),
    lambda k: k.sign_pkcs1("f", "pw", "SHA256"),
    lambda k: k.sign_pkcs7("f", "pw", "SHA256", "x", False, 1),
    lambda k: k.parse_cert("f", pfx_file="g"),
    lambda k: k.generate_key_pair(size=256),
])
def test_wrong_calls_are_type_errors(kit, call):
    with pytest.raises(TypeError):
        call(kit)


def test_test_mode_lets_signing_failures_through(kit, certs, test_mode):
    assert kit.sign_pkcs7(certs.missing.path, "pw", "SHA256", "x") == ""
    test_mode(True)
    with pytest.raises(FileNotFoundError):
        kit.sign_pkcs7(certs.missing.path, "pw", "SHA256", "x")
    assert kit.get_faultcode() == 5001
    with pytest.raises(AttributeError):
        kit.sign_pkcs1(certs.good.path, certs.good.password, "NOHASH", "x")
    assert kit.get_faultcode() == 5001
    # Only signing reads the flag.
    assert kit.parse_cert(certs.missing.path, "pw") == {}
    assert kit.get_faultcode() == 5010


def test_classes_list_their_operations_in_order():
    for cls in (CertKitCore, CertKit):
        assert [n for n in vars(cls) if not n.startswith("_")] == OPERATIONS
        assert all(isinstance(vars(cls)[n], staticmethod) for n in OPERATIONS)
    assert velmora.certkit.CertKit is CertKit


def test_signatures_and_annotations():
    sig = inspect.signature(CertKit.sign_pkcs7)
    assert list(sig.parameters) == ["pfx_file", "pfx_password", "hash_algorithm", "plaintext", "detached"]
    assert sig.parameters["detached"].default is False
    assert CertKit.parse_cert.__annotations__ == {
        "pfx_file": "Optional[str]", "pfx_password": "Optional[str]", "base64_cert": "Optional[str]",
        "return": "dict"}
    assert CertKitCore.generate_csr.__annotations__ == {
        "key_length": Optional[int], "hash_algorithm": Optional[str], "subject": Optional[dict], "return": str}
    assert CertKitCore.sign_pkcs7.__annotations__["detached"] is bool
    assert CertKit.get_faultcode.__annotations__ == {"return": "int"}
    assert CertKit.generate_key_pair.__qualname__ == "CertKit.generate_key_pair"
