"""Writes the `.pyi` stubs of the package's extension modules with nanobind's
stub generator, one per module, mirroring the package under the output folder.

    python tools/stubgen.py OUT      # the package must be importable (PYTHONPATH=src)

The package's operations are functions of its own compiled type; the generator
is told to render them from their `inspect` signature and help text, as it
renders the interpreter's functions. Where that presentation does not say what
a type checker needs, the stub adds the annotations of `stub_types.py`.
Annotation texts name `typing` members bare (`Optional[str]`) and the classes
of the module's namespace by name: those names are imported in the stub.

The stubs type-check under `mypy --strict` and pyright wherever they are read
(installed, or in a checkout, where the checkers report a stub's own errors):
every parameter and result is annotated, as a checker reads it when nothing
is (`stub_types.UNANNOTATED`); an annotation whose default is None admits
None; and a stub names nothing it does not import or define. The generator
refuses a stub that breaks the last two, and a `stub_types` entry that
describes nothing the module has.
"""
import argparse
import ast
import builtins
import importlib
import inspect
import os
import re
import sys
import typing
from pathlib import Path

from nanobind.stubgen import StubGen

sys.path.insert(0, str(Path(__file__).parent))
from stub_types import (  # noqa: E402
    ATTRIBUTES,
    ELSEWHERE,
    INIT_RETURNS,
    OBJECT_METHODS,
    SIGNATURES,
    UNANNOTATED,
    UNHASHABLE,
    checker_text,
)

TYPING_NAMES = {name for name in dir(typing) if not name.startswith("_")}
IDENTIFIER = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")
# Classes a bare annotation names without their parameters, and values of those types.
BARE_GENERICS = (dict, list, set, frozenset, tuple, type)
BARE_GENERIC_VALUES = (dict, list, set, frozenset, tuple)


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


def admits_none(annotation: str) -> bool:
    """Whether a checker lets the annotation text hold None."""
    node = ast.parse(annotation, mode="eval").body
    if isinstance(node, ast.Constant) and node.value is None:
        return True
    if isinstance(node, ast.Name):
        return node.id in ("Any", "object", "None")
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.BitOr):
        return admits_none(ast.unparse(node.left)) or admits_none(ast.unparse(node.right))
    if isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name):
        if node.value.id == "Optional":
            return True
        if node.value.id == "Union":
            members = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
            return any(admits_none(ast.unparse(member)) for member in members)
    return False


class PackageStubGen(StubGen):
    def __init__(self, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.signatures = SIGNATURES.get(self.module.__name__, {})
        self.attributes = ATTRIBUTES.get(self.module.__name__, {})
        self.typed: tuple[inspect.Signature, str] | None = None
        self.writing: tuple[str, bool] | None = None  # the function being written: name, whether bound
        self.field_types: dict[str, str] = {}  # a record __init__'s parameters as the table annotates them
        self.applied: set[str] = set()
        self.applied_attributes: set[tuple[str, str]] = set()

    def is_function(self, tp: type) -> bool:
        return super().is_function(tp) or is_operation_type(tp)

    def type_str(self, tp: object) -> str:
        origin, args = typing.get_origin(tp), typing.get_args(tp)
        if origin is not None and args:  # the origin written as itself, never as a bare generic
            return self.simplify_types(f"{super().type_str(origin)}[{', '.join(map(self.type_str, args))}]")
        if tp in BARE_GENERICS:
            tp = tp.__name__
        if isinstance(tp, str):
            tp = checker_text(tp)
            for name in IDENTIFIER.findall(tp):
                value = getattr(self.module, name, None)
                if name in TYPING_NAMES and value in (None, getattr(typing, name)):
                    self.bind("typing", name)
                elif isinstance(value, type) and value.__module__ != self.module.__name__:
                    self.bind(value.__module__, name)
                elif value is None and name in ELSEWHERE:
                    self.bind(ELSEWHERE[name], name)
        return super().type_str(tp)

    def bind_typing_names(self, text: str) -> None:
        for name in IDENTIFIER.findall(text):
            if name in TYPING_NAMES:
                self.bind("typing", name)

    def put_function(self, fn, name=None, parent=None) -> None:
        operation = fn.__func__ if isinstance(fn, staticmethod) else fn
        qualname = getattr(operation, "__qualname__", None)
        typed = self.signatures.get(qualname) if is_operation_type(type(operation)) else None
        self.typed = None if typed is None else (typed_signature(typed), qualname)
        bound = isinstance(parent, type) and not isinstance(fn, staticmethod)
        self.writing = (name or getattr(operation, "__name__", ""), bound)
        # A record's __init__ takes its fields as the table annotates them.
        is_record_init = isinstance(parent, type) and DATACLASS_FIELDS in vars(parent) and self.writing[0] == "__init__"
        self.field_types = self.attributes.get(parent.__qualname__, {}) if is_record_init else {}
        try:
            super().put_function(fn, name, parent)
        finally:
            self.typed = self.writing = None
            self.field_types = {}
        if typed is not None:
            self.applied.add(qualname)

    def signature_str(self, s: inspect.Signature) -> str:
        if self.typed is not None:
            typed, qualname = self.typed
            s = with_checker_types(s, typed, f"{self.module.__name__}.{qualname}")
        if self.writing is not None:
            s = self.fully_annotated(s, *self.writing)
        return super().signature_str(s)

    def fully_annotated(self, s: inspect.Signature, name: str, bound: bool) -> inspect.Signature:
        """`s` with what a checker assumes where nothing annotates; a None default its annotation must admit."""
        parameters = []
        for index, p in enumerate(s.parameters.values()):
            if p.name in self.field_types:
                p = p.replace(annotation=self.field_types[p.name])
            if p.annotation is inspect.Parameter.empty and not (bound and index == 0):
                p = p.replace(annotation=UNANNOTATED)
            elif p.default is None and isinstance(p.annotation, str):
                self.require_none_admitted(p.annotation, f"{name}({p.name})")
            parameters.append(p)
        returns = s.return_annotation
        if returns is inspect.Signature.empty:
            returns = INIT_RETURNS if name == "__init__" else UNANNOTATED
        return s.replace(parameters=parameters, return_annotation=returns)

    def require_none_admitted(self, annotation: str, where: str) -> None:
        if not admits_none(checker_text(annotation)):
            raise SystemExit(f"{self.module.__name__}: {where} defaults to None, which its annotation "
                             f"{annotation!r} does not admit: present it as Optional")

    def put(self, value: object, name: str | None = None, parent: object | None = None) -> None:
        if isinstance(parent, type) and name in DATACLASS_INTERNALS:
            return
        if isinstance(parent, type) and name in OBJECT_METHODS and callable(value):
            self.write_ln(f"def {name}{OBJECT_METHODS[name]}: ...\n")
            self.bind_typing_names(OBJECT_METHODS[name])
            return
        if isinstance(parent, type) and name == "__hash__" and value is None:
            self.bind_typing_names(UNHASHABLE)
            self.write_ln(f"{UNHASHABLE}\n")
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
                    self.applied_attributes.add((parent.__qualname__, field))
                    self.write_ln(f"{field}: {self.type_str(annotation)}\n")
            return
        super().put(value, name, parent)

    def put_value(self, value: object, name: str, parent: object | None = None, abbrev: bool = True) -> None:
        annotation = annotations_of(parent).get(name)
        if isinstance(parent, type):
            table = self.attributes.get(parent.__qualname__, {})
            if name in table:
                self.applied_attributes.add((parent.__qualname__, name))
            annotation = table.get(name, annotation)
        if self.is_function(type(value)) or isinstance(value, type):
            return super().put_value(value, name, parent, abbrev)
        if annotation is None and type(value) in BARE_GENERIC_VALUES:
            annotation = type(value).__name__
        if annotation is None:
            return super().put_value(value, name, parent, abbrev)
        if value is None and isinstance(annotation, str):
            self.require_none_admitted(annotation, name if parent is None else f"{parent.__qualname__}.{name}")
        shown = self.expr_str(value, abbrev) or "..."
        self.write_ln(f"{name}: {self.type_str(annotation)} = {shown}\n")

    def unused_entries(self) -> list[str]:
        """The entries of `stub_types` for this module that describe nothing it has."""
        unused = sorted(self.signatures.keys() - self.applied)
        return unused + sorted(f"{cls}.{attribute}" for cls, attributes in self.attributes.items()
                               for attribute in attributes if (cls, attribute) not in self.applied_attributes)


def undefined_names(stub: str) -> list[str]:
    """Names the stub reads that it neither imports nor defines (nor the interpreter's builtins)."""
    tree = ast.parse(stub)
    defined = set(dir(builtins))
    for node in ast.walk(tree):
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            defined |= {alias.asname or alias.name.partition(".")[0] for alias in node.names}
        elif isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            defined.add(node.name)
        elif isinstance(node, ast.Name) and isinstance(node.ctx, ast.Store):
            defined.add(node.id)
    used = {node.id for node in ast.walk(tree) if isinstance(node, ast.Name) and isinstance(node.ctx, ast.Load)}
    return sorted(used - defined)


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


def stub_of(name: str, target: Path) -> str:
    """The stub of extension module `name`, to be written to `target`; refuses one a checker would fault and
    `stub_types` entries the module gives no use."""
    generator = PackageStubGen(module=importlib.import_module(name), quiet=True, output_file=target)
    generator.put(generator.module)
    unused = generator.unused_entries()
    if unused:
        raise SystemExit(f"stub_types names what {name} lacks: {unused}")
    stub = generator.get()
    undefined = undefined_names(stub)
    if undefined:
        raise SystemExit(f"the stub of {name} names what it neither imports nor defines: {undefined} "
                         "(stub_types.ELSEWHERE says where a class comes from)")
    return stub


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path, help="folder that receives velmora/**.pyi")
    out = parser.parse_args().out
    os.environ["NB_STUBGEN"] = "1"
    import velmora

    modules = extension_modules(Path(velmora.__file__).parent)
    described = (SIGNATURES.keys() | ATTRIBUTES.keys()) - set(modules)
    if described:
        raise SystemExit(f"stub_types describes modules the package lacks: {sorted(described)}")
    for name in modules:
        target = out.joinpath(*name.split(".")).with_suffix(".pyi")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(stub_of(name, target), encoding="utf-8")
    print(f"stubs of {len(modules)} modules in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
