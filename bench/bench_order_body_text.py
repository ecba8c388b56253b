"""Reading the body of an order reply into its field texts, as the order desks
do for every reply, fill and error answer: the native reader (the body split
at 0x01, each field read as Big5 with the broker's code page where Big5 has
no character) against the interpreter's codecs doing the same in the same run:
the desks' former strict read, `decode("big5").split("\\x01")`, and where
that fails, the same with a fall-back on "cp950" as an error handler; and the
plain read a Python programmer would write first, `decode("cp950").split("\\x01")`
(the code page holds Big5 and the characters Big5 lacks).

Bodies: a domestic acknowledgement as the simulated order server writes it
(36 fields, mostly ASCII, its status text and note in Chinese), and the same
with 碁 and € in the note (only the code page has them). Floor: the body's
bytes split at 0x01, nothing decoded.
"""

import codecs
import os
import statistics
import sys
import time

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from report import closing, note, opening  # noqa: E402

from sim.homeorder import HEAD_MSG, broker_text, service_frame  # noqa: E402
from trade.wire_messages import RESPONSE300, body  # noqa: E402
from velmora.trade.homewire import HomeWire  # noqa: E402

ROUNDS, CALLS = 15, 2000


codecs.register_error("bench-code-page", lambda error: (
    error.object[error.start:error.start + 2].decode("cp950"), error.start + 2))


def reply_frame(note_bytes):
    fields = body(RESPONSE300, tradeseq="17", networkid="N0001", orinetworkid="N0001", exectype="0",
                  ordertime="093015123", orderno="N0001", productkind="1", brokerid="F001000", investoracno="1234567",
                  productid="TXFK5", bs="B", ordertype="L", price="21000.0", orderqty="2", ordercondition="R",
                  opencloseflag="0", leavesqty="2", statuscode="0000", orderstatus="委託成功", ordernoserialno="1",
                  orderreplyserialno="17", odrsrc="s", order_src="A", tradedate="20251218", loginid="A123456789",
                  oriseq="0001")
    parts = [broker_text(f) for f in fields]
    parts[RESPONSE300.index("note")] = note_bytes
    return service_frame(HEAD_MSG, b"\x01".join(parts), seq="0001", function="300", encode="0")


def per_call(function, frame):
    """Seconds per call: the median over rounds of CALLS calls."""
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(CALLS):
            function(frame)
        times.append((time.perf_counter() - start) / CALLS)
    return statistics.median(times)


def main():
    opening("order reply bodies read into field texts a second by the native reader, beside the interpreter's "
            "codecs doing the same", floor="the body's bytes split at 0x01, nothing decoded")
    ours = HomeWire._body_fields
    strict = lambda frame: frame[50:-1].decode("big5").split("\x01")  # noqa: E731
    lenient = lambda frame: frame[50:-1].decode("big5", "bench-code-page").split("\x01")  # noqa: E731
    code_page = lambda frame: frame[50:-1].decode("cp950").split("\x01")  # noqa: E731
    floor = lambda frame: frame[50:-1].split(b"\x01")  # noqa: E731
    cases = [
        ("note 備註 (Big5)", "備註".encode("big5"), strict),
        ("note 碁€ (code page only)", "碁€".encode("cp950"), lenient),
    ]
    print(f"{'body':30} {'native µs':>10} {'codec µs':>9} {'ratio':>6} {'cp950 µs':>9} {'ratio':>6} "
          f"{'floor µs':>9}  codec")
    for what, note_bytes, plain in cases:
        frame = reply_frame(note_bytes)
        assert ours(frame) == plain(frame) == code_page(frame)
        n, p, c, f = (per_call(call, frame) for call in (ours, plain, code_page, floor))
        codec = "strict big5" if plain is strict else "big5 + cp950 handler"
        print(f"{what:30} {n * 1e6:10.2f} {p * 1e6:9.2f} {p / n:6.2f} {c * 1e6:9.2f} {c / n:6.2f} "
              f"{f * 1e6:9.2f}  {codec}")
        note(what, f"{1 / n:,.0f}/s", p / n, n / f)
        note(f"{what}, against decode('cp950')", f"{1 / n:,.0f}/s", c / n, n / f)
    closing()


if __name__ == "__main__":
    main()
