"""Compiled operations present themselves as the interpreter's own functions do, and as the package's
stubs declare them.

A sweep finds every compiled operation of every extension module. Each is checked against its entry in the
module's committed stub (read with `ast`): name, qualified name, module, signature, annotations and help
text, and its argument errors are compared word for word with a plain `def` built from that entry. A
signature is written once, in the stub; the stubs leave private operations out, so those keep theirs in
PRIVATE below. An operation declared in neither fails.

The stubs say what a type checker needs where the run-time presentation does not (`tools/stub_types.py`):
an operation's stub may add annotations that the operation does not present, exactly those of the table,
and a class's stub annotates the attributes the table names as the table says. Everything else is the
presentation's.
"""
import ast
import copy
import datetime
import importlib
import importlib.util
import inspect
import pickle
import pydoc
import re
import textwrap
import typing
from pathlib import Path
from typing import NamedTuple

import pytest

import velmora

COMPILED = "compiled_function"
PACKAGE_DIR = Path(velmora.__file__).parent


def load_checker_types():
    path = Path(__file__).parents[1] / "tools" / "stub_types.py"
    module_spec = importlib.util.spec_from_file_location("stub_types", path)
    table = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(table)
    return table


CHECKER_TYPES = load_checker_types()

# Modules whose annotations are objects; every other module's annotations are texts, which its stub shows
# unquoted.
ANNOTATED_WITH_OBJECTS = {"velmora.certkit.certkitcore"}

# The whitespace a stub trims from the ends of a help text: these texts begin with a space...
SPACE_BEFORE_DOC = {("velmora.quote.farfeed", f"FarFeed.{name}") for name in (
    "get_current_server", "get_server_list", "set_sever_by_name", "get_subscribe", "subscribe", "unsubscribe",
    "query_tick_data_trade", "query_tick_data_bid", "query_tick_data_offer", "query_tick_data_implied",
    "query_tick_data_open_close", "query_tick_data_high_low", "query_tick_data_settle", "get_history_bardata")}
# ...and these begin as shown.
UNTRIMMED_DOCS = {
    ("velmora.quote.farfeed", "FarFeed.close"): "關閉物件 ",
    ("velmora.trade.homedesk", "HomeDesk.close"): "關閉物件 \n        ",
    ("velmora.trade.fardesk", "FarDesk.close"): "關閉物件 \n        ",
}


class Private(NamedTuple):
    signature: str
    doc_start: str | None  # how its help text begins (None: it has none)


LINK_HANDLERS = {"_connect": "(self)", "_streamlink_on_message": "(self, message)",
                 "_streamlink_on_connected": "(self, error)", "_streamlink_on_disconnected": "(self, error)",
                 "_streamlink_on_alive": "(self, error)", "_streamlink_on_error": "(self, error)"}
STREAM_CLIENTS = {"velmora.quote.homefeed": "HomeFeed", "velmora.quote.farfeed": "FarFeed",
                  "velmora.quote.stockfeed": "StockFeed", "velmora.trade.homedesk": "HomeDesk",
                  "velmora.trade.fardesk": "FarDesk"}
DESK_CALLBACK = Private("(self, callback, *args) -> 'None'", "引發註冊事件\nArg:\ncallback 引發function\n*args 參數")

# The private operations, keyed by (module, qualified name).
PRIVATE = {
    **{(module, f"{cls}.{name}"): Private(signature, None)
       for module, cls in STREAM_CLIENTS.items() for name, signature in LINK_HANDLERS.items()},
    ("velmora.velmora", "Velmora._ini_products"): Private("(self)", None),
    ("velmora.velmora", "Velmora._callback"): Private("(self, callback, *args)", "引發註冊事件"),
    ("velmora.core.streamlink", "_LinkSocket.sendall"): Private("(self, data)", "Writes the whole"),
    ("velmora.core.streamlink", "_LinkSocket.close"): Private("(self)", None),
    ("velmora.core.streamlink", "_LinkSocket.fileno"): Private("(self)", None),
    ("velmora.core.streamlink", "_LinkSocket.getblocking"): Private("(self)", None),
    ("velmora.core.streamlink", "_LinkSocket.gettimeout"): Private("(self)", None),
    ("velmora.core.streamlink", "_LinkSocket.getsockname"): Private("(self)", None),
    ("velmora.core.streamlink", "_LinkSocket.getpeername"): Private("(self)", None),
    ("velmora.core.streamlink", "StreamLink._excetion_for_error"): Private("(self, exception)", "Reports a failed"),
    ("velmora.core.streamlink", "StreamLink._callback"): Private("(self, callback, *args)",
                                                                 "Calls callback(*args) when"),
    ("velmora.core.streamlink", "StreamLink._set_frame_sink"): Private("(self, capsule, on_message)",
                                                                   "Hands accepted frames"),
    ("velmora.core.streamlink", "StreamLink._cut_line_on_close"): Private("(self)", "From now on close cuts"),
    ("velmora.quote.homefeed", "HomeFeed._callback"): Private("(self, callback, *args)", None),
    ("velmora.quote.farfeed", "FarFeed._callback"): Private("(self, callback, *args) -> 'None'", "引發註冊事件"),
    ("velmora.quote.stockfeed", "StockFeed._callback"): Private("(self, callback, *args)", "引發註冊事件"),
    ("velmora.trade.homedesk", "HomeDesk._callback"): DESK_CALLBACK,
    ("velmora.trade.fardesk", "FarDesk._callback"): DESK_CALLBACK,
    ("velmora.trade.homewire", "HomeWire._body_fields"): Private("(frame)", None),
    ("velmora.trade.homewire", "HomeWire._revert_send"): Private("(self, seq)", None),
    ("velmora.trade.farwire", "FarWire._body_fields"): Private("(frame)", None),
    ("velmora.trade.farwire", "FarWire._revert_send"): Private("(self, seq)", None),
}


def extension_modules():
    suffix = re.compile(r"\.cpython-[^.]+\.so$|\.so$|\.pyd$")
    return sorted(".".join(path.relative_to(PACKAGE_DIR.parent).with_name(suffix.sub("", path.name)).parts)
                  for path in PACKAGE_DIR.rglob("*") if suffix.search(path.name))


def is_compiled(value):
    return type(value).__name__ in {COMPILED, "nb_func", "nb_method", "builtin_function_or_method"}


def class_operations(cls):
    """Qualified names of the compiled operations of `cls` and of the classes nested in it."""
    found = set()
    for member, raw in vars(cls).items():
        if isinstance(raw, type) and raw.__qualname__ == f"{cls.__qualname__}.{member}":
            found |= class_operations(raw)
            continue
        if member.startswith("__") and member != "__init__":
            continue
        if is_compiled(raw.__func__ if isinstance(raw, staticmethod) else raw):
            found.add(f"{cls.__qualname__}.{member}")
    return found


def module_operations(module):
    """Qualified names of the compiled operations `module` defines."""
    found = set()
    mod = importlib.import_module(module)
    for attr, value in vars(mod).items():
        if getattr(value, "__module__", None) != module or attr.startswith("__"):
            continue
        if isinstance(value, type):
            found |= class_operations(value)
        elif is_compiled(value):
            found.add(attr)
    return found


OPERATIONS = [(module, qualname) for module in extension_modules() for qualname in sorted(module_operations(module))]


def stub_body(module):
    """The statements of `module`'s committed stub."""
    path = PACKAGE_DIR.parent.joinpath(*module.split(".")).with_suffix(".pyi")
    return ast.parse(path.read_text(encoding="utf-8"), str(path)).body


def stub_entries(module):
    """The functions `module`'s stub declares, by qualified name."""
    entries = {}

    def collect(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                collect(node.body, f"{prefix}{node.name}.")
            elif isinstance(node, ast.FunctionDef):
                entries[f"{prefix}{node.name}"] = node

    collect(stub_body(module), "")
    return entries


def resolve(module, qualname):
    owner = importlib.import_module(module)
    *path, name = qualname.split(".")
    for part in path:
        owner = getattr(owner, part)
    return owner, name, getattr(owner, name)


def as_annotation(expr, module):
    """The stub's annotation as the module's own: an object, or the text the stub shows unquoted."""
    if module in ANNOTATED_WITH_OBJECTS:
        return expr
    text = expr.value if isinstance(expr, ast.Constant) and isinstance(expr.value, str) else ast.unparse(expr)
    return ast.Constant(text)


def plain_function(source, qualname):
    namespace = {name: getattr(typing, name) for name in typing.__all__}
    exec(source, namespace)
    function = namespace[qualname.rpartition(".")[2]]
    function.__qualname__ = qualname
    return function


class Declared(NamedTuple):
    reference: typing.Callable  # a plain function with the declared signature and qualified name
    doc: str | None             # the declared help text
    doc_is_start: bool          # whether `doc` is how the help text begins, or all of it
    static: bool | None         # whether declared a static method (None: not declared)


def normalized(text):
    return ast.unparse(ast.parse(text, mode="eval"))


def checker_annotations(module, qualname):
    """The annotations the table adds to the operation's stub, by parameter name and "return"."""
    text = CHECKER_TYPES.SIGNATURES.get(module, {}).get(qualname)
    if text is None:
        return {}
    node = ast.parse(f"def f{text}: ...").body[0]
    added = {arg.arg: ast.unparse(arg.annotation) for arg in node.args.args if arg.annotation is not None}
    return {**added, "return": ast.unparse(node.returns)} if node.returns is not None else added


def as_presented(node, module, qualname, presented):
    """The stub's entry as the operation presents itself: without the annotations the table adds where the
    operation presents none, nor those that say what a checker assumes where nothing annotates, and with
    each presented annotation as presented where the stub shows it as a checker reads it."""
    added = checker_annotations(module, qualname)
    implicit = CHECKER_TYPES.INIT_RETURNS if qualname.endswith(".__init__") else CHECKER_TYPES.UNANNOTATED
    args = node.args
    for arg in [*args.posonlyargs, *args.args, *args.kwonlyargs, args.vararg, args.kwarg]:
        if arg is not None and arg.annotation is not None:
            arg.annotation = presented_annotation(arg.annotation, arg.arg, added, presented, module, qualname,
                                                  CHECKER_TYPES.UNANNOTATED)
    if node.returns is not None:
        node.returns = presented_annotation(node.returns, "return", added, presented, module, qualname, implicit)


def presented_annotation(shown, name, added, presented, module, qualname, implicit):
    """What the stub shows (`shown`, an expression) for parameter `name`, as the operation presents it."""
    text = ast.unparse(shown)
    if name in added:
        assert text == added[name], (qualname, name)
    if name not in presented:
        assert name in added or text == implicit, (qualname, name, text)
        return None
    own = presented[name]
    own_text = own if isinstance(own, str) else inspect.formatannotation(own)
    read = CHECKER_TYPES.checker_text(own_text)
    if module in ANNOTATED_WITH_OBJECTS:
        namespace = {n: getattr(typing, n) for n in typing.__all__}
        if eval(text, namespace) == eval(read, namespace):
            return ast.parse(own_text, mode="eval").body
    elif text == normalized(read):
        return ast.Constant(own_text)
    return shown


def declared(module, qualname, presented):
    """The operation as its stub declares it, or as PRIVATE does; fails when neither does. `presented`: the
    operation's own annotations, which decide which of the table's additions the stub shows beyond them."""
    entry = stub_entries(module).get(qualname)
    if entry is None:
        row = PRIVATE.get((module, qualname))
        assert row is not None, f"{module}.{qualname} is missing from the stub"
        name = qualname.rpartition(".")[2]
        return Declared(plain_function(f"def {name}{row.signature}: pass", qualname), row.doc_start, True, None)
    node = copy.deepcopy(entry)
    as_presented(node, module, qualname, presented)
    doc = ast.get_docstring(node, clean=False)
    static = any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)
    node.decorator_list, node.body = [], [ast.Pass()]
    args = node.args
    for arg in [*args.posonlyargs, *args.args, *args.kwonlyargs, args.vararg, args.kwarg]:
        if arg is not None and arg.annotation is not None:
            arg.annotation = as_annotation(arg.annotation, module)
    if node.returns is not None:
        node.returns = as_annotation(node.returns, module)
    source = ast.unparse(ast.fix_missing_locations(ast.Module([node], type_ignores=[])))
    doc = None if doc is None else textwrap.dedent(doc).strip()
    return Declared(plain_function(source, qualname), doc, False, static)


def op_id(op):
    return ":".join(op)


@pytest.mark.parametrize("module, qualname", OPERATIONS, ids=map(op_id, OPERATIONS))
def test_surface(module, qualname):
    owner, name, ours = resolve(module, qualname)
    decl = declared(module, qualname, ours.__annotations__)
    ref = decl.reference
    assert type(ours).__name__ == COMPILED
    assert type(ours).__module__ == "velmora"  # a text, as tools reading a function's type expect
    assert (ours.__name__, ours.__qualname__, ours.__module__) == (name, qualname, module)
    assert str(inspect.signature(ours)) == str(inspect.signature(ref))
    assert inspect.signature(ours) == inspect.signature(ref)
    assert list(ours.__annotations__.items()) == list(ref.__annotations__.items())
    if decl.static is not None:
        assert isinstance(vars(owner)[name], staticmethod) == decl.static
    if decl.doc is None:
        assert ours.__doc__ is None
    elif decl.doc_is_start:
        assert ours.__doc__.startswith(decl.doc)
    else:
        assert textwrap.dedent(ours.__doc__).strip() == decl.doc
        space = " " if (module, qualname) in SPACE_BEFORE_DOC else ""
        assert ours.__doc__.startswith(UNTRIMMED_DOCS.get((module, qualname), space + decl.doc.partition("\n")[0]))


@pytest.mark.parametrize("module, qualname", OPERATIONS, ids=map(op_id, OPERATIONS))
def test_argument_errors_in_the_interpreters_words(module, qualname):
    owner, name, ours = resolve(module, qualname)
    ref = declared(module, qualname, ours.__annotations__).reference
    for args, kwargs in bad_calls(ref):
        expected = refusal(ref, *args, **kwargs)
        if expected is None:
            continue  # a call the operation accepts: nothing to compare without running it
        assert refusal(ours, *args, **kwargs) == expected, (args, kwargs)
        if name == "__init__":  # calling the class binds as __init__ does, the instance not counted
            assert refusal(owner, *args[1:], **kwargs) == refusal(ref, None, *args[1:], **kwargs)


@pytest.mark.parametrize("module", extension_modules())
def test_the_sweep_finds_what_the_stub_and_private_rows_declare(module):
    found = module_operations(module)
    in_stub = set()
    for qualname in stub_entries(module):
        try:
            value = resolve(module, qualname)[2]
        except AttributeError:
            pytest.fail(f"the stub declares {qualname}, which the module lacks")
        if is_compiled(value) and (not qualname.rpartition(".")[2].startswith("__") or qualname.endswith(".__init__")):
            in_stub.add(qualname)
    private = {qualname for mod, qualname in PRIVATE if mod == module}
    assert in_stub <= found and private <= found and not private & in_stub
    assert found == in_stub | private


def stub_class_annotations(module):
    """The annotated attributes of each class of `module`'s stub, by class qualified name."""
    found = {}

    def collect(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                qualname = f"{prefix}{node.name}"
                found[qualname] = {n.target.id: ast.unparse(n.annotation) for n in node.body
                                   if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)}
                collect(node.body, f"{qualname}.")

    collect(stub_body(module), "")
    return found


def module_classes(module):
    """The classes `module` defines, nested ones included, by qualified name."""
    found = {}

    def visit(cls):
        found[cls.__qualname__] = cls
        for value in vars(cls).values():
            if isinstance(value, type) and value.__qualname__.startswith(f"{cls.__qualname__}."):
                visit(value)

    mod = importlib.import_module(module)
    for value in vars(mod).values():
        if isinstance(value, type) and value.__module__ == module:
            visit(value)
    return found


def as_checker_reads(annotation):
    """The stub's text of a run-time class annotation (None: a typing object, left to the generator)."""
    if isinstance(annotation, type):
        return annotation.__qualname__
    if not isinstance(annotation, str):
        return None
    return normalized(CHECKER_TYPES.checker_text(annotation))


@pytest.mark.parametrize("module", sorted(set(extension_modules()) - ANNOTATED_WITH_OBJECTS))
def test_class_annotations_are_the_presented_ones_or_the_checkers(module):
    stub = stub_class_annotations(module)
    added = CHECKER_TYPES.ATTRIBUTES.get(module, {})
    assert set(added) <= set(module_classes(module))
    for qualname, cls in module_classes(module).items():
        expected = {field: as_checker_reads(annotation) for field, annotation in
                    vars(cls).get("__annotations__", {}).items() if as_checker_reads(annotation) is not None}
        expected |= {field: normalized(text) for field, text in added.get(qualname, {}).items()}
        shown = stub.get(qualname, {})
        assert {field: shown.get(field) for field in expected} == expected, qualname


def bad_calls(function):
    """Calls that the interpreter refuses before the body runs, as (args, kwargs)."""
    params = [p.name for p in inspect.signature(function).parameters.values() if p.kind is p.POSITIONAL_OR_KEYWORD]
    n = len(params)
    calls = [(list(range(n + 1)), {}), ([], {}), (list(range(n)), {"no_such_argument": 1})]
    if params:
        calls.append((list(range(n)), {params[0]: 0}))
    return calls


def refusal(call, /, *args, **kwargs):
    """The text of the TypeError the call raises, or None when it raises none."""
    try:
        call(*args, **kwargs)
    except TypeError as e:
        return str(e)
    return None


@pytest.fixture
def facades(capsys):
    from velmora.velmora import Velmora
    return Velmora(), Velmora()  # each prints the version line, captured


def test_bound_methods_compare_equal_when_function_and_instance_do(facades):
    from velmora.core.streamlink import StreamLink
    from velmora.velmora import Velmora
    first, second = facades
    assert first.get_accounts == first.get_accounts and hash(first.get_accounts) == hash(first.get_accounts)
    assert first.get_accounts != second.get_accounts and first.get_accounts != first.logout
    relay = first.homedesk_on_error
    assert inspect.ismethod(relay) and relay.__func__ is Velmora.homedesk_on_error and relay.__self__ is first
    link = StreamLink("127.0.0.1", 9)  # a C++ class alike; never connected
    assert link.close == link.close and link.close.__func__ is StreamLink.close


def test_help_shows_the_signature_and_the_help_text_alone():
    from velmora.velmora import Velmora
    text = pydoc.render_doc(Velmora, renderer=pydoc.plaintext)
    assert " |  get_accounts(self)\n |      取得交易帳號\n" in text
    assert " |  login(self, url, userid, password, ca_path, ca_password)\n |      登入\n" in text


def test_arguments_bind_by_keyword_with_defaults_filled(tmp_path):
    from velmora.core.limiter import Limiter
    from velmora.core.logger import BackgroundLogger
    from velmora.core.weblink import WebLink
    from velmora.velmora import parse_version
    assert parse_version(version_str="1.2.3") == 123
    assert vars(WebLink(path="/x", url="http://127.0.0.1:1")) == {
        "url": "http://127.0.0.1:1", "path": "/x", "systemcode": "API", "timeout": 30}
    assert Limiter(minute_MAX=1000, countm_max=2)._Countm_MAX == 2
    logger = BackgroundLogger(folder=str(tmp_path))
    logger.log(message="one line")
    logger.close()
    assert (tmp_path / "log.txt").read_text(encoding="utf-8").endswith(" one line\n")


def test_operations_pickle_by_qualified_name():
    from velmora.core.common import Common
    from velmora.velmora import Velmora, parse_version
    for function in (parse_version, Common.get_productkind, Velmora.get_accounts):
        assert pickle.loads(pickle.dumps(function)) is function


def test_a_subclass_constructs_through_the_inherited_init():
    from velmora.core.limiter import Limiter

    class Budget(Limiter):
        pass

    assert Budget(minute_MAX=1000, countm_max=3)._Countm_MAX == 3
    assert refusal(Budget) == (
        "Limiter.__init__() missing 2 required positional arguments: 'countm_max' and 'minute_MAX'")


def test_every_module_shares_one_operation_type():
    from velmora.core.common import Common
    from velmora.core.limiter import Limiter
    from velmora.quote.stockrecs import BaseData
    from velmora.velmora import Velmora, parse_version
    kinds = {type(op) for op in (parse_version, Velmora.login, Common.get_productkind, Limiter.__init__,
                                 BaseData.__init__)}
    assert len(kinds) == 1 and kinds.pop().__name__ == COMPILED


# -- every operation answers a wrong kind of argument in its own words -----------------------------------------

WORDS_OF_THE_INTERPRETER = ("incompatible function arguments", "has no attribute", "unsupported operand",
                            "has no len", "must be str", "expected str", "can only concatenate", "not subscriptable",
                            "unhashable", "object is not", "argument must be")
START = datetime.datetime(2025, 6, 27, 8, 45)
FOREIGN = dict(exchange="CME", symbol="NQ", ym="202509", cp="F", strike="")
HOME_BARS = dict(interval="1K", startdate=START, enddate=START + datetime.timedelta(minutes=30), productkind="1",
                 productid="TXFK5", count=2)
HISTORY = dict(actno="ACTNO", num_of_query=10, network_id_start="", network_id_end="")
COMBINE = dict(type="1", actno="ACTNO", comno1="TXO", comym1="202509", strikeprice1=21000, callput1="C",
               bs1="B", qty1=1, comno2="TXO", comym2="202509", strikeprice2=21100, callput2="C", bs2="S", qty2=1)

# (client, operation, arguments that it takes), the client's account number written ACTNO. Each argument
# in turn is given as a value of another kind.
OPERATIONS_WITH_ARGUMENTS = [
    *[("homefeed", name, dict(productid="TXFK5")) for name in (
        "query_tick_data_trade", "query_tick_data_high_low", "query_tick_data_before_trade", "query_tick_data_open",
        "query_index_data", "query_tick_data_bid_offer", "query_tick_data_before_bid_offer",
        "query_tick_data_settle", "subscribe_trade_bid_offer", "unsubscribe_trade_bid_offer", "subscribe_high_low",
        "unsubscribe_high_low", "subscribe_open", "unsubscribe_open", "subscribe_settle", "unsubscribe_settle")],
    *[("homefeed", name, dict(kind="1", index="IX0001")) for name in ("subscribe_index_data",
                                                                        "unsubscribe_index_data")],
    ("homefeed", "get_history_bardata", HOME_BARS),
    *[("farfeed", name, FOREIGN) for name in (
        "subscribe", "unsubscribe", "query_tick_data_trade", "query_tick_data_bid", "query_tick_data_offer",
        "query_tick_data_implied", "query_tick_data_open_close", "query_tick_data_high_low",
        "query_tick_data_settle")],
    ("farfeed", "get_history_bardata", dict(HOME_BARS, productid=None) | FOREIGN),
    *[("stockfeed", name, dict(item="2330")) for name in (
        "query_base_data", "query_tick_data", "query_tick_open_close", "query_otc_base_data", "query_otc_tick_data",
        "query_otc_tick_open_close", "query_index_data", "query_otc_index_data", "sub_stock", "unsub_stock",
        "sub_otc", "unsub_otc", "sub_index", "unsub_index", "sub_otc_index", "unsub_otc_index")],
    *[(desk, name, dict(obj=None)) for desk in ("homedesk", "fardesk") for name in ("order", "replace_order")],
    *[(desk, "query_reply", dict(HISTORY, begin_order_time="", end_order_time="")) for desk in ("homedesk",
                                                                                               "fardesk")],
    *[(desk, "query_match", dict(HISTORY, begin_match_time="", end_match_time="")) for desk in ("homedesk",
                                                                                               "fardesk")],
    ("homebook", "get_margin", dict(actno="ACTNO", currency="TWD")),
    ("homebook", "get_position", dict(actno="ACTNO", groupid="", trader="")),
    ("homebook", "get_unliquidation", dict(actno="ACTNO", currency="", action="3", sort="")),
    ("homebook", "get_combine", COMBINE),
    ("homebook", "get_net", dict(actno="ACTNO")),
    *[("farbook", name, dict(actno="ACTNO")) for name in ("get_margin", "get_unliquidation")],
    ("farbook", "get_position", dict(actno="ACTNO", groupid="", trader="")),
    ("facade", "get_domestic_contracts", dict(symbol="TXF", type="F")),
    ("facade", "get_foreign_contracts", dict(exchange="CME", symbol="NQ", type="F")),
    *[(client, "set_sever_by_name", dict(servername="x"))
      for client in ("homefeed", "farfeed", "stockfeed", "homedesk", "fardesk", "homebook", "farbook")],
]

# The words of a refusal, by argument; an argument not named here is a text.
OWN_WORDS = {
    "obj": "委託內容缺少欄位 actno",
    "num_of_query": "值的型別不符: num_of_query 應為不小於 0 的整數",
    "startdate": "值的型別不符: startdate 應為日期時間 (datetime)",
    "enddate": "值的型別不符: enddate 應為日期時間 (datetime)",
    "count": "查詢筆數請輸入數字",
    "strikeprice1": "值的型別不符: strikeprice1 應為數字",
    "strikeprice2": "值的型別不符: strikeprice2 應為數字",
    "servername": None,  # no server of that name, in the client's own words
}
# Values of another kind than every argument takes; dates are given as texts too.
OTHER_KINDS = [None, ["x"], object()]
OTHER_KINDS_BY_ARGUMENT = {"startdate": ["2025-06-27 08:45"], "enddate": ["2025-06-27 09:15"],
                           "num_of_query": ["abc", -1, True], "ym": [202509], "productid": [123],
                           # a time is the text the server reads: a datetime is not guessed into one
                           **{bound: [START] for bound in ("begin_order_time", "end_order_time",
                                                           "begin_match_time", "end_match_time")}}


def answer_text(answer):
    for name in ("error", "errormsg"):
        if hasattr(answer, name):
            return getattr(answer, name)
    return answer[1] if isinstance(answer, tuple) else None


@pytest.fixture(scope="module")
def session():
    from sim.broker import PASSWORD, USERID, Broker
    from velmora.velmora import Velmora
    with Broker() as broker:
        velmora = Velmora()
        assert velmora.login(broker.url, USERID, PASSWORD, "", "").ok
        try:
            yield velmora
        finally:
            velmora.logout()


def other_kind_cases():
    for client, operation, valid in OPERATIONS_WITH_ARGUMENTS:
        for argument in valid:
            if valid[argument] is None:
                continue
            for value in OTHER_KINDS + OTHER_KINDS_BY_ARGUMENT.get(argument, []):
                yield pytest.param(client, operation, valid, argument, value,
                                   id=f"{client}.{operation}-{argument}-{type(value).__name__}")


@pytest.mark.parametrize("client, operation, valid, argument, value", list(other_kind_cases()))
def test_an_argument_of_another_kind_is_answered_in_our_words(session, capsys, client, operation, valid,
                                                              argument, value):
    target = session if client == "facade" else getattr(session, client)
    reported = []
    if client != "facade":
        target.on_error = reported.append
    actno = session.get_accounts()[0]
    arguments = {name: actno if given == "ACTNO" else given for name, given in valid.items() if given is not None}
    arguments[argument] = value
    answer = getattr(target, operation)(**arguments)  # never raises
    text = answer_text(answer)
    expected = OWN_WORDS.get(argument, f"值的型別不符: {argument} 應為文字")
    if expected is not None:  # a subscription's failure text comes first
        assert text.endswith(expected) and not getattr(answer, "ok", False), answer
    for words in [text, *reported]:
        assert not any(w in str(words) for w in WORDS_OF_THE_INTERPRETER), (answer, reported)
    if expected is not None and reported:
        assert reported[-1].endswith(expected)
