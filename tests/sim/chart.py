"""The simulated chart service: history bars under "/Bar", authorised by the
chart token in the "X-API-KEY" header.

    chart = ChartService(server, token="T0KEN")          # on an HttpServer
    chart.bars = [bar("MXFG5", "20250627", "084500", 1, 2, 0.5, 1.5, 10)]
    ... client GETs server.url + "/Bar?interval=...&count=..." ...
    chart.requests[-1].query["productid"]

A wrong or missing token gets HTTP 401; otherwise the reply is
{"success": true, "message": "", "data": [...]} with the scripted bars (all of
them: the client cuts to its count), or `failure` when set. With `source` set,
the bars are what it gives for the request instead (the demo's market).
"""

from __future__ import annotations

from typing import Callable

from sim.httpserver import HttpServer, Reply, Request


def bar(productid, date, time, open, high, low, close, volume, productkind="1") -> dict:
    return {"productId": productid, "productkind": productkind, "date": date, "time": time,
            "open": open, "high": high, "low": low, "close": close, "volume": volume}


class ChartService:
    def __init__(self, server: HttpServer, token: str, path: str = "/Bar"):
        self.server, self.token = server, token
        self.bars: list[dict] = []
        self.failure: str | None = None     # a "success": false reply with this message
        self.source: Callable[[Request], list[dict]] | None = None  # the bars of a request, instead of `bars`
        self.requests: list[Request] = []
        server.route(path, self._serve, method="GET")

    @property
    def url(self) -> str:
        return self.server.url

    def _serve(self, request: Request) -> Reply:
        self.requests.append(request)
        if request.headers.get("X-API-KEY") != self.token:
            return Reply(body={"success": False, "message": "unauthorized"}, status=401)
        if self.failure is not None:
            return Reply(body={"success": False, "message": self.failure, "data": []})
        bars = self.source(request) if self.source else list(self.bars)
        return Reply(body={"success": True, "message": "", "data": bars})
