"""A long account reply: its response line, str(reply) as the book's log keeps it, cut with the marker the log
writes; its rows freed by the book only where nobody else holds them."""
import json
import re

import pytest

from sim.account import envelope, row, verdict_row
from velmora.core.logger import BackgroundLogger
from velmora.core.weblink import HttpResponse

from .conftest import CLIENTS
from .test_account_queries import OPS

STAMP = len("2026-01-02 03:04:05.678 ")
MARKER = re.compile(rb"\xe2\x80\xa6 \[(\d+) bytes left out\]$")
RECORD_OPS = [op for op in OPS if op.record is not None]


def long_rows(op, count):
    """Rows whose texts hold three-byte characters, so that a cut may fall inside one."""
    names = {"103": "product_name", "102": "product_name", "002": "abbreviation", "021": "abbreviation"}
    extra = {names[op.function]: "臺股期貨"} if op.function in names else {}
    return [row(op.function, total_count=str(count), current_count=str(n + 1), **extra) for n in range(count)]


def response_line(lines, op):
    found = [line for line in lines if line[STAMP:].startswith(f"{op.tag} -response ".encode())]
    assert len(found) == 1
    return found[0][STAMP:]


@pytest.mark.parametrize("op", RECORD_OPS, ids=str)
@pytest.mark.parametrize("past_a_character", [0, 1, 2])
def test_a_long_reply_is_cut_where_the_log_cuts_it(op, past_a_character, start_book, service, monkeypatch,
                                                   in_tmp_cwd):
    rows = long_rows(op, 300)
    full = f"{op.tag} -response {HttpResponse(True, 200, '', rows)}".encode()
    # A bound whose cut, once the marker has its room, falls on a character's first, second or third byte.
    at = full.index("臺".encode(), 2000) if "臺".encode() in full else 2000
    marker_room = len(f"… [{len(full)} bytes left out]".encode())
    bound = at + past_a_character + marker_room
    module, _, name = CLIENTS[op.client]
    monkeypatch.setattr(BackgroundLogger, "max_line_bytes", bound)
    monkeypatch.setattr(module, "BackgroundLogger", BackgroundLogger)  # a real log, which cuts its lines
    service.script(op.function, rows=rows)
    book = start_book(op.client)
    response = op.call(book)
    book.close()

    expected = op.record(rows[0]) if op.single else [op.record(r) for r in rows]
    assert response == op.response(ok=True, error="", data=expected)
    line = response_line((in_tmp_cwd / "logs" / f"{name}.txt").read_bytes().splitlines(), op)
    marker = MARKER.search(line)
    kept = line[:marker.start()]
    # The text as str(reply) reads, up to a whole character, and an honest count of what follows.
    assert kept == full[:len(kept)] and kept.decode("utf-8")
    assert int(marker.group(1)) == len(full) - len(kept)
    assert bound - marker_room - 2 <= len(kept) and len(line) <= bound


@pytest.mark.parametrize("bound", [1, 20, len("… [18446744073709551615 bytes left out]".encode())])
def test_a_bound_with_no_room_for_the_marker_is_left_to_the_log(bound, start_book, service, monkeypatch, in_tmp_cwd):
    op = RECORD_OPS[0]
    rows = long_rows(op, 50)
    full = f"{op.tag} -response {HttpResponse(True, 200, '', rows)}".encode()
    module, _, name = CLIENTS[op.client]
    monkeypatch.setattr(BackgroundLogger, "max_line_bytes", bound)
    monkeypatch.setattr(module, "BackgroundLogger", BackgroundLogger)
    service.script(op.function, rows=rows)
    book = start_book(op.client)
    assert op.call(book).ok
    book.close()

    def cut_of_the_response(line):
        marker = MARKER.search(line[STAMP:])
        kept = line[STAMP:][:marker.start()] if marker else None
        return marker and full.startswith(kept) and int(marker.group(1)) == len(full) - len(kept)

    lines = (in_tmp_cwd / "logs" / f"{name}.txt").read_bytes().splitlines()
    (line,) = [line for line in lines if cut_of_the_response(line)]
    assert len(line[STAMP:]) - len(MARKER.search(line[STAMP:]).group(0)) <= bound


NET = next(op for op in OPS if (op.client, op.name) == ("home", "get_net"))
DEEP: list = []
for _ in range(40):
    DEEP = [DEEP]


@pytest.mark.parametrize("rows", [
    [{"a": [1, 2.5, None, True, False], "": {}, "b'": [[[]]]}, [], {}],
    ["it's", 'say "hi"', "both ' and \"", "back\\slash", "tab\tnew\nline\r", "\x00\x1f\x7f", "\x85\u2028\u00a0",
     "臺股 ok", "😀", "x" * 300, "'" * 200],
    [0, -1, 2**63, -2**64, 10**30, 0.1, 1e16, 1e-7, -0.0, 1.5e300, float("nan"), float("-inf")],
    ["\ud800 a lone surrogate"],
    DEEP,
], ids=["containers", "texts", "numbers", "surrogate", "deep"])
def test_the_response_line_reads_as_str_of_the_reply(rows, start_book, service):
    data = [{**verdict_row(), "extra": rows}, *rows]
    service.script(NET.function, raw=json.dumps(envelope(NET.function, "0", {"DATA": data})))
    book = start_book("home")
    assert NET.call(book).ok
    assert book.logger.lines[-1] == f"net -response {HttpResponse(True, 200, '', data)}"


def test_a_reply_of_another_kind_is_logged_by_its_str(start_book, service):
    class Reply:
        ok, data = True, [verdict_row()]

        def __str__(self):
            return "a reply of its own"

    book = start_book("home")
    book.weblink.query = lambda function, body: Reply()
    assert NET.call(book).ok
    assert book.logger.lines[-1] == "net -response a reply of its own"


@pytest.mark.parametrize("keep", ["reply", "rows"])
def test_rows_the_caller_still_holds_are_left_whole(keep, start_book):
    # A book frees a long reply's rows as it goes, but only those that nobody else holds.
    op = next(op for op in OPS if (op.client, op.name) == ("home", "get_position"))
    rows = long_rows(op, 600)
    kept = []

    def query(function, body):
        reply = HttpResponse(True, 200, "", rows if keep == "rows" else list(rows))
        kept.append(reply if keep == "reply" else None)
        return reply

    book = start_book("home")
    book.weblink.query = query
    assert len(op.call(book).data) == 600
    assert len(kept[0].data if keep == "reply" else rows) == 600
