"""The toolkit front: forwards by position to the core it finds at call time,
and checks the core's result type."""
import pytest

import velmora.certkit.certkit as front_module
from velmora.certkit import CertKit


class RecordingCore:
    """Stands in for the core: records calls and returns a chosen result."""
    calls = []
    result = ""

    @staticmethod
    def _record(name, *args):
        RecordingCore.calls.append((name, args))
        return RecordingCore.result

    sign_pkcs1 = staticmethod(lambda *a: RecordingCore._record("sign_pkcs1", *a))
    sign_pkcs7 = staticmethod(lambda *a: RecordingCore._record("sign_pkcs7", *a))
    parse_cert = staticmethod(lambda *a: RecordingCore._record("parse_cert", *a))
    generate_key_pair = staticmethod(lambda *a: RecordingCore._record("generate_key_pair", *a))
    generate_csr = staticmethod(lambda *a: RecordingCore._record("generate_csr", *a))
    get_faultcode = staticmethod(lambda *a: RecordingCore._record("get_faultcode", *a))


@pytest.fixture
def core(monkeypatch):
    RecordingCore.calls = []
    RecordingCore.result = ""
    monkeypatch.setattr(front_module, "CertKitCore", RecordingCore)
    return RecordingCore


@pytest.mark.parametrize("call, forwarded", [
    (lambda: CertKit.sign_pkcs7("f", "p", "SHA256", "t"), ("sign_pkcs7", ("f", "p", "SHA256", "t", False))),
    (lambda: CertKit.sign_pkcs7(plaintext="t", detached=1, pfx_file="f", pfx_password="p", hash_algorithm="h"),
     ("sign_pkcs7", ("f", "p", "h", "t", 1))),
    (lambda: CertKit.sign_pkcs1("f", "p", hash_algorithm="h", plaintext="t"), ("sign_pkcs1", ("f", "p", "h", "t"))),
    (lambda: CertKit.parse_cert(base64_cert="b"), ("parse_cert", (None, None, "b"))),
    (lambda: CertKit.generate_key_pair(), ("generate_key_pair", (None,))),
    (lambda: CertKit.generate_csr(subject={}), ("generate_csr", (None, None, {}))),
    (lambda: CertKit.get_faultcode(), ("get_faultcode", ())),
])
def test_forwards_every_argument_by_position(core, call, forwarded):
    core.result = None
    assert call() is None
    assert core.calls == [forwarded]


@pytest.mark.parametrize("call, result", [
    (lambda: CertKit.sign_pkcs1("f", "p", "h", "t"), b"bytes"),
    (lambda: CertKit.parse_cert(), [("subject", "x")]),
    (lambda: CertKit.get_faultcode(), True),
    (lambda: CertKit.generate_key_pair(256), type("Text", (str,), {})("x")),
])
def test_a_result_of_another_type_is_refused(core, call, result):
    core.result = result
    with pytest.raises(TypeError, match="return value"):
        call()


def test_a_refused_argument_never_reaches_the_core(core):
    with pytest.raises(TypeError, match="'pfx_file'"):
        CertKit.sign_pkcs1(None, "p", "h", "t")
    assert core.calls == []


def test_core_results_and_codes_pass_through(certs):
    assert CertKit.parse_cert() == {} and CertKit.get_faultcode() == 5005
    assert CertKit.generate_key_pair() == "" and CertKit.get_faultcode() == 5005
