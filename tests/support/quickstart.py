"""Running the quickstart example, as `make demo` does, against a simulated broker."""
import pathlib

from sim.broker import PASSWORD, USERID

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "quickstart.py"


def run_quickstart(run_python, broker, *products):
    """The example's output lines, logged in to `broker` and watching `products` (its command-line tail)."""
    args = [broker.url, USERID, PASSWORD, "", "", *products]
    done = run_python(f"import runpy, sys; sys.argv = ['quickstart', *{args!r}]; "
                      f"runpy.run_path({str(EXAMPLE)!r}, run_name='__main__')")
    return done.stdout.splitlines()
