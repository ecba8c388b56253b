"""Package entry, version, stubs, certificate toolkit code and constant tables."""
import importlib.machinery
import importlib.metadata
import importlib.util
import pathlib
import shutil
import sys

import pytest

import velmora
from velmora.certkit.faultcode import ErrCode
from velmora.certkit.flag import Flag


def test_version_is_dotted_digits():
    assert velmora.__version__ == "1.0.0"


def test_one_version(in_tmp_cwd, capsys):
    """What `Velmora()` prints and login sends is the package's version."""
    import velmora.velmora as facade

    facade.Velmora()
    assert facade.__version__ is velmora.__version__
    assert capsys.readouterr().out == f"The package version is {velmora.__version__}\n"


def test_installed_metadata_carries_the_version():
    try:
        installed = importlib.metadata.version("velmora")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("not installed: make wheel-test checks the installed package's metadata")
    assert installed == velmora.__version__


BUILT_FOR_311 = "velmora.cpython-311-x86_64-linux-gnu.so"


@pytest.mark.parametrize("modules, version, refusal", [
    ([BUILT_FOR_311], (3, 12), r"^velmora is built for CPython 3\.11, not for this interpreter \(CPython 3\.12, "),
    ([BUILT_FOR_311, "velmora.cpython-313-x86_64-linux-gnu.so"], (3, 12),
     r"^velmora is built for CPython 3\.11 and CPython 3\.13, not for this interpreter \(CPython 3\.12, "),
    ([BUILT_FOR_311, "velmora.cpython-312-x86_64-linux-gnu.so"], (3, 12), None),  # built for this one too
    ([], (3, 11), None),  # not built yet: the interpreter's own error says which module is missing
], ids=["built for 3.11, run by 3.12", "built for 3.11 and 3.13", "built for 3.12 too", "3.11, not built"])
def test_an_interpreter_the_modules_are_not_built_for_is_told_which_they_are(tmp_path, monkeypatch, modules,
                                                                             version, refusal):
    package = tmp_path / "velmora"
    package.mkdir()
    shutil.copy(velmora.__file__, package / "__init__.py")
    for name in modules:
        (package / name).touch()
    monkeypatch.setattr(sys, "version_info", (*version, 0, "final", 0))
    monkeypatch.setattr(importlib.machinery, "EXTENSION_SUFFIXES",
                        [f".cpython-{version[0]}{version[1]}-x86_64-linux-gnu.so", ".abi3.so", ".so"])
    module_spec = importlib.util.spec_from_file_location("velmora_copy", package / "__init__.py")
    copy = importlib.util.module_from_spec(module_spec)
    if refusal:
        with pytest.raises(ImportError, match=refusal):
            module_spec.loader.exec_module(copy)
    else:
        module_spec.loader.exec_module(copy)
        assert copy.__version__ == velmora.__version__


def test_stubs_are_shipped():
    package = pathlib.Path(velmora.__file__).parent
    modules = list(package.rglob("*.so"))
    assert (package / "py.typed").is_file() and modules
    assert [m for m in modules if not m.with_name(m.name.split(".")[0] + ".pyi").is_file()] == []


def test_init_module_is_only_its_description(run_python):
    code = (
        "import sys; before = set(sys.modules); import velmora.init as m; "
        "new = sorted(n for n in set(sys.modules) - before if n.startswith('velmora') and n != 'velmora.init'); "
        "print(repr(m.__doc__)); print(new); "
        "print(sorted(k for k in vars(m) if not k.startswith('__')))"
    )
    out = run_python(code).stdout
    doc, new, names = out.splitlines()
    assert doc == repr("\nExpose as a single library for user to use\n\n")
    assert new == "['velmora']" or new == "[]"  # the package itself, nothing of the system
    assert names == "[]"


def public(cls):
    return [(k, v) for k, v in vars(cls).items() if not k.startswith("_")]


def test_errcode_table():
    table = public(ErrCode)
    assert len(table) == 90
    assert table[0] == ("KX_RTN_SUCCESS", 0) and table[1] == ("KX_RTN_ERROR", 5001)
    assert table[-1] == ("KX_RTN_SOCKET_SETNONBLOCK_ERROR", 5511)
    assert all(type(v) is int and (v == 0 or 5001 <= v <= 5909) for _, v in table)
    assert ErrCode.KX_RTN_CERT_REVOKED == ErrCode.KX_RTN_CERT_UNSPECIFIED == 5020
    # The values the signing compares with literals.
    assert [ErrCode.KX_RTN_CERT_NOT_FOUND, ErrCode.KX_RTN_CERT_EXPIRED, ErrCode.KX_RTN_CERT_NOT_YET_VALID,
            ErrCode.KX_RTN_CERT_EXPIRE_OR_NOT_YET_USE, ErrCode.KX_RTN_UNMATCH_CERT_KEY,
            ErrCode.KX_RTN_SIGN_ERROR, ErrCode.KX_RTN_OPERATION_CANCELED] == [5010, 5011, 5012, 5013, 5060, 5061, 5070]


def test_flag_table():
    table = public(Flag)
    assert len(table) == 116
    texts = [(k, v) for k, v in table if type(v) is str]
    assert texts == [("KX_ALGOR_MD5", "MD5"), ("KX_ALGOR_SHA1", "SHA1"), ("KX_ALGOR_SHA224", "SHA224"),
                     ("KX_ALGOR_SHA256", "SHA256"), ("KX_ALGOR_SHA384", "SHA384"), ("KX_ALGOR_SHA512", "SHA512")]
    assert all(type(v) is int for k, v in table if (k, v) not in texts)
    assert Flag.KX_ALGOR_SHA256_SHA1 == 8
    assert Flag.KX_FLAG_VERIFY_FULL == Flag.KX_FLAG_VERIFY_CERTCHAIN | Flag.KX_FLAG_VERIFY_CRL == 3
    assert Flag.KX_FLAG_1_5_COMPATABLE == Flag.KX_FLAG_DATA_APPEND_NULL | Flag.KX_FLAG_DETACHMSG == 278528
    assert Flag.KX_FLAG_VERIFY_CONTENT_ONLY == 0
    assert table[0] == ("KX_FLAG_VERIFY_CRL", 2) and table[-1] == ("KX_TYPE_CRLEXT_CRLNUMBER", 3)


@pytest.mark.parametrize("cls", [ErrCode, Flag])
def test_tables_are_plain_classes(cls):
    assert cls.__bases__ == (object,)
    assert [k for k, v in vars(cls).items() if callable(v) and not k.startswith("__")] == []
