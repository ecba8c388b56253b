"""Memory peak of one web reply read and decoded as JSON: WebLink.post (then
json.loads of its text, as the facade reads a login reply) against a plain
requests.post doing the same, for a 50 MB reply and a gzip bomb (about 300 KB
that unpacks to 300 MB). Each call runs in a fresh interpreter; the figures
are its peak resident memory above what it held before the call, once the
reply is read and once it is decoded too."""
import gzip
import json
import os
import subprocess
import sys

from report import closing, note, opening

from sim.httpserver import HttpServer, Reply

MB = 1_000_000

CHILD = r"""
import json, sys
import requests
from velmora.core.weblink import WebLink

def peak_kb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

def reset_peak():
    with open("/proc/self/clear_refs", "w") as clear:  # the peak an exec inherits from its parent
        clear.write("5")

url, path = sys.argv[1], sys.argv[2]
json.loads("[1]")  # load what both paths use before the baseline
reset_peak()
before = peak_kb()
if sys.argv[3] == "velmora":
    reply = WebLink(url, "").post(path, {})
    read = peak_kb()
    outcome = "ok" if reply.ok else reply.errormessage
    if reply.ok:
        json.loads(reply.data.text)
else:
    try:
        reply = requests.post(url + path, json={}, timeout=30)
        read = peak_kb()
        json.loads(reply.text)
        outcome = "ok"
    except Exception as error:
        read, outcome = peak_kb(), type(error).__name__
print(before, read, peak_kb(), outcome)
"""


def large_reply() -> Reply:
    items = ["値" * 300 + "x" * 100] * (50 * MB // 1000)  # 1000 bytes of UTF-8 per item
    body = json.dumps({"accounts": items}, ensure_ascii=False).encode()
    return Reply(body=body, headers={"Content-Type": "application/json; charset=utf-8"})


def gzip_bomb() -> Reply:
    packed = gzip.compress(b'{"pad": "' + b"0" * (300 * MB) + b'"}', compresslevel=9)
    return Reply(body=packed, headers={"Content-Type": "application/json", "Content-Encoding": "gzip"})


def measure(url: str, path: str, which: str) -> tuple[float, float, str]:
    """MB above the baseline at the peak of reading the reply, and of reading and decoding it."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", CHILD, url, path, which], capture_output=True, text=True,
                         env=env, check=True, timeout=300).stdout.split(maxsplit=3)
    before, read, decoded, outcome = int(out[0]), int(out[1]), int(out[2]), out[3].strip()
    return (read - before) / 1024, (decoded - before) / 1024, outcome


def main() -> None:
    opening("the peak memory of reading one large web reply and decoding it as JSON, WebLink.post against a plain "
            "requests.post doing the same (no floor here)",
            ratio="ratio = plain requests' peak / WebLink's (bigger = WebLink needs less)")
    with HttpServer() as server:
        large, bomb = large_reply(), gzip_bomb()
        server.route("/large", large)
        server.route("/bomb", bomb)
        cases = [("50 MB reply", "/large", len(large.body)), ("gzip bomb", "/bomb", len(bomb.body))]
        print("peak memory above the baseline, MB: after the read / after json.loads too")
        print(f"{'reply':<14}{'sent':>9}  {'WebLink':>15}  {'plain requests':>15}")
        for name, path, sent in cases:
            our_read, our_decoded, our_outcome = measure(server.url, path, "velmora")
            plain_read, plain_decoded, plain_outcome = measure(server.url, path, "plain")
            print(f"{name:<14}{sent / MB:>7.1f}MB  {our_read:>7.0f} / {our_decoded:<5.0f}"
                  f"  {plain_read:>7.0f} / {plain_decoded:<5.0f}  (WebLink: {our_outcome}; plain: {plain_outcome})")
            note(name, f"{our_decoded:.0f} MB", plain_decoded / our_decoded if our_decoded > 0 else None)
    closing()


if __name__ == "__main__":
    main()
