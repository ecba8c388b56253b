"""A threaded HTTP(S) server on 127.0.0.1 with scripted routes.

The web API, chart and account services of the simulated broker are built on it;
tests use it directly to script replies and read back what the client sent.

    with HttpServer() as server:                       # 127.0.0.1, a free port
        server.route("/api/login", Reply(body={"ok": 1}), method="POST")
        server.route("/slow", Reply(body="late", delay=0.5))
        server.route("/moved", Reply(redirect="/api/login"))       # 302 + Location
        server.route("/drip", Reply(body="x" * 50, trickle=0.1))   # one byte every 0.1 s
        server.route("/echo", lambda req: Reply(body=req.form))    # computed per request
        ... client calls server.url + "/api/login" ...
        req = server.requests[-1]      # Request: method, path, target, query, headers, body, form

A route is matched on the path without its query string, and on the method when one
is given (a route without a method answers every method). A path without a route
answers 404. Requests are recorded on arrival, before any delay, so a client that
gave up still leaves its request behind.
"""

from __future__ import annotations

import gzip as gzip_codec
import http.server
import json
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from email.message import Message
from typing import Any, Callable, Union


@dataclass
class Reply:
    """One scripted answer.

    body: bytes as they stand; str as UTF-8 text/plain; anything else as UTF-8 JSON.
    status: defaults to 200, or to 302 when `redirect` is set.
    headers: added after (and overriding) the defaults Content-Type and Content-Length.
    delay: seconds to wait before the status line; body_delay: after the headers,
    before the body (a reply that stalls half-way).
    trickle: seconds between the bytes of the whole reply, sent one at a time (a
    server that never quite stalls); body_trickle: the same for the body only.
    gzip: send the body gzip-compressed with Content-Encoding: gzip.
    redirect: the Location to send.
    """

    body: Any = b""
    status: int | None = None
    headers: dict[str, str] = field(default_factory=dict)
    delay: float = 0.0
    body_delay: float = 0.0
    trickle: float = 0.0
    body_trickle: float = 0.0
    gzip: bool = False
    redirect: str | None = None

    def encoded(self) -> tuple[bytes, str]:
        """The body bytes and their default Content-Type."""
        if isinstance(self.body, bytes):
            return self.body, "application/octet-stream"
        if isinstance(self.body, str):
            return self.body.encode("utf-8"), "text/plain; charset=utf-8"
        return json.dumps(self.body, ensure_ascii=False).encode("utf-8"), "application/json; charset=utf-8"


@dataclass
class Request:
    """One request as the server received it."""

    method: str
    target: str            # the request line's target exactly as sent (path and query)
    path: str              # target without its query string, not unquoted
    query: dict[str, list[str]]  # parsed query string (blank values kept)
    headers: Message       # case-insensitive lookup, order kept: headers["X-API-KEY"]
    body: bytes
    form: dict[str, str]   # form fields of an x-www-form-urlencoded body (last value wins)

    def json(self) -> Any:
        return json.loads(self.body)


Handler = Callable[[Request], Reply]
Script = Union[Reply, Handler]


class HttpServer:
    """Serves scripted routes on 127.0.0.1 from its own threads until `close()`.

    ssl_context: an ssl.SSLContext with a certificate loaded, to serve HTTPS.
    port: the port to listen on (0: a free one).
    """

    def __init__(self, ssl_context: ssl.SSLContext | None = None, port: int = 0):
        self.requests: list[Request] = []
        self._routes: dict[tuple[str | None, str], Script] = {}
        self._lock = threading.Lock()
        self._closing = threading.Event()
        self._httpd = _Server(("127.0.0.1", port), _Handler)
        self._httpd.owner = self
        if ssl_context is not None:
            # The handshake happens on the handler's thread, so one stalled
            # client cannot hold up the accepting loop.
            self._httpd.socket = ssl_context.wrap_socket(self._httpd.socket, server_side=True,
                                                         do_handshake_on_connect=False)
        self.port = self._httpd.server_address[1]
        self.url = f"{'https' if ssl_context else 'http'}://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    def route(self, path: str, script: Script, method: str | None = None) -> None:
        """Answers `path` (and `method`, when given) with a Reply or handler(request) -> Reply."""
        with self._lock:
            self._routes[(method.upper() if method else None, path)] = script

    def wait_requests(self, count: int, timeout: float = 5.0) -> list[Request]:
        """Waits until at least `count` requests have arrived; returns them all."""
        deadline = time.monotonic() + timeout
        while len(self.requests) < count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{len(self.requests)} of {count} requests arrived")
            time.sleep(0.005)
        return list(self.requests)

    def close(self) -> None:
        self._closing.set()  # cuts scripted delays short
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join()

    def __enter__(self) -> HttpServer:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # -- used by the request handler -----------------------------------------

    def _record(self, request: Request) -> Script | None:
        with self._lock:
            self.requests.append(request)
            return self._routes.get((request.method, request.path)) or self._routes.get((None, request.path))

    def _pause(self, seconds: float) -> None:
        if seconds > 0:
            self._closing.wait(seconds)

    def _trickle(self, out, data: bytes, seconds: float) -> None:
        """Writes `data` a byte at a time, `seconds` apart, until done or closing."""
        for at in range(len(data)):
            if self._closing.is_set():
                return
            out.write(data[at:at + 1])
            self._pause(seconds)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    owner: HttpServer

    def handle_error(self, request, client_address):
        pass  # a client that hung up mid-reply is expected in time-out tests


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: _Server

    def log_message(self, format, *args):
        pass

    def _serve(self) -> None:
        owner = self.server.owner
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path, _, query = self.path.partition("?")
        form = {}
        if self.headers.get_content_type() == "application/x-www-form-urlencoded":
            form = dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True))
        request = Request(self.command, self.path, path,
                          urllib.parse.parse_qs(query, keep_blank_values=True),
                          self.headers, body, form)
        script = owner._record(request)
        if script is None:
            reply = Reply(body="no route", status=404)
        else:
            reply = script if isinstance(script, Reply) else script(request)
        self._send(reply, owner)

    def _send(self, reply: Reply, owner: HttpServer) -> None:
        owner._pause(reply.delay)
        payload, content_type = reply.encoded()
        headers = {"Content-Type": content_type}
        if reply.gzip:
            payload = gzip_codec.compress(payload)
            headers["Content-Encoding"] = "gzip"
        if reply.redirect is not None:
            headers["Location"] = reply.redirect
        headers["Content-Length"] = str(len(payload))
        headers["Connection"] = "close"
        headers.update(reply.headers)
        status = reply.status or (302 if reply.redirect is not None else 200)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.close_connection = True
        if reply.trickle:
            head = b"".join(self._headers_buffer) + b"\r\n"
            self._headers_buffer = []
            owner._trickle(self.wfile, head + (b"" if self.command == "HEAD" else payload), reply.trickle)
            return
        self.end_headers()
        if self.command == "HEAD":
            return
        owner._pause(reply.body_delay)
        if reply.body_trickle:
            owner._trickle(self.wfile, payload, reply.body_trickle)
        else:
            self.wfile.write(payload)

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_PATCH = _serve
