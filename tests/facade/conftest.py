import pytest

import velmora.velmora as vm
from facade.support import CA_PASSWORD, CLIENTS, PASSWORD, USER, Errors, FakeClient, RecordingLogger
from sim import certs
from sim.webapi import WebApi


@pytest.fixture
def fake_clients(monkeypatch):
    """Every client class of the facade replaced by a recording fake."""
    FakeClient.events = []
    for attribute, class_name in CLIENTS:
        monkeypatch.setattr(vm, class_name, type(class_name, (FakeClient,), {"name": attribute}), raising=False)
    return FakeClient.events


@pytest.fixture
def logs(monkeypatch):
    RecordingLogger.made = []
    monkeypatch.setattr(vm, "BackgroundLogger", RecordingLogger)
    return RecordingLogger.made


@pytest.fixture
def api():
    with WebApi() as server:
        yield server


@pytest.fixture
def velmora(in_tmp_cwd, fake_clients, logs, capsys):
    """A facade with fake clients and an in-memory log; logged out afterwards."""
    facade = vm.Velmora()
    facade.on_error = Errors()
    capsys.readouterr()
    yield facade
    facade.logout()


@pytest.fixture
def logged_in(velmora, api, certificate):
    result = velmora.login(api.url, USER, PASSWORD, str(certificate), CA_PASSWORD)
    assert result == vm.LoginResponse(True, "")
    return velmora


@pytest.fixture(scope="session")
def cert_set(tmp_path_factory):
    return certs.make_cert_set(tmp_path_factory.mktemp("certs"), sign_id=USER)


@pytest.fixture(scope="session")
def certificate(cert_set):
    """The user's PKCS#12, issued to the sign id of the login reply."""
    return cert_set.good.path


@pytest.fixture(scope="session")
def foreign_certificate(cert_set):
    """A PKCS#12 whose subject does not belong to the sign id."""
    return cert_set.wrong_unit.path
