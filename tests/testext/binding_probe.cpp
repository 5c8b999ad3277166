// Probe and Sealed: small classes that exercise the binding layer from Python.
#include <string>

#include "larkspan/binding/args.h"
#include "larkspan/binding/module_add.h"
#include "larkspan/binding/py_class.h"
#include "larkspan/module/utils/errors.h"
#include "registry.h"

namespace larkspan::testing {
namespace {

// The payload of each Probe: the text passed as first, and a PyRef to whatever was passed as
// second.
struct ProbeState {
  std::string first;
  PyRef second;
};

// Links PyClass to ProbeState as the payload and to g_probe_cell, the cell through which the Probe
// type object is built.
struct ProbeBinding {
  using Payload = ProbeState;
  static binding::TypeCell& type_cell();
};
using Probe = binding::PyClass<ProbeBinding>;

// Sealed carries an int and its type is built with no constructor, repr, methods or getters;
// probe_classes makes one from C++ with into_py.
struct SealedBinding {
  using Payload = int;
  static binding::TypeCell& type_cell();
};
using Sealed = binding::PyClass<SealedBinding>;

// Only str is accepted; any other object, bytes included, gives the binding's downcast error
// naming "str".
PyResult<std::string> extract_text(PyObject* object) {
  if (!PyUnicode_Check(object)) return binding::downcast_error(object, "str");
  return binding::utf8_of(object);
}

// Probe's constructor; any error returned inside the lambda leaves boundary as a Python exception.
PyObject* probe_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* const kNames[] = {"first", "second"};
    static const binding::Signature kSignature{"Probe()", kNames, 2, 1};
    PyObject* given[2];
    // Fills given from the positional and keyword arguments by the names in kNames.
    LARKSPAN_TRY(binding::match_tuple_dict(kSignature, args, kwargs, given));
    // with_argument_name ties a failed extraction to "first", so the error names the argument.
    LARKSPAN_TRY_ASSIGN(std::string first,
                        binding::with_argument_name("first", extract_text(given[0])));
    // The cell is created for the type passed to the constructor, not a fixed one, so the class
    // actually being instantiated is the one built.
    return Probe::create_cell(ProbeState{std::move(first), PyRef::borrow(given[1])}, type);
  });
}

// %s reads first as a C string, so the repr stops at its first NUL byte.
PyResult<PyRef> probe_repr(const ProbeState& state) {
  return PyRef::steal(PyUnicode_FromFormat("Probe(%s)", state.first.c_str()));
}

// Calls `callback()` while holding a borrow of `self`, so the callback can meet a conflict.
template <bool kExclusive>
PyObject* call_while_borrowed(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* const kNames[] = {"callback"};
    static const binding::Signature kSignature{
        kExclusive ? "Probe.call_exclusive()" : "Probe.call_shared()", kNames, 1, 1};
    PyObject* given[1];
    LARKSPAN_TRY(binding::match_fastcall(kSignature, args, nargs, kwnames, given));
    auto call = [&]() -> PyResult<PyRef> {
      // PyObject_CallNoArgs returns a new reference, or null with an exception set, which fetched
      // turns into the returned error.
      PyRef result = PyRef::steal(PyObject_CallNoArgs(given[0]));
      if (!result) return binding::fetched();
      return result;
    };
    if constexpr (kExclusive) {
      // The borrow is held in a named variable so it lasts until call() returns, covering the
      // whole callback; a temporary would be released before the callback ran.
      LARKSPAN_TRY_ASSIGN(auto borrow, Probe::borrow_mut(self));
      return call();
    } else {
      LARKSPAN_TRY_ASSIGN(auto borrow, Probe::borrow(self));
      return call();
    }
  });
}

PyResult<PyRef> probe_first(const ProbeState& state) {
  return PyRef::steal(
      PyUnicode_FromStringAndSize(state.first.data(), Py_ssize_t(state.first.size())));
}

// CPython reads method tables up to the all-null entry, so that entry must stay last.
PyMethodDef g_probe_methods[] = {
    {"call_exclusive", binding::fastcall_method(&call_while_borrowed<true>),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"call_shared", binding::fastcall_method(&call_while_borrowed<false>),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Read-only: the setter slot is null, so assigning to first raises.
PyGetSetDef g_probe_getters[] = {
    {"first", &Probe::getter<probe_first>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The "--" line after the signature in doc is CPython's convention for __text_signature__, which
// gives the class its inspectable signature.
PyResult<PyTypeObject*> create_probe_type() {
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Probe",
      /* .doc = */ "Probe(first, second=None)\n--\n\n",
      /* .basicsize = */ sizeof(Probe::Object),
      /* .dealloc = */ &Probe::dealloc,
      /* .constructor = */ &probe_new,
      /* .repr = */ &Probe::repr<probe_repr>,
      /* .methods = */ g_probe_methods,
      /* .getters = */ g_probe_getters,
  });
}

PyResult<PyTypeObject*> create_sealed_type() {
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Sealed",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(Sealed::Object),
      /* .dealloc = */ &Sealed::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ nullptr,
      /* .methods = */ nullptr,
      /* .getters = */ nullptr,
  });
}

// Always fails with ValueError, so both Broken functions meet a builder failure on their own
// cells.
PyResult<PyTypeObject*> create_broken_type() {
  return binding::raise(PyExc_ValueError, "the builder of Broken failed");
}

// Each cell pairs a class name with the builder that creates its type.
binding::TypeCell g_probe_cell{"Probe", &create_probe_type};
binding::TypeCell g_sealed_cell{"Sealed", &create_sealed_type};

}  // namespace

// Every PyClass<ProbeBinding> operation reaches the type through this one cell, so all of them
// share one type object.
binding::TypeCell& ProbeBinding::type_cell() {
  return g_probe_cell;
}
binding::TypeCell& SealedBinding::type_cell() {
  return g_sealed_cell;
}

namespace {

// Returns the tuple (Probe type, Sealed type); the Sealed type is reached through an instance made
// with payload 7. "O" adds a reference, so the tuple holds its own and sealed can be released.
PyObject* probe_classes(PyObject*, PyObject*) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    PyRef sealed = Sealed::into_py(7);
    return PyRef::steal(Py_BuildValue("(OO)",
                                      reinterpret_cast<PyObject*>(ProbeBinding::type_cell().get()),
                                      Py_TYPE(sealed.get())));
  });
}

// A class whose creation fails, reached after the import: traceback, then UnexpectedFailure.
PyObject* broken_type_object(PyObject*, PyObject*) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // A function-local static, distinct from broken_registration's, so each function meets the
    // failure on its own cell.
    static binding::TypeCell cell{"Broken", &create_broken_type};
    return PyRef::borrow(reinterpret_cast<PyObject*>(cell.get()));
  });
}

// The same failure met by the registration: RuntimeError caused by the builder's error.
PyObject* broken_registration(PyObject*, PyObject*) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static binding::TypeCell cell{"Broken", &create_broken_type};
    LARKSPAN_TRY_ASSIGN(PyTypeObject * type, cell.get_for_registration());
    return PyRef::borrow(reinterpret_cast<PyObject*>(type));
  });
}

// add_to_module(module, name, value); the "s" format needs name to be a str and hands it over as
// UTF-8.
PyObject* add_to_module(PyObject*, PyObject* args) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    PyObject *module = nullptr, *value = nullptr;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "OsO", &module, &name, &value)) return binding::fetched();
    LARKSPAN_TRY(binding::add_to_module(module, name, value));
    // Returns None on success; a failure of add_to_module leaves through LARKSPAN_TRY.
    return PyRef::borrow(Py_None);
  });
}

// An instance of `cls` as object.__new__ would make it: the class's memory, zeroed, and no
// constructor run. Stands in for any route past the constructor that the classes leave open.
PyObject* allocate_without_constructor(PyObject*, PyObject* cls) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // Only a type object can be allocated; anything else gives a downcast error naming "type".
    if (!PyType_Check(cls)) return binding::downcast_error(cls, "type");
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    // tp_alloc returns a new reference, or null with an exception set.
    PyObject* instance = type->tp_alloc(type, 0);
    if (instance == nullptr) return binding::fetched();
    return PyRef::steal(instance);
  });
}

// The functions this file adds to the test module; METH_O passes the one argument itself and
// METH_NOARGS passes null.
const MethodRegistrar kBindingMethods{
    {"probe_classes", probe_classes, METH_NOARGS, nullptr},
    {"broken_type_object", broken_type_object, METH_NOARGS, nullptr},
    {"broken_registration", broken_registration, METH_NOARGS, nullptr},
    {"add_to_module", add_to_module, METH_VARARGS, nullptr},
    {"allocate_without_constructor", allocate_without_constructor, METH_O, nullptr},
};

}  // namespace
}  // namespace larkspan::testing
