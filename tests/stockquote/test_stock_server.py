"""The simulated stock quote server: its login check and what it records and answers."""
import socket

import pytest

from sim.stockquote import (
    DATA06,
    HEAD_LOGIN,
    HEAD_QUERY,
    HEAD_REG,
    HEAD_REPLY,
    TICK,
    StockQuoteServer,
    body,
    frame,
    package,
)
from sim.tcpserver import cut_frames

USERID = "A123456789"


def request(head, transcode, code, end=b"\xaa"):
    return frame(head, bytes([transcode]) + b"  " + code.ljust(20).encode(), USERID, end)


@pytest.mark.parametrize("login, accepted", [
    (frame(HEAD_LOGIN, userid=USERID), True),
    (frame(HEAD_LOGIN, userid=USERID, end=b"\n"), False),    # the stock end byte is 0xAA
    (frame(HEAD_LOGIN, userid="SOMEONE"), False),
    (frame(HEAD_LOGIN, b"x", userid=USERID), False),
])
def test_login_check_then_requests_and_answers(login, accepted):
    with StockQuoteServer(userid=USERID) as server, socket.create_connection(("127.0.0.1", server.port)) as sock:
        server.answer(DATA06, "2330", package("6", TICK))
        sock.sendall(login + request(HEAD_REG, DATA06, "2330") + request(HEAD_QUERY, DATA06, "2330"))
        if not accepted:
            server.wait_for(lambda: len(server.refused) == 3)
            assert server.logins == [] and server.requests == []
            return
        server.wait_for(lambda: len(server.requests) == 2)
        assert server.logins == [USERID] and server.registered() == [(DATA06, "2330")]
        assert [r.key for r in server.requests] == [(HEAD_REG, DATA06, "2330"), (HEAD_QUERY, DATA06, "2330")]
        data = b""
        while not cut_frames(data)[0]:
            data += sock.recv(4096)
        (reply,), _ = cut_frames(data)
        assert reply.head == HEAD_REPLY and reply.end == b"\xaa" and reply.body == body(package("6", TICK))
