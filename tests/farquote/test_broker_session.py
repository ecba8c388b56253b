"""The demo against the simulated broker: foreign quotes pushed, a snapshot and history bars."""
import pathlib

from sim.broker import FOREIGN, PASSWORD, USERID, Broker

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "quickstart.py"


def test_quickstart_watches_a_foreign_contract(in_tmp_cwd, run_python):
    with Broker() as broker:
        args = [broker.url, USERID, PASSWORD, "", "", "TXFK5", FOREIGN]
        done = run_python(f"import runpy, sys; sys.argv = ['quickstart', *{args!r}]; "
                          f"runpy.run_path({str(EXAMPLE)!r}, run_name='__main__')")
        registrations = [r.contract.key for r in broker.farquote.registrations]
    out = done.stdout.splitlines()
    assert sum(line.startswith("CME NQ 202509 ") for line in out) >= 3
    assert any(line.startswith("best bid: ") and line != "best bid: timeout" for line in out)
    assert sum(line.startswith("bar CME|NQ|202509|F| 20250627 ") for line in out) == 5
    assert registrations == [("CME", "NQ", "202509", "F", "")] * 2  # subscribe, then unsubscribe
