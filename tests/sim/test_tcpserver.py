"""The TCP frame server itself: framing, recording, scripted writes and faults."""

import socket

import pytest

from sim.tcpserver import Frame, FrameServer, cut_frames, frame


@pytest.fixture
def server():
    with FrameServer() as s:
        yield s


def client(server):
    count = len(server.connections) + 1
    sock = socket.create_connection(server.address, timeout=5)
    return sock, server.wait_connection(count)


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        if not piece:
            break
        data += piece
    return data


def test_frame_layout_and_cutting():
    f = frame(0x31, b"body", header=b"HDR", end=b"\r")
    assert len(f) == 50 + 4 + 1
    assert f[:4] == b"1HDR" and f[4:48] == b" " * 44 and f[48:50] == b"\x00\x04"
    parsed = Frame(f)
    assert (parsed.head, parsed.body, parsed.end, parsed.header) == (b"1", b"body", b"\r", f[:50])
    frames, rest = cut_frames(f + frame(b"\x02") + f[:10])
    assert [x.raw for x in frames] == [f, frame(2)] and rest == f[:10]
    assert frame(1, b"ab", length=300)[48:50] == b"\x01\x2c"  # announces more than it holds
    with pytest.raises(ValueError):
        frame(1, header=b"x" * 48)


def test_records_frames_and_runs_the_handler(server):
    server.handler = lambda peer, f: peer.send(frame(0x13, f.body))
    sock, peer = client(server)
    with sock:
        first, second = frame(1, b"one"), frame(2, b"two")
        sock.sendall(first + second[:20])
        sock.sendall(second[20:])
        assert [f.raw for f in peer.wait_frames(2)] == [first, second]
        assert peer.received == first + second
        assert read_exactly(sock, 2 * 54) == frame(0x13, b"one") + frame(0x13, b"two")
        server.silent = True
        sock.sendall(frame(3))
        peer.wait_frames(3)
        sock.settimeout(0.2)
        with pytest.raises(TimeoutError):
            sock.recv(1)


@pytest.mark.parametrize("chunks", [None, 7, [10, 30]])
def test_scripted_writes_carry_the_same_bytes(server, chunks):
    sock, peer = client(server)
    with sock:
        payload = [frame(1, b"a" * 40), frame(2, b"b")]
        peer.send(*payload, chunks=chunks)
        assert read_exactly(sock, sum(map(len, payload))) == b"".join(payload)


def test_drop_reset_refuse_and_listen_again(server):
    sock, peer = client(server)
    with sock:
        peer.drop()
        assert sock.recv(10) == b""
        assert not peer.closed_by_client
    sock, peer = client(server)
    with sock:
        peer.reset()
        with pytest.raises(ConnectionResetError):
            sock.recv(10)
    port = server.port
    server.refuse()
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(server.address, timeout=5)
    server.listen()
    assert server.port == port
    sock, peer = client(server)
    with sock:
        sock.shutdown(socket.SHUT_WR)
        peer.wait_closed()
        assert peer.closed_by_client


def test_waits_have_deadlines(server):
    with pytest.raises(TimeoutError):
        server.wait_connection(timeout=0.05)
    sock, peer = client(server)
    with sock, pytest.raises(TimeoutError):
        peer.wait_frames(1, timeout=0.05)
