"""Writes the `.pyi` stubs of the package's extension modules with nanobind's
stub generator, one per module, mirroring the package under the output folder.

    python tools/stubgen.py OUT      # the package must be importable (PYTHONPATH=src)

The package's operations are functions of its own compiled type; the generator
is told to render them from their `inspect` signature and help text, as it
renders the interpreter's functions. Annotation texts name `typing` members
bare (`Optional[str]`): those names are imported in the stub.
"""
import argparse
import importlib
import os
import re
import sys
import typing
from pathlib import Path

from nanobind.stubgen import StubGen

TYPING_NAMES = {name for name in dir(typing) if not name.startswith("_")}
IDENTIFIER = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")


def is_operation_type(tp: type) -> bool:
    return getattr(tp, "__module__", None) == "velmora" and tp.__name__ == "compiled_function"


# What a dataclass carries for the interpreter's use: the stub shows its
# fields instead.
DATACLASS_INTERNALS = {"__dataclass_params__", "__dataclass_fields__", "__match_args__"}


class PackageStubGen(StubGen):
    def is_function(self, tp: type) -> bool:
        return super().is_function(tp) or is_operation_type(tp)

    def type_str(self, tp: object) -> str:
        if isinstance(tp, str):
            for name in IDENTIFIER.findall(tp):
                if name in TYPING_NAMES and getattr(self.module, name, None) in (None, getattr(typing, name)):
                    self.bind("typing", name)
        return super().type_str(tp)

    def put(self, value: object, name: str | None = None, parent: object | None = None) -> None:
        if isinstance(parent, type) and name in DATACLASS_INTERNALS:
            return
        if isinstance(parent, type) and name == "__annotations__":
            # Attributes a class annotates without a class-level value.
            for field, annotation in value.items():
                if field not in parent.__dict__:
                    self.write_ln(f"{field}: {self.type_str(annotation)}\n")
            return
        super().put(value, name, parent)

    def put_value(self, value: object, name: str, parent: object | None = None, abbrev: bool = True) -> None:
        annotation = annotations_of(parent).get(name)
        if annotation is None or self.is_function(type(value)) or isinstance(value, type):
            return super().put_value(value, name, parent, abbrev)
        shown = self.expr_str(value, abbrev) or "..."
        self.write_ln(f"{name}: {self.type_str(annotation)} = {shown}\n")


def annotations_of(scope: object) -> dict:
    if not isinstance(scope, type):
        return {}
    return scope.__dict__.get("__annotations__", {})


def extension_modules(package_dir: Path) -> list[str]:
    suffix = re.compile(r"\.cpython-[^.]+\.so$|\.so$|\.pyd$")
    names = []
    for path in sorted(package_dir.rglob("*")):
        if suffix.search(path.name):
            parts = path.relative_to(package_dir.parent).with_name(suffix.sub("", path.name)).parts
            names.append(".".join(parts))
    return names


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path, help="folder that receives velmora/**.pyi")
    out = parser.parse_args().out
    os.environ["NB_STUBGEN"] = "1"
    import velmora

    package_dir = Path(velmora.__file__).parent
    for name in extension_modules(package_dir):
        module = importlib.import_module(name)
        target = out.joinpath(*name.split(".")).with_suffix(".pyi")
        target.parent.mkdir(parents=True, exist_ok=True)
        generator = PackageStubGen(module=module, quiet=True, output_file=target)
        generator.put(module)
        target.write_text(generator.get(), encoding="utf-8")
    print(f"stubs of {len(extension_modules(package_dir))} modules in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
