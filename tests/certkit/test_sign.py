"""Signing for a sign id: the signature, the subject check and the failure texts."""
import base64
import os

import pytest

import velmora.core.sign as sign_module
from sim.certs import PASSWORD, name, self_signed, write_pfx
from velmora.certkit import CertKit
from velmora.core.sign import Sign

ID = "X123456789"
CN = "TWX1234567891"


def test_the_certificate_of_the_id_signs(certs, openssl):
    response = Sign().sign(ID, "登入 LOGIN", certs.good.path, certs.good.password)
    assert (response.isok, response.errorcode, response.errormsg) == (True, "", "")
    der = base64.b64decode(response.sign_data)
    content = openssl("cms", "-verify", "-noverify", "-binary", "-inform", "DER", input=der).stdout
    assert content == "登入 LOGIN".encode()


def test_another_id_is_refused_with_the_parsed_certificate(certs):
    response = Sign().sign("X12345678", "x", certs.good.path, certs.good.password)
    assert (response.isok, response.errorcode, response.sign_data) == (False, "", "")
    fields = CertKit.parse_cert(certs.good.path, certs.good.password)
    assert response.errormsg == "憑證資訊不正確X12345678 " + str(fields)
    assert response.errormsg.startswith("憑證資訊不正確X12345678 {'subject': ")
    assert certs.good.password not in response.errormsg


# Subjects as certificate order (shown last to first), and whether they pass for ID.
@pytest.mark.parametrize("subject, passes", [
    (name(("C", "TW"), ("O", "Example"), ("OU", "ORBLAX"), ("CN", CN)), True),
    (name(("CN", CN), ("OU", "ORBLAX")), False),                       # OU=ORBLAX,CN=... : unit first
    (name(("OU", "ORBLAX"), ("O", "Example"), ("CN", CN)), False),     # another part between
    (name(("OU", "ORBLAX2"), ("CN", CN)), False),                      # the whole unit counts
    (name(("OU", "ORBLAX"), ("CN", "twX1234567891")), False),          # case counts
    (name(("OU", "ORBLAX"), ("CN", CN + "0")), False),
    (name(("OU", "ORBLAX"), ("CN", CN), ("OU", "OTHER"), ("CN", "TWY1")), False),  # the first pair decides
    (name(("OU", "OTHER"), ("CN", "TWY1"), ("OU", "ORBLAX"), ("CN", CN)), True),
    # A look-alike inside another attribute's value is no common name.
    (name(("C", "TW"), ("OU", "ORBLAX"), ("L", "EvilCN=" + CN)), False),
    (name(("C", "TW"), ("OU", "ORBLAX"), ("L", "Evil,CN=" + CN)), False),
], ids=["good", "unit-first", "between", "unit-suffix", "case", "cn-suffix", "first-pair-bad",
        "first-pair-good", "inside-value", "inside-escaped-value"])
def test_subject_check(certs, tmp_path, subject, passes):
    pfx = write_pfx(tmp_path / "c.pfx", certs.rsa_key, self_signed(certs.rsa_key, subject))
    response = Sign().sign(ID, "x", pfx.path, pfx.password)
    assert response.isok is passes
    assert bool(response.sign_data) is passes
    assert response.errormsg.startswith("" if passes else "憑證資訊不正確" + ID + " {")


@pytest.mark.parametrize("pfx, code, text", [
    ("missing", 5010, "無法在MS CryptoAPI Database 中找到 指定憑證!"),
    ("wrong_password", 5010, "無法在MS CryptoAPI Database 中找到 指定憑證!"),
    ("no_cert", 5001, "憑證問題 - 錯誤代碼: 5001"),
])
def test_a_refused_signing_carries_the_code_and_its_text(certs, pfx, code, text):
    chosen = getattr(certs, pfx)
    response = Sign().sign(ID, "x", chosen.path, chosen.password)
    assert (response.isok, response.sign_data) == (False, "")
    assert response.errorcode == code and type(response.errorcode) is int
    assert response.errormsg == f"簽章發生錯誤{text} {code}"


@pytest.mark.parametrize("code, text", [
    (5070, "使用者按下 取消 按鈕!"),
    (5011, "憑證已過期!"),
    (5011.0, "憑證已過期!"),
    (5010, "無法在MS CryptoAPI Database 中找到 指定憑證!"),
    (5012, "憑證尚未合法,無法使用"),
    (5013, "憑證可能過期或無法使用!"),
    (5060, "錯誤的憑證或金鑰!"),
    (5061, "簽章失敗!"),
    ("5011", "憑證問題 - 錯誤代碼: 5011"),
    (5005, "憑證問題 - 錯誤代碼: 5005"),
])
def test_error_messages(code, text):
    assert Sign().get_sign_error_msg(code) == text


def test_a_file_that_vanishes_before_the_subject_check_is_a_failed_signing(certs, tmp_path, monkeypatch):
    pfx = write_pfx(tmp_path / "brief.pfx", certs.rsa_key, certs.good.cert)

    class VanishingKit(CertKit):
        @staticmethod
        def sign_pkcs7(*args):
            signature = CertKit.sign_pkcs7(*args)
            os.remove(pfx.path)
            return signature

    monkeypatch.setattr(sign_module, "CertKit", VanishingKit)
    response = Sign().sign(ID, "x", pfx.path, pfx.password)
    assert (response.isok, response.errorcode, response.sign_data) == (False, 5010, "")
    assert response.errormsg == "簽章發生錯誤無法在MS CryptoAPI Database 中找到 指定憑證! 5010"


def test_toolkit_calls_in_order_on_the_calling_thread(certs, monkeypatch):
    calls = []

    class RecordingKit(CertKit):
        pass
    for op in ("sign_pkcs7", "get_faultcode", "parse_cert"):
        real = getattr(CertKit, op)
        setattr(RecordingKit, op, staticmethod(
            lambda *a, _op=op, _real=real, **k: (calls.append((_op, a, k)), _real(*a, **k))[1]))
    monkeypatch.setattr(sign_module, "CertKit", RecordingKit)
    assert Sign().sign(ID, "text", certs.good.path, PASSWORD).isok
    assert calls == [
        ("sign_pkcs7", (certs.good.path, PASSWORD, "SHA256", "text"), {}),
        ("get_faultcode", (), {}),
        ("parse_cert", (), {"pfx_file": certs.good.path, "pfx_password": PASSWORD}),
    ]


def test_wrong_arguments_raise(certs):
    with pytest.raises(TypeError, match="'pfx_file'"):
        Sign().sign(ID, "x", None, "pw")
    with pytest.raises(TypeError):
        Sign().sign(1234, "x", certs.good.path, certs.good.password)  # "TW" + id
    with pytest.raises(TypeError):
        Sign().sign(ID, "x", certs.good.path)
    with pytest.raises(TypeError):
        Sign().sign(ID, "x", certs.good.path, certs.good.password, other=1)


def test_records_are_fresh_and_the_class_defaults_stay(certs):
    first = Sign().sign("X0", "x", certs.missing.path, "pw")
    first.isok = "changed"
    second = Sign().sign("X0", "x", certs.missing.path, "pw")
    assert second is not first and second.isok is False
    response_class = Sign.SignResponse
    assert response_class.__qualname__ == "Sign.SignResponse"
    assert vars(response_class()) == {}
    assert [(f, getattr(response_class, f)) for f in response_class.__annotations__] == [
        ("isok", False), ("errorcode", ""), ("errormsg", ""), ("sign_data", "")]
