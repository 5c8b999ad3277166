"""The module as an importer sees it: its names, its classes, its exception and its one-time
creation."""
import copy
import pickle
import re
import subprocess
import sys
import textwrap
import weakref

import pytest

import _larkspan_testing as testing
import larkspan

ALL_NAMES = ["Client", "Vector", "SparseValues", "QueryResult", "NamespaceStats", "IndexStats",
             "LarkspanOpError", "Index"]
RECORD_NAMES = ["Vector", "SparseValues", "QueryResult", "NamespaceStats", "IndexStats"]


def test_module_doc_and_all():
    assert larkspan.__doc__ == ""
    assert isinstance(larkspan.__all__, list)
    for name in larkspan.__all__:
        assert getattr(larkspan, name) is not None
    # Classes join as they are built; those present keep the registration order.
    assert set(["Client"] + RECORD_NAMES + ["LarkspanOpError"]) <= set(larkspan.__all__)
    assert larkspan.__all__[0] == "Client"
    assert larkspan.__all__ == [name for name in ALL_NAMES if name in larkspan.__all__]


def test_unregistered_classes_stay_out_of_the_module():
    for name in ("Db", "Collection", "UpsertResponse"):
        assert not hasattr(larkspan, name)


def test_larkspan_op_error_class():
    error = larkspan.LarkspanOpError
    assert error.__name__ == "LarkspanOpError"
    assert error.__qualname__ == "LarkspanOpError"
    assert error.__module__ == "larkspan_client"
    assert error.__doc__ is None
    assert error.__bases__ == (Exception,)
    assert str(error("text")) == "text"


def record_classes():
    """Every record class, the unregistered ones reached through objects of the test extension."""
    classes = {name: getattr(larkspan, name) for name in RECORD_NAMES}
    classes["UpsertResponse"] = type(testing.make_upsert_response(1))
    classes["Db"] = type(testing.make_db("idx", 8))
    classes["Collection"] = type(testing.make_collection("c", "idx"))
    return classes


# A docstring that is only a text signature leaves an empty __doc__; the others have none.
DOCS = {"Vector": "", "SparseValues": ""}
GETTERS = {
    "Vector": ["id", "values", "sparse_values", "metadata"],
    "SparseValues": ["indices", "values"],
    "QueryResult": ["id", "score", "values", "sparse_values", "metadata"],
    "NamespaceStats": ["vector_count"],
    "IndexStats": ["namespaces", "dimension", "index_fullness", "total_vector_count"],
    "UpsertResponse": ["upserted_count"],
    "Db": ["name", "dimension", "metric", "replicas", "shards", "pods", "source_collection",
           "metadata_config", "pod_type", "status"],
    "Collection": ["name", "source", "vector_count", "size", "status"],
}


@pytest.mark.parametrize("name", list(GETTERS))
def test_class_objects(name):
    cls = record_classes()[name]
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (object,)
    assert cls.__doc__ == DOCS.get(name)
    # Getters come in the order of the class's table, read-only and without docstrings.
    getters = [attr for attr, value in vars(cls).items()
               if type(value).__name__ == "getset_descriptor"]
    assert getters == GETTERS[name]
    for attr in getters:
        assert vars(cls)[attr].__doc__ is None
    has_to_dict = name != "SparseValues"
    assert hasattr(cls, "to_dict") == has_to_dict
    if has_to_dict:
        assert cls.to_dict.__doc__ is None
        assert cls.to_dict.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_text_signatures():
    assert larkspan.Vector.__text_signature__ == "(id, values, sparse_values=None, metadata=None)"
    assert larkspan.SparseValues.__text_signature__ == "(indices, values)"
    assert larkspan.QueryResult.__doc__ is None


@pytest.mark.parametrize("name", ["QueryResult", "NamespaceStats", "IndexStats",
                                  "UpsertResponse", "Db", "Collection"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError) as info:
        record_classes()[name]()
    assert str(info.value) == "No constructor defined"


def instances():
    return [
        larkspan.Vector("a", [1.0]),
        larkspan.SparseValues([1], [1.0]),
        testing.make_query_result("a", 0.5),
        testing.make_index_stats({"": 1}, 8, 0.0, 1).namespaces[""],
        testing.make_index_stats({}, 8, 0.0, 0),
        testing.make_upsert_response(1),
        testing.make_db("idx", 8),
        testing.make_collection("c", "idx"),
    ]


@pytest.mark.parametrize("obj", instances(), ids=lambda o: type(o).__name__)
def test_instances_have_no_dict_and_no_weakref(obj):
    with pytest.raises(AttributeError):
        obj.__dict__
    with pytest.raises(TypeError):
        weakref.ref(obj)
    with pytest.raises(AttributeError):
        obj.some_attribute = 1


# Records hold no state Python could rebuild them from: copying and pickling are refused.
@pytest.mark.parametrize("obj", instances(), ids=lambda o: type(o).__name__)
def test_instances_are_neither_copied_nor_pickled(obj):
    name = type(obj).__name__
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError, match=rf"^cannot pickle '(builtins\.)?{name}' object$"):
            pickle.dumps(obj, protocol)
    for duplicate in (copy.copy, copy.deepcopy):
        with pytest.raises(TypeError, match=rf"^cannot pickle 'builtins\.{name}' object$"):
            duplicate(obj)


def test_test_extension_makes_instances_of_the_module_classes():
    assert isinstance(testing.make_query_result("a", 0.5), larkspan.QueryResult)
    stats = testing.make_index_stats({"ns": 1}, 8, 0.0, 1)
    assert isinstance(stats, larkspan.IndexStats)
    assert isinstance(stats.namespaces["ns"], larkspan.NamespaceStats)
    assert isinstance(testing.extract_vector(larkspan.Vector("a", [])), larkspan.Vector)


def test_unregistered_classes_are_one_class_object_each():
    assert type(testing.make_upsert_response(1)) is type(testing.make_upsert_response(2))
    assert type(testing.make_db("a", 1)) is type(testing.make_db("b", 2, status="Ready"))
    assert type(testing.make_collection("a", "x")) is type(testing.make_collection("b", "y"))


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=60)


def test_second_initialisation_fails_and_keeps_the_first_module():
    result = run_python("""
        import sys, larkspan
        first = larkspan
        del sys.modules["larkspan"]
        try:
            import larkspan
        except ImportError as error:
            print("ImportError:", error)
        print(first.__all__, first.LarkspanOpError.__name__, first.Vector("a", [1]).values)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("ImportError: ")
    assert lines[1] == f"{larkspan.__all__} LarkspanOpError [1.0]"


def test_only_the_init_function_is_exported():
    nm = subprocess.run(["nm", "-D", "--defined-only", larkspan.__file__], capture_output=True,
                        text=True, check=True)
    symbols = [line.split()[-1] for line in nm.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_larkspan"]


# Each class in a child interpreter, by an expression that reaches it there.
CLASS_EXPRESSIONS = {
    "Client": "larkspan.Client",
    "Index": "larkspan.Index",
    **{name: f"larkspan.{name}" for name in RECORD_NAMES},
    "UpsertResponse": "type(testing.make_upsert_response(1))",
    "Db": "type(testing.make_db('idx', 8))",
    "Collection": "type(testing.make_collection('c', 'idx'))",
}

ROUTE_CHILD = """
import copyreg, pickle
import _larkspan_testing as testing
import larkspan
cls = {cls}
try:
{route}
except TypeError as error:
    print("refused:", error)
else:
    try:
        {use}
    except TypeError as error:
        print("made, then refused:", error)
    else:
        print("made and read:", type(made).__name__)
"""

# One use of an instance of each class that reads its payload.
FIRST_USES = {
    "Client": "made.list_indexes()",
    "Index": "made.delete_all()",
    "Vector": "made.id",
    "QueryResult": "made.id",
}

UNUSABLE = r"made, then refused: '{name}' object was created without its constructor and cannot be used"

# Ways Python code could reach an instance whose constructor never ran (object.__new__ makes
# one with the class's memory zeroed). The classes keep the interpreter's default flags, so a
# class's __new__ may be replaced or deleted: the instance so made refuses to be used.
HOSTILE_ROUTES = {
    "__new__ replaced": ("cls.__new__ = staticmethod(lambda c, *a, **k: object.__new__(c))\n"
                         "made = cls()", UNUSABLE),
    "object.__new__": ("made = object.__new__(cls)",
                       r"refused: object\.__new__\(builtins\.{name}\) is not safe, "
                       r"use builtins\.{name}\.__new__\(\)"),
    "pickle protocol 0 reconstructor": ("made = copyreg._reconstructor(cls, object, None)",
                                        r"refused: object\.__new__\(builtins\.{name}\) is not safe"),
    "__class__ of a plain object": ("class Plain:\n    __slots__ = ()\n"
                                    "made = Plain()\nmade.__class__ = cls",
                                    r"refused: __class__ assignment: 'builtins\.{name}' "
                                    r"\w+ differs from 'Plain'"),
}


def run_route(name, route):
    result = run_python(ROUTE_CHILD.format(cls=CLASS_EXPRESSIONS[name],
                                           route=textwrap.indent(route, "    "),
                                           use=FIRST_USES.get(name, "pass")))
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("route", list(HOSTILE_ROUTES))
@pytest.mark.parametrize("name", ["Client", "Index", "Vector", "QueryResult"])
def test_no_route_makes_a_usable_instance_past_its_constructor(name, route):
    code, refusal = HOSTILE_ROUTES[route]
    assert re.fullmatch(refusal.format(name=name) + ".*\n", run_route(name, code))


# A pickle's NEWOBJ calls the class's own constructor, which refuses an empty argument list.
@pytest.mark.parametrize("name,refusal", [
    ("Index", "No constructor defined"),
    ("QueryResult", "No constructor defined"),
    ("Vector", "Vector() missing 2 required positional arguments: 'id' and 'values'"),
])
def test_unpickled_instances_go_through_the_constructor(name, refusal):
    route = f"made = pickle.loads(b'\\x80\\x02clarkspan\\n{name}\\n)\\x81.')"
    assert run_route(name, route) == f"refused: {refusal}\n"


UNBUILT_CHILD = """
import gc
import _larkspan_testing as testing
import larkspan
cls = {cls}
obj = testing.allocate_without_constructor(cls)
uses = {{}}
for name, value in vars(cls).items():
    if not name.startswith("__"):
        uses[name] = (lambda name=name: getattr(obj, name)()) if callable(value) else \\
            (lambda name=name: getattr(obj, name))
if cls.__repr__ is not object.__repr__:
    uses["repr"] = lambda: repr(obj)
uses.update({readers})
for name, use in uses.items():
    try:
        use()
        print(name, "read the payload")
    except TypeError as error:
        print(name + ":", error)
del obj, uses
gc.collect()
print("freed")
"""

# Readers elsewhere in the module that take an object of the class.
UNBUILT_READERS = {
    "Vector": {"extract": "lambda: testing.extract_vector(obj)"},
    "SparseValues": {
        "extract": "lambda: testing.extract_sparse_values(obj)",
        "Vector argument": "lambda: larkspan.Vector('a', [1.0], sparse_values=obj)",
    },
}


def class_of(name):
    return getattr(larkspan, name, None) or record_classes()[name]


# An instance made without its constructor: every method, attribute, repr and reader refuses
# it, and freeing it frees nothing it never held.
@pytest.mark.parametrize("name", list(CLASS_EXPRESSIONS))
def test_an_instance_made_without_its_constructor_is_refused(name):
    readers = UNBUILT_READERS.get(name, {})
    result = run_python(UNBUILT_CHILD.format(
        cls=CLASS_EXPRESSIONS[name],
        readers="{" + ", ".join(f"{key!r}: {value}" for key, value in readers.items()) + "}"))
    assert result.returncode == 0, result.stderr
    cls = class_of(name)
    uses = [attr for attr in vars(cls) if not attr.startswith("__")]
    uses += ["repr"] if cls.__repr__ is not object.__repr__ else []
    refusal = f"'{name}' object was created without its constructor and cannot be used"
    *refused, freed = result.stdout.splitlines()
    assert [line.split(": ")[0] for line in refused] == uses + list(readers)
    assert all(line.endswith(refusal) for line in refused), refused
    assert freed == "freed"
