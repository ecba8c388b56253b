"""velmora: client library of a futures and securities broker's trading services."""

__version__ = "1.0.0"
