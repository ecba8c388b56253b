"""`make demo`: the quickstart watches quotes against the whole simulated broker."""
import pathlib

from sim.broker import PASSWORD, USERID, Broker

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "quickstart.py"


def test_quickstart_watches_quotes(in_tmp_cwd, run_python):
    with Broker() as broker:
        args = [broker.url, USERID, PASSWORD, "", "", "TXFK5"]
        done = run_python(f"import runpy, sys; sys.argv = ['quickstart', *{args!r}]; "
                          f"runpy.run_path({str(EXAMPLE)!r}, run_name='__main__')")
    out = done.stdout.splitlines()
    assert "subscribe: (True, '')" in out
    assert sum(line.startswith("TXFK5 ") for line in out) >= 3
    assert any(line.startswith("high and low: DTickDataHighLowResponse(ok=True") for line in out)
    assert sum(line.startswith("bar 20250627 ") for line in out) == 5
    assert {r.productid for r in broker.homequote.registrations} == {"TXFK5"}
