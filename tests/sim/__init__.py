"""The simulated broker: every server the package talks to, on 127.0.0.1.

Plain Python (threads and sockets), used by the tests and by `make demo`;
not part of the installed package.
"""
