"""The binding layer as every class meets it: classes, arguments, borrows, internal failures."""
import weakref

import pytest

import _larkspan_testing as testing

Probe, Sealed = testing.probe_classes()


def test_heap_class_shape():
    assert Probe.__module__ == "builtins"
    assert Probe.__name__ == Probe.__qualname__ == "Probe"
    assert Probe.__text_signature__ == "(first, second=None)"
    assert Sealed.__doc__ is None
    assert Probe.__bases__ == (object,)


def test_no_subclass_no_dict_no_weakref():
    for cls in (Probe, Sealed):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    instance = Probe("a")
    with pytest.raises(TypeError):
        vars(instance)
    with pytest.raises(TypeError):
        weakref.ref(instance)
    with pytest.raises(AttributeError):
        instance.first = "b"


def test_placeholder_constructor():
    with pytest.raises(TypeError) as info:
        Sealed()
    assert str(info.value) == "No constructor defined"


@pytest.mark.parametrize("args,kwargs,message", [
    ((), {}, "Probe() missing 1 required positional argument: 'first'"),
    (("a", "b", "c"), {}, "Probe() takes from 1 to 2 positional arguments but 3 were given"),
    (("a",), {"first": "b"}, "Probe() got multiple values for argument 'first'"),
    (("a",), {"third": 1}, "Probe() got an unexpected keyword argument 'third'"),
    (("a",), {"secon": 1}, "Probe() got an unexpected keyword argument 'secon'"),
    (("a",), {"seconds": 1}, "Probe() got an unexpected keyword argument 'seconds'"),
    (("a",), {"second\0": 1}, "Probe() got an unexpected keyword argument 'second\0'"),
    (("a",), {"": 1}, "Probe() got an unexpected keyword argument ''"),
    ((), {"second": 1}, "Probe() missing 1 required positional argument: 'first'"),
    ((5,), {}, "argument 'first': 'int' object cannot be converted to 'str'"),
    ((), {"first": [1]}, "argument 'first': 'list' object cannot be converted to 'str'"),
])
def test_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        Probe(*args, **kwargs)
    assert str(info.value) == message


def test_arguments_by_position_and_keyword():
    assert Probe("a").first == "a"
    assert Probe(first="b", second=None).first == "b"
    assert Probe("c", second=1).first == "c"


def test_borrow_conflicts():
    probe = Probe("a")
    assert probe.call_exclusive(lambda: 5) == 5
    assert probe.call_shared(lambda: probe.call_shared(lambda: 2)) == 2
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.call_exclusive(lambda: probe.call_shared(lambda: 1))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.call_shared(lambda: probe.call_exclusive(lambda: 1))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.call_exclusive(lambda: probe.call_exclusive(lambda: 1))
    # Borrows end with the call, also when it raised.
    assert probe.call_exclusive(lambda: 1) == 1
    assert probe.first == "a"


def test_type_creation_failure_after_import(capfd):
    with pytest.raises(BaseException) as info:
        testing.broken_type_object()
    assert type(info.value).__name__ == "UnexpectedFailure"
    assert str(info.value) == "failed to create type object for Broken"
    assert "the builder of Broken failed" in capfd.readouterr().err


def test_type_creation_failure_during_registration():
    with pytest.raises(RuntimeError) as info:
        testing.broken_registration()
    assert str(info.value) == "An error occurred while initializing class Broken"
    assert isinstance(info.value.__cause__, ValueError)
    assert str(info.value.__cause__) == "the builder of Broken failed"


def test_add_to_module_keeps_all_in_order():
    module = type(testing)("scratch")
    testing.add_to_module(module, "first", 1)
    testing.add_to_module(module, "second", 2)
    assert module.__all__ == ["first", "second"]
    assert (module.first, module.second) == (1, 2)

    module.__all__ = ("not", "a", "list")
    with pytest.raises(TypeError):
        testing.add_to_module(module, "third", 3)
