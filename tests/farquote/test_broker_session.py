"""The demo against the simulated broker: foreign quotes pushed, a snapshot and history bars."""

import re

from sim.broker import FOREIGN, Broker
from support.quickstart import run_quickstart


def test_quickstart_watches_a_foreign_contract(in_tmp_cwd, run_python):
    with Broker(market=True) as broker:
        out = run_quickstart(run_python, broker, "TXFK5", FOREIGN)
        registrations = [r.contract.key for r in broker.farquote.registrations]
    assert sum(line.startswith("CME NQ 202509 ") for line in out) >= 3
    assert any(line.startswith("best bid: ") and line != "best bid: timeout" for line in out)
    bars = [line for line in out if line.startswith("bar CME|NQ|202509|F| ")]  # the minutes traded, from the start
    assert bars and re.fullmatch(r"bar \S+ \d{8} \d{4}00 open 20990(\.0)? close [\d.]+ volume \d+", bars[0])
    assert registrations == [("CME", "NQ", "202509", "F", "")] * 2  # subscribe, then unsubscribe
