"""The module as an importer sees it: its names, its exception and its one-time creation."""
import subprocess
import sys
import textwrap

import larkspan


def test_module_doc_and_all():
    assert larkspan.__doc__ == ""
    assert isinstance(larkspan.__all__, list)
    for name in larkspan.__all__:
        assert getattr(larkspan, name) is not None
    # Classes join as they are built; the exception always sits before Index.
    assert "LarkspanOpError" in larkspan.__all__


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
        print(first.__all__, first.LarkspanOpError.__name__)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("ImportError: ")
    assert lines[1] == f"{larkspan.__all__} LarkspanOpError"


def test_only_the_init_function_is_exported():
    nm = subprocess.run(["nm", "-D", "--defined-only", larkspan.__file__], capture_output=True,
                        text=True, check=True)
    symbols = [line.split()[-1] for line in nm.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_larkspan"]
