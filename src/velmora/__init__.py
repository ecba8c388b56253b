"""velmora: client library of a futures and securities broker's trading services."""

__version__ = "1.0.0"


def _require_modules_for_this_interpreter() -> None:
    """The modules are compiled for one interpreter version; another finds none of them and would report
    only a missing submodule (an installed wheel is refused by pip before that). Name the version they are
    built for instead."""
    import sys

    if sys.version_info[:2] == (3, 11):
        return
    import importlib.machinery
    import platform
    import re
    from pathlib import Path

    here = Path(__file__).parent
    if any((here / f"velmora{suffix}").is_file() for suffix in importlib.machinery.EXTENSION_SUFFIXES):
        return
    built = sorted({f"CPython {m[1]}.{m[2]}" for path in here.glob("velmora.cpython-*")
                    if (m := re.match(r"velmora\.cpython-(\d)(\d+)-", path.name))}) or ["CPython 3.11"]
    running = f"{platform.python_implementation()} {sys.version_info[0]}.{sys.version_info[1]}"
    raise ImportError(f"velmora is built for {' and '.join(built)}, not for this interpreter "
                      f"({running}, {sys.executable}): run it with Python 3.11")


_require_modules_for_this_interpreter()
del _require_modules_for_this_interpreter
