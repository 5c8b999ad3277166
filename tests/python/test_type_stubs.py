"""The type stubs (module/larkspan-stubs/__init__.pyi) against the module: the same public names,
classes, attributes and methods, and the same parameters (names, order, kinds, defaults) as the
module's text signatures show, but for the places where the module accepts more than its text
signature tells. mypy --strict holds programs to them: the programs of tests/typing/ pass (one
of them also runs on the local emulation), and wrong types are refused."""
import ast
import inspect
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import _larkspan_testing as testing
import larkspan
from emulation import LocalEmulation

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "module" / "larkspan-stubs" / "__init__.pyi"
TYPING = ROOT / "tests" / "typing"

# (class, method) -> how the stub's parameters differ from the text signature's, on purpose.
BEYOND_TEXT_SIGNATURE = {
    # Accepted as the tenth parameter, by position or keyword; the text signature stops at nine.
    ("Client", "create_index"): {"extra": [("timeout", None)]},
    # The text signature shows "timeout=..."; an absent timeout behaves as None.
    ("Client", "delete_index"): {"defaults": {"timeout": (Ellipsis, None)}},
}


def stub_tree():
    return ast.parse(STUB.read_text(), filename=str(STUB))


def decorator_names(node):
    return {d.id if isinstance(d, ast.Name) else d.attr for d in node.decorator_list}


def stub_classes():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.ClassDef)}


def unbound_classes():
    """The classes that methods return but the module does not bind, reached through objects."""
    return {"UpsertResponse": type(testing.make_upsert_response(1)),
            "Db": type(testing.make_db("idx", 8)),
            "Collection": type(testing.make_collection("c", "idx"))}


def runtime_class(name):
    return getattr(larkspan, name, None) or unbound_classes()[name]


def stub_parameters(function):
    """[(name, kind, default)] of a stub function without self; default is a value or EMPTY."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(arguments.defaults)) + [
        ast.literal_eval(d) for d in arguments.defaults]
    parameters = [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD, d)
                  for a, d in zip(positional, defaults)]
    parameters += [(a.arg, inspect.Parameter.KEYWORD_ONLY,
                    inspect.Parameter.empty if d is None else ast.literal_eval(d))
                   for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    assert parameters[0][0] == "self", f"{function.name}: no self"
    return parameters[1:]


def runtime_parameters(callable_object):
    """[(name, kind, default)] of the text signature, without self ($self or none at all)."""
    parameters = list(inspect.signature(callable_object).parameters.values())
    if parameters and parameters[0].kind is inspect.Parameter.POSITIONAL_ONLY:
        parameters = parameters[1:]  # $self
    return [(p.name, p.kind, p.default) for p in parameters]


def expected_stub_parameters(class_name, method_name, runtime):
    difference = BEYOND_TEXT_SIGNATURE.get((class_name, method_name), {})
    parameters = [(name, kind, difference.get("defaults", {}).get(name, (default, default))[1])
                  for name, kind, default in runtime]
    for name, default in difference.get("extra", []):
        parameters.append((name, inspect.Parameter.POSITIONAL_OR_KEYWORD, default))
    return parameters


def stub_members(node):
    """name -> ("property" | "method", [FunctionDef, ...]) for the public members of a class."""
    members = {}
    for item in node.body:
        if isinstance(item, ast.FunctionDef) and not item.name.startswith("_"):
            kind = "property" if "property" in decorator_names(item) else "method"
            members.setdefault(item.name, (kind, []))[1].append(item)
    return members


def runtime_members(cls):
    kinds = {"getset_descriptor": "property", "method_descriptor": "method"}
    return {name: kinds[type(value).__name__] for name, value in vars(cls).items()
            if not name.startswith("_")}


def top_level_names(tree):
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            yield node.name
        elif isinstance(node, ast.AnnAssign):
            yield node.target.id
        elif isinstance(node, ast.Assign):
            yield from (target.id for target in node.targets)


def test_public_names_are_the_modules():
    tree = stub_tree()
    declared_all = next(ast.literal_eval(node.value) for node in tree.body
                        if isinstance(node, ast.Assign) and node.targets[0].id == "__all__")
    assert declared_all == larkspan.__all__
    public = {name for name in top_level_names(tree) if not name.startswith("_")}
    type_only = {name for name, node in stub_classes().items()
                 if "type_check_only" in decorator_names(node) and not name.startswith("_")}
    # Type-only classes are those the module returns without binding them.
    assert type_only == set(unbound_classes())
    assert public - type_only == {name for name in dir(larkspan) if not name.startswith("_")}


@pytest.mark.parametrize("name", sorted(set(larkspan.__all__) - {"LarkspanOpError"}
                                        | set(unbound_classes())))
def test_class_members_and_parameters(name):
    cls = runtime_class(name)
    node = stub_classes()[name]
    members = stub_members(node)
    assert {member: kind for member, (kind, _) in members.items()} == runtime_members(cls)
    # Getters come in the class's own order, and methods too.
    for kind in ("property", "method"):
        assert [m for m, (k, _) in members.items() if k == kind] == [
            m for m, k in runtime_members(cls).items() if k == kind]
    for method, (kind, definitions) in members.items():
        if kind == "property":
            continue
        expected = expected_stub_parameters(name, method, runtime_parameters(getattr(cls, method)))
        # Every overload has the parameters in that order; the last one, the most general,
        # also their kinds and defaults.
        for definition in definitions:
            assert [p[0] for p in stub_parameters(definition)] == [p[0] for p in expected], method
        assert stub_parameters(definitions[-1]) == expected, method
        if len(definitions) > 1:
            assert all("overload" in decorator_names(d) for d in definitions), method
    constructor = next((item for item in node.body
                        if isinstance(item, ast.FunctionDef) and item.name == "__init__"), None)
    if cls.__text_signature__ is None:
        # "No constructor defined": the stub wants an argument that no value can be.
        assert ast.unparse(constructor.args) == "self, *, no_constructor: Never"
        with pytest.raises(TypeError, match="^No constructor defined$"):
            cls()
    else:
        assert stub_parameters(constructor) == runtime_parameters(cls)


def test_classes_that_cannot_be_subclassed_are_final():
    for name, node in stub_classes().items():
        if name.startswith("_"):
            continue
        try:
            type("Sub", (runtime_class(name),), {})
            subclassable = True
        except TypeError:
            subclassable = False
        assert ("final" in decorator_names(node)) == (not subclassable), name


def test_exception_class():
    node = stub_classes()["LarkspanOpError"]
    runtime_bases = [base.__name__ for base in larkspan.LarkspanOpError.__bases__]
    assert [ast.unparse(base) for base in node.bases] == runtime_bases


def venv_with_the_stubs(tmp_path, with_numpy):
    """The interpreter of a new venv holding these stubs, that sees the system's packages
    (numpy) or nothing but the stubs. Neither venv nor mypy loads the module: none of the test
    environment (PYTHONPATH, a preloaded sanitizer) applies."""
    clean = {"PATH": os.environ["PATH"]}
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)]
                   + (["--system-site-packages"] if with_numpy else []), env=clean, check=True)
    site = next((venv / "lib").glob("python3*/site-packages"))
    (site / "larkspan-stubs").symlink_to(STUB.parent, target_is_directory=True)
    python = venv / "bin" / "python"
    numpy_found = subprocess.run([python, "-c", "import numpy"], env=clean,
                                 stderr=subprocess.DEVNULL).returncode == 0
    assert numpy_found == with_numpy
    return python


def mypy_strict(tmp_path, python, *paths):
    """mypy with tests/typing/mypy.ini (--strict) over paths, for the venv of python."""
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--python-executable", str(python), "--cache-dir",
         str(tmp_path / "cache"), "--config-file", str(TYPING / "mypy.ini"), *map(str, paths)],
        env={"PATH": os.environ["PATH"]}, capture_output=True, text=True, timeout=100)


@pytest.mark.parametrize("with_numpy", [True, False], ids=["with numpy", "without numpy"])
def test_typing_programs_pass_mypy_strict(tmp_path, with_numpy):
    """tests/typing/ (every method; numpy rows wherever numbers are taken; requests held in
    variables) against these stubs, installed into a venv that sees the system's numpy, or one
    that sees nothing but them."""
    result = mypy_strict(tmp_path, venv_with_the_stubs(tmp_path, with_numpy), TYPING)
    assert result.returncode == 0, result.stdout + result.stderr


def test_program_holding_its_requests_in_variables_runs_on_the_emulation(sandbox):
    """tests/typing/held_in_variables.py, which mypy --strict passes above, does what it says."""
    with LocalEmulation(sandbox) as emulation:
        environment = dict(os.environ, **emulation.environment())
        # Under the sanitizer, the exit-time leak scan cannot stop the runtime threads that live
        # until the process ends; the parent test process keeps the scan.
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        result = subprocess.run([sys.executable, str(TYPING / "held_in_variables.py")],
                                env=environment, capture_output=True, text=True, timeout=110)
        assert result.returncode == 0, result.stderr
        assert emulation.controller.state()["indexes"] == {}
    assert result.stdout.splitlines() == [
        "upserted 6",
        "one genre: a drama 1999", "one genre: e drama 1999",
        "both: a drama 1999", "both: e drama 1999",
        "years: b comedy 2005", "years: d comedy 2005",
        "updated c: drama 2001",
        "drama: 3",
        "left: ['b', 'c', 'd', 'f']",
    ]


# Wrong types that a checker sees, most of them held in variables as above: each case is one
# line of the function below, with the codes of mypy's errors on that line.
REFUSALS_PRELUDE = """\
import numpy as np
import numpy.typing as npt

import larkspan


def refused(client: larkspan.Client, index: larkspan.Index, match: larkspan.QueryResult,
            matrix: npt.NDArray[np.float32], maybe_namespace: str | None) -> None:
    ids = ["a", "b"]
    values = [0.1, 0.2]
    text = "drama"
    genres = ["drama", "news"]
    year = 1999
    numbered = {1: "a"}
    item = {"id": "a", "values": values}
"""
REFUSALS = [
    ("larkspan.Index()", {"call-arg"}),  # no constructor: Client.Index opens one
    ("larkspan.Index('films')", {"misc", "arg-type"}),
    ("larkspan.QueryResult()", {"call-arg"}),
    ("larkspan.IndexStats()", {"call-arg"}),
    ("larkspan.NamespaceStats()", {"call-arg"}),
    ("index.upsert(zip(ids, matrix))", {"call-overload"}),
    ("index.upsert(matrix)", {"call-overload"}),
    ("index.upsert(item)", {"call-overload"}),
    ("index.upsert(ids)", {"arg-type"}),
    ("index.upsert([('a', values, text)])", {"list-item"}),
    ("index.upsert([('a', text)])", {"list-item"}),
    ("index.upsert([(year, values)])", {"list-item"}),
    ("index.upsert([numbered])", {"list-item"}),
    ("index.query(3, values=text)", {"arg-type"}),
    ("index.query(3, values=values, filter=text)", {"arg-type"}),
    ("index.query(3, values=values, filter=genres)", {"arg-type"}),
    ("index.query(3, values=values, namespace=maybe_namespace)", {"arg-type"}),
    ("index.query_by_id('a', 3, filter=genres)", {"arg-type"}),
    ("index.describe_index_stats(filter=genres)", {"arg-type"}),
    ("index.update('a', set_metadata=year)", {"arg-type"}),
    ("index.delete_by_metadata(text)", {"arg-type"}),
    ("larkspan.Vector('a', values, metadata=genres)", {"arg-type"}),
    # Without include_metadata a match has no metadata: None until tested.
    ("int(match.metadata['year'])", {"index"}),
    ("client.create_index('films', 4, metadata_config=genres)", {"arg-type"}),
]


@pytest.fixture(scope="module")
def refusal_errors(tmp_path_factory):
    """{case: codes of mypy's errors on its line}, from one run over every case."""
    tmp_path = tmp_path_factory.mktemp("refusals")
    program = tmp_path / "refusals.py"
    first_line = REFUSALS_PRELUDE.count("\n") + 1
    program.write_text(REFUSALS_PRELUDE + "".join(f"    {case}\n" for case, _ in REFUSALS))
    result = mypy_strict(tmp_path, venv_with_the_stubs(tmp_path, with_numpy=True), program)
    codes = {}
    for line in result.stdout.splitlines():
        found = re.fullmatch(rf"{re.escape(str(program))}:(\d+): error: .*  \[([a-z-]+)\]", line)
        if found:
            codes.setdefault(int(found[1]), set()).add(found[2])
    # The prelude passes, so that each error is its case's own.
    assert all(number >= first_line for number in codes), result.stdout
    return {case: codes.get(first_line + n, set()) for n, (case, _) in enumerate(REFUSALS)}


@pytest.mark.parametrize("case,codes", REFUSALS, ids=[case for case, _ in REFUSALS])
def test_wrong_types_are_refused(refusal_errors, case, codes):
    assert refusal_errors[case] == codes
