"""The simulated broker as a server for a user's own script: it prints its
address and the demo login, serves until Ctrl-C, then exits cleanly."""

import ast
import signal
import subprocess
import sys
from pathlib import Path

import velmora.velmora as vm

BROKER = Path(__file__).parents[1] / "sim" / "broker.py"


def test_a_script_logs_in_to_the_served_broker(in_tmp_cwd, capsys):
    broker = subprocess.Popen([sys.executable, str(BROKER), "--serve"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in iter(broker.stdout.readline, ""):  # ends with the broker's output
            lines.append(line)
            if line.startswith("serving until stopped"):
                break
        login_line = next(line for line in lines if line.startswith("log in with: velmora.login("))
        arguments = ast.literal_eval(login_line.removeprefix("log in with: velmora.login").strip())

        velmora = vm.Velmora()
        try:
            assert velmora.login(*arguments) == vm.LoginResponse(True, "")
            assert velmora.get_accounts()
        finally:
            velmora.logout()

        broker.send_signal(signal.SIGINT)
        assert broker.wait(20) == 0
    finally:
        broker.kill()
        broker.communicate()
