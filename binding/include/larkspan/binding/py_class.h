// Heap classes whose instances carry one C++ payload and a borrow flag.
//
// A class is described by a binding struct B:
//   struct B {
//     using Payload = ...;                 // the C++ value each instance owns
//     static TypeCell& type_cell();        // its process-wide class object
//   };
// and built from a ClassSpec by create_heap_type().
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "larkspan/binding/borrow.h"
#include "larkspan/binding/boundary.h"
#include "larkspan/binding/to_py.h"
#include "larkspan/binding/type_cell.h"

namespace larkspan::binding {

template <class T>
struct PyClassObject {
  PyObject_HEAD BorrowFlag borrow;
  // Set by create_cell once `payload` is in place. tp_alloc zeroes the memory, so an instance
  // made past create_cell (by object.__new__, say) reads false: every borrow refuses it and
  // dealloc leaves its payload alone.
  bool built;
  T payload;
};

struct ClassSpec {
  const char* qualified_name;  // "builtins.Name"; must outlive the class (a literal)
  const char* doc;             // null: the class has no docstring
  int basicsize;
  destructor dealloc;
  newfunc constructor;  // null: the placeholder that raises "No constructor defined"
  reprfunc repr;
  PyMethodDef* methods;  // null or a sentinel-terminated table of static storage
  PyGetSetDef* getters;  // likewise
};

PyResult<PyTypeObject*> create_heap_type(const ClassSpec& spec);

// The method-table form of a METH_FASTCALL | METH_KEYWORDS function.
inline PyCFunction fastcall_method(PyObject* (*fn)(PyObject*, PyObject* const*, Py_ssize_t,
                                                   PyObject*)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// "'{type}' object cannot be converted to '{target}'"
Err<PyErr> downcast_error(PyObject* object, const char* target);
// The TypeError for an instance whose payload was never built.
Err<PyErr> unbuilt_error(PyObject* object);
// __qualname__ of the object's type.
std::string type_name_of(PyObject* object);

template <class B>
struct PyClass {
  using Payload = typename B::Payload;
  using Object = PyClassObject<Payload>;

  static void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto* object = reinterpret_cast<Object*>(self);
    if (object->built) {
      object->payload.~Payload();
      object->borrow.~BorrowFlag();
    }
    type->tp_free(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
  }

  // Allocates an instance of `type` and moves `value` into it (moved once, straight into place);
  // on failure `value` is left as it was.
  static PyResult<PyRef> create_cell(Payload&& value, PyTypeObject* type) {
    PyObject* self = allocate(type);
    if (self == nullptr) return fetched();
    auto* object = reinterpret_cast<Object*>(self);
    new (&object->borrow) BorrowFlag();
    new (&object->payload) Payload(std::move(value));
    object->built = true;
    return PyRef::steal(self);
  }
  static PyResult<PyRef> create_cell(const Payload& value, PyTypeObject* type) {
    return create_cell(Payload(value), type);
  }

  // A new object of the class itself; failing to make it is an internal failure.
  static PyRef into_py(const Payload& value) { return into_py(Payload(value)); }
  static PyRef into_py(Payload&& value) {
    auto object = create_cell(std::move(value), B::type_cell().get());
    if (!object.ok()) {
      std::move(object).error().restore();
      PyErr_Clear();
      throw std::bad_alloc();
    }
    return std::move(object).value();
  }

  // A new object of the class with its payload made in place from `args` (moved once, not
  // twice); failing to make it is an internal failure.
  template <class... Args>
  static PyRef emplace_into_py(Args&&... args) {
    PyObject* self = allocate(B::type_cell().get());
    if (self == nullptr) {
      PyErr_Clear();
      throw std::bad_alloc();
    }
    // Owned from here: should making the payload throw, dealloc finds it unbuilt.
    PyRef made = PyRef::steal(self);
    auto* object = reinterpret_cast<Object*>(self);
    new (&object->borrow) BorrowFlag();
    new (&object->payload) Payload{std::forward<Args>(args)...};
    object->built = true;
    return made;
  }

  static bool is_instance(PyObject* object) {
    return PyObject_TypeCheck(object, B::type_cell().get()) != 0;
  }

  // The payload of an instance, or null when it was never built; `object` must have passed
  // is_instance.
  static Payload* built_payload(PyObject* object) {
    auto* instance = reinterpret_cast<Object*>(object);
    return instance->built ? &instance->payload : nullptr;
  }

  // Every method, getter and repr reaches the payload through one of these two.
  static PyResult<SharedBorrow<Payload>> borrow(PyObject* object) {
    LARKSPAN_TRY_ASSIGN(Object * instance, built_instance(object));
    if (!instance->borrow.try_shared()) return already_mutably_borrowed();
    return SharedBorrow<Payload>(&instance->borrow, &instance->payload);
  }

  static PyResult<ExclusiveBorrow<Payload>> borrow_mut(PyObject* object) {
    LARKSPAN_TRY_ASSIGN(Object * instance, built_instance(object));
    if (!instance->borrow.try_exclusive()) return already_borrowed();
    return ExclusiveBorrow<Payload>(&instance->borrow, &instance->payload);
  }

  // Slot and getter trampolines over functions of the payload.
  template <PyResult<PyRef> (*Fn)(const Payload&)>
  static PyObject* getter(PyObject* self, void*) {
    return boundary([&]() -> PyResult<PyRef> {
      LARKSPAN_TRY_ASSIGN(auto value, borrow(self));
      return Fn(*value);
    });
  }
  // The attribute that reads one field of the payload, converted by its type (ToPy).
  template <auto Field>
  static PyObject* field_getter(PyObject* self, void*) {
    return read_attribute(self, [](const Payload& value) { return to_py(value.*Field); });
  }
  // The attribute made from the whole payload by a function that fails only by throwing.
  template <PyRef (*Fn)(const Payload&)>
  static PyObject* made_getter(PyObject* self, void*) {
    return read_attribute(self, Fn);
  }
  // Getter-table rows: a field of the payload, or a value computed from the whole payload.
  template <auto Field>
  static constexpr PyGetSetDef field(const char* name, const char* doc = nullptr) {
    return {name, &field_getter<Field>, nullptr, doc, nullptr};
  }
  template <PyResult<PyRef> (*Fn)(const Payload&)>
  static constexpr PyGetSetDef computed(const char* name, const char* doc = nullptr) {
    return {name, &getter<Fn>, nullptr, doc, nullptr};
  }
  template <PyRef (*Fn)(const Payload&)>
  static constexpr PyGetSetDef made(const char* name, const char* doc = nullptr) {
    return {name, &made_getter<Fn>, nullptr, doc, nullptr};
  }
  static constexpr PyGetSetDef end_of_getters() {
    return {nullptr, nullptr, nullptr, nullptr, nullptr};
  }

  template <PyResult<PyRef> (*Fn)(const Payload&)>
  static PyObject* repr(PyObject* self) {
    return getter<Fn>(self, nullptr);
  }
  template <PyResult<PyRef> (*Fn)(const Payload&)>
  static PyObject* method_noargs(PyObject* self, PyObject*) {
    return getter<Fn>(self, nullptr);
  }

 private:
  // An instance of `type` whose payload is not built yet; null with the Python error set. Not
  // zeroed whole, as tp_alloc would: nothing past the header but `built` is read before the
  // payload is in place, and the payload is most of the object. tp_free (PyObject_Free, for a
  // class with no header before the object and no items) releases it.
  static PyObject* allocate(PyTypeObject* type) {
    // Collected classes, and those with a dict or weak references before the object, keep a
    // header of their own; a class with an allocator of its own is left to it.
    constexpr unsigned long kPreHeader = Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_MANAGED_DICT
#ifdef Py_TPFLAGS_MANAGED_WEAKREF
                                         | Py_TPFLAGS_MANAGED_WEAKREF
#endif
        ;
    if ((type->tp_flags & kPreHeader) != 0 || type->tp_itemsize != 0 ||
        type->tp_alloc != PyType_GenericAlloc) {
      return type->tp_alloc(type, 0);
    }
    void* memory = PyObject_Malloc(static_cast<std::size_t>(type->tp_basicsize));
    if (memory == nullptr) return PyErr_NoMemory();
    PyObject* self = PyObject_Init(static_cast<PyObject*>(memory), type);
    reinterpret_cast<Object*>(self)->built = false;
    return self;
  }

  // The descriptor that calls a getter has checked that `self` is an instance of the class, so
  // a built one that is not mutably borrowed is read at once; any other takes borrow(), which
  // says why it is refused.
  template <class Read>
  static PyObject* read_attribute(PyObject* self, const Read& read) {
    auto* instance = reinterpret_cast<Object*>(self);
    if (!instance->built || !instance->borrow.try_shared()) {
      return boundary([&]() -> PyResult<PyRef> {
        LARKSPAN_TRY_ASSIGN(auto value, borrow(self));
        return read(*value);
      });
    }
    const SharedBorrow<Payload> value(&instance->borrow, &instance->payload);
    return boundary([&] { return read(*value); });
  }

  static PyResult<Object*> built_instance(PyObject* object) {
    if (!is_instance(object)) return downcast_error(object, B::type_cell().class_name());
    auto* instance = reinterpret_cast<Object*>(object);
    if (!instance->built) return unbuilt_error(object);
    return instance;
  }
};

}  // namespace larkspan::binding
