"""Writes the `.pyi` stubs of the package's extension modules with nanobind's
stub generator, one per module, mirroring the package under the output folder.

    python tools/stubgen.py OUT      # the package must be importable (PYTHONPATH=src)

The package's operations are functions of its own compiled type; the generator
is told to render them from their `inspect` signature and help text, as it
renders the interpreter's functions. Where that presentation does not say what
a type checker needs, the stub adds the annotations of `stub_types.py`.
Annotation texts name `typing` members bare (`Optional[str]`) and the classes
of the module's namespace by name: those names are imported in the stub.
"""
import argparse
import ast
import importlib
import inspect
import os
import re
import sys
import typing
from pathlib import Path

from nanobind.stubgen import StubGen

sys.path.insert(0, str(Path(__file__).parent))
from stub_types import ATTRIBUTES, SIGNATURES  # noqa: E402

TYPING_NAMES = {name for name in dir(typing) if not name.startswith("_")}
IDENTIFIER = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")
# The builtin function some record fields are annotated with at run time: a
# checker reads it as `typing.Any`, which is what it means.
BUILTIN_ANY = re.compile(r"\bany\b")


def is_operation_type(tp: type) -> bool:
    return getattr(tp, "__module__", None) == "velmora" and tp.__name__ == "compiled_function"


# What a dataclass carries for the interpreter's use: the stub shows its
# fields instead, and declares the field table by its type alone, which is
# what tells a checker that the class is a dataclass (`dataclasses.replace`).
DATACLASS_INTERNALS = {"__dataclass_params__", "__match_args__"}
DATACLASS_FIELDS = "__dataclass_fields__"


def typed_signature(text: str) -> inspect.Signature:
    """`text` ("(self, productid: str) -> X") as a signature whose annotations are texts."""
    node = ast.parse(f"def f{text}: ...").body[0]
    arguments = [*node.args.posonlyargs, *node.args.args, *node.args.kwonlyargs]

    def text_of(annotation: ast.expr | None) -> object:
        return inspect.Parameter.empty if annotation is None else ast.unparse(annotation)

    kind = inspect.Parameter.POSITIONAL_OR_KEYWORD
    parameters = [inspect.Parameter(arg.arg, kind, annotation=text_of(arg.annotation)) for arg in arguments]
    return inspect.Signature(parameters, return_annotation=text_of(node.returns))


def with_checker_types(runtime: inspect.Signature, typed: inspect.Signature, where: str) -> inspect.Signature:
    """The run-time signature (names, kinds, defaults) with the annotations `typed` adds."""
    if list(runtime.parameters) != list(typed.parameters):
        raise SystemExit(f"{where}: stub_types names {list(typed.parameters)}, "
                         f"the operation {list(runtime.parameters)}")

    def added(presented: object, declared: object, name: str) -> object:
        if declared is inspect.Parameter.empty:
            return presented
        if presented is not inspect.Parameter.empty and presented != declared:
            raise SystemExit(f"{where}: {name} is presented as {presented!r}; stub_types says {declared!r}")
        return declared

    return runtime.replace(
        parameters=[p.replace(annotation=added(p.annotation, typed.parameters[name].annotation, name))
                    for name, p in runtime.parameters.items()],
        return_annotation=added(runtime.return_annotation, typed.return_annotation, "return"))


class PackageStubGen(StubGen):
    def __init__(self, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.signatures = SIGNATURES.get(self.module.__name__, {})
        self.attributes = ATTRIBUTES.get(self.module.__name__, {})
        self.typed: tuple[inspect.Signature, str] | None = None
        self.applied: set[str] = set()

    def is_function(self, tp: type) -> bool:
        return super().is_function(tp) or is_operation_type(tp)

    def type_str(self, tp: object) -> str:
        if isinstance(tp, str):
            tp = BUILTIN_ANY.sub("Any", tp)
            for name in IDENTIFIER.findall(tp):
                value = getattr(self.module, name, None)
                if name in TYPING_NAMES and value in (None, getattr(typing, name)):
                    self.bind("typing", name)
                elif isinstance(value, type) and value.__module__ != self.module.__name__:
                    self.bind(value.__module__, name)
        return super().type_str(tp)

    def put_function(self, fn, name=None, parent=None) -> None:
        operation = fn.__func__ if isinstance(fn, staticmethod) else fn
        qualname = getattr(operation, "__qualname__", None)
        typed = self.signatures.get(qualname) if is_operation_type(type(operation)) else None
        self.typed = None if typed is None else (typed_signature(typed), qualname)
        try:
            super().put_function(fn, name, parent)
        finally:
            self.typed = None
        if typed is not None:
            self.applied.add(qualname)

    def signature_str(self, s: inspect.Signature) -> str:
        if self.typed is not None:
            typed, qualname = self.typed
            s = with_checker_types(s, typed, f"{self.module.__name__}.{qualname}")
        return super().signature_str(s)

    def put(self, value: object, name: str | None = None, parent: object | None = None) -> None:
        if isinstance(parent, type) and name in DATACLASS_INTERNALS:
            return
        if isinstance(parent, type) and name == DATACLASS_FIELDS:
            field = self.bind("dataclasses", "Field")
            self.write_ln(f"{name}: {self.type_str(f'ClassVar[Dict[str, {field}[Any]]]')}\n")
            return
        if isinstance(parent, type) and name == "__annotations__":
            # Attributes a class annotates without a class-level value, and
            # the instance attributes only the checker's table declares.
            declared = {**value, **self.attributes.get(parent.__qualname__, {})}
            for field, annotation in declared.items():
                if field not in parent.__dict__:
                    self.write_ln(f"{field}: {self.type_str(annotation)}\n")
            return
        super().put(value, name, parent)

    def put_value(self, value: object, name: str, parent: object | None = None, abbrev: bool = True) -> None:
        annotation = annotations_of(parent).get(name)
        if isinstance(parent, type):
            annotation = self.attributes.get(parent.__qualname__, {}).get(name, annotation)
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
        unused = generator.signatures.keys() - generator.applied
        if unused:
            raise SystemExit(f"stub_types names operations {name} lacks: {sorted(unused)}")
        target.write_text(generator.get(), encoding="utf-8")
    print(f"stubs of {len(extension_modules(package_dir))} modules in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
