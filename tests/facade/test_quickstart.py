"""The quickstart example runs against the simulated web API."""
import pathlib

from facade.support import USER

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "quickstart.py"


def test_quickstart_example(api, in_tmp_cwd, run_python):
    code = f"import runpy, sys; sys.argv = ['quickstart', {api.url!r}, {USER!r}, 'pw', 'user.pfx', 'pw']; " \
           f"runpy.run_path({str(EXAMPLE)!r}, run_name='__main__')"
    done = run_python(code)
    assert "accounts: ['1234567', '7654321']" in done.stdout
    assert "TXF futures: ['TXFK5', 'TXFL5']" in done.stdout
    assert (in_tmp_cwd / "logs" / "velmora.txt").read_text("utf-8").splitlines()[-1].endswith(" logout")
