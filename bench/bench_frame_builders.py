"""Frames built per second: the native builders against plain Python `struct`
code that builds the same bytes, in the same run.

    QuoteSpec.data  a domestic registration frame (74 bytes)
    ServiceSpec.msg an order frame with a 300-byte body, transformed + plain
"""
import datetime
import os
import struct
import sys
import time

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", "src")]

from report import closing, note, opening  # noqa: E402

from velmora.core.framespec import QuoteSpec, ServiceSpec  # noqa: E402

ROTATE_LEFT = bytes(((b << 1) | (b >> 7)) & 0xFF for b in range(256))


def messagetime():
    return datetime.datetime.now().strftime("%H%M%S%f")[:9].encode("ascii")


def py_quote_data(userid, format, type, productkind, productid):
    body = type.ljust(2).encode() + productkind.ljust(1).encode() + productid.ljust(20).encode()
    header = struct.pack("c9s9s9s20s", format, messagetime(), b" " * 9, b" " * 9, userid.ljust(20).encode())
    return header + struct.pack(">H", len(body)) + body + b"\n"


def py_service_msg(function, seq, body):
    header = struct.pack("c9s10s3s3s7sc14s", b"0", messagetime(), seq.ljust(10), function.ljust(3).encode(),
                         b"API", b"0000000", b"1", b" " * 14)
    plain = header + struct.pack(">H", len(body)) + body + b"\n"
    return plain[:50] + plain[50:-1].translate(ROTATE_LEFT) + plain[-1:], plain


def without_time(frame):
    return frame[:1] + frame[10:]


def rate(build, args, seconds=0.4, repeats=5):
    best = 0.0
    for _ in range(repeats):
        count, start = 0, time.perf_counter()
        while (elapsed := time.perf_counter() - start) < seconds:
            for _ in range(1000):
                build(*args)
            count += 1000
        best = max(best, count / elapsed)
    return best


def main():
    order_body = bytes(range(256)) + b"x" * 44
    cases = [
        ("QuoteSpec.data", QuoteSpec.data, py_quote_data, ("A123456789", QuoteSpec.REG_ITEM, "20", "1", "TXFL5")),
        ("ServiceSpec.msg (300-byte body)", ServiceSpec.msg, py_service_msg, ("200", b"A000000001", order_body)),
    ]
    opening("frames built a second by the native frame builders, beside plain-Python struct code that builds "
            "the same bytes (no floor here)")
    print(f"{'builder':34} {'native frames/s':>16} {'struct frames/s':>16} {'ratio':>9}")
    for name, native, python, args in cases:
        a, b = native(*args), python(*args)
        if isinstance(a, tuple):
            assert [without_time(x) for x in a] == [without_time(x) for x in b], name
        else:
            assert without_time(a) == without_time(b), name
        fast, slow = rate(native, args), rate(python, args)
        print(f"{name:34} {fast:16,.0f} {slow:16,.0f} {fast / slow:8.1f}x")
        note(name, f"{fast:,.0f}/s", fast / slow)
    closing()


if __name__ == "__main__":
    main()
