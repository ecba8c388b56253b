"""A long reply's rows are decoded a piece at a time: the outcome is the one json.loads of the whole text gives,
its value or its failure, whatever the text holds."""
import json

import pytest

from sim.account import envelope, row
from sim.httpserver import Reply
from velmora.core.weblink import HttpResponse, WebLink

JSON_UTF8 = "application/json; charset=utf-8"


def rows(count, **values):
    return [row("103", current_count=str(n + 1), **values) for n in range(count)]


def body_of(data, **dumps):
    return json.dumps(envelope("103", "0", {"DATA": data}), **dumps).encode()


def as_before(body, encoding="utf-8"):
    """What the link answered when it decoded the whole text at once."""
    try:
        root = json.loads(body.decode(encoding, "replace"))["ROOT"]
    except json.JSONDecodeError:
        return HttpResponse(False, "", "reply is not JSON", None)
    return HttpResponse(True, 200, "", root["BODY"]["DATA"])


LONG = rows(400)  # about 270 KB of text: many pieces
TEXTS = ['"],[{', "\\", "臺股 \u2028", "😀", "{}"]
TRICKY = [{**r, "TAG5": TEXTS[n % len(TEXTS)]} for n, r in enumerate(rows(400))]
NESTED = [[n, {"a": [n, [n]], "b": None}, True, 1.5e300, -0.0, 10**30, float("inf")] for n in range(3000)]
CASES = {
    "rows": (body_of(LONG, ensure_ascii=False), JSON_UTF8),
    "texts that look like structure": (body_of(TRICKY, ensure_ascii=False), JSON_UTF8),
    "escaped texts": (body_of([*TRICKY, "\ud800 alone"]), JSON_UTF8),
    "nested items": (body_of(NESTED), JSON_UTF8),
    "no charset": (body_of(LONG), "application/json"),
    "latin-1 text": (body_of(TRICKY, ensure_ascii=False), "text/plain"),
    "a later key replaces the rows": (body_of(LONG)[:-3] + b', "DATA": [1, 2]}}}', JSON_UTF8),
    "the rows replace an earlier key": (body_of(LONG).replace(b'{"DATA": ', b'{"DATA": [3], "DATA": ', 1),
                                        JSON_UTF8),
    "a text holding U+0000": (body_of([*LONG, "\x00rows decoded apart"]), JSON_UTF8),
    "missing comma in a row": (body_of(LONG).replace(b'", "TAG3"', b'" "TAG3"', 1), JSON_UTF8),
    "missing comma between rows": (body_of(LONG).replace(b'}, {', b'} {', 1), JSON_UTF8),
    "a bad token in a row": (body_of(LONG).replace(b'"TAG0": "0"', b'"TAG0": tru', 1), JSON_UTF8),
    "a raw control character": (body_of(LONG).replace(b'"TAG2": "network_id"', b'"TAG2": "net\twork"', 1),
                                JSON_UTF8),
    "extra data": (body_of(LONG) + b" []", JSON_UTF8),
    "cut short": (body_of(LONG)[:-40], JSON_UTF8),
    "not UTF-8": (body_of(LONG, ensure_ascii=False).replace(b"network_id", b"net\xffwork", 1), JSON_UTF8),
    "a byte order mark": (b"\xef\xbb\xbf" + body_of(LONG), JSON_UTF8),
    "nested deeper than pieces go": (body_of([*LONG, json.loads("[" * 150 + "]" * 150)]), JSON_UTF8),
    "padded with whitespace": (b" \r\n\t" + body_of(LONG, indent=3) + b"\n\n", JSON_UTF8),
}


@pytest.mark.parametrize("body, content_type", CASES.values(), ids=CASES.keys())
def test_a_long_reply_decodes_as_its_whole_text_does(body, content_type, service):
    service.server.route("/WS_GetJson", Reply(body=body, headers={"Content-Type": content_type}), method="POST")
    response = WebLink(service.url, "/WS_GetJson").query("103", {})
    expected = as_before(body, "latin-1" if content_type == "text/plain" else "utf-8")
    assert repr(response) == repr(expected)
    if expected.ok:
        assert response.data == expected.data
