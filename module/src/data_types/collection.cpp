// The Python class Collection: attributes, to_dict and repr.
#include "larkspan/module/data_types/collection.h"

#include "data_types/format_dict.h"
#include "larkspan/binding/new_objects.h"

namespace larkspan::py {
namespace {

using binding::optional_int;
using binding::optional_str;

PyResult<PyRef> to_dict_method(const larkspan::Collection& collection) {
  return Collection::to_dict(collection);
}

PyResult<PyRef> repr(const larkspan::Collection& collection) {
  return data_types::record_repr("Collection:\n", Collection::to_dict(collection));
}

}  // namespace

binding::TypeCell& Collection::type_cell() {
  static binding::TypeCell cell("Collection", &Collection::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> Collection::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &CollectionClass::method_noargs<&to_dict_method>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      CollectionClass::field<&Payload::name>("name"),
      CollectionClass::field<&Payload::source>("source"),
      CollectionClass::field<&Payload::vector_count>("vector_count"),
      CollectionClass::field<&Payload::size>("size"),
      CollectionClass::field<&Payload::status>("status"),
      CollectionClass::end_of_getters(),
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Collection",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(CollectionClass::Object),
      /* .dealloc = */ &CollectionClass::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ &CollectionClass::repr<&repr>,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

PyResult<PyRef> Collection::create_cell(Payload collection, PyTypeObject* type) {
  return CollectionClass::create_cell(std::move(collection), type);
}

PyRef Collection::into_py(Payload collection) {
  // Through create_cell with the class itself; failing to make the object is fatal.
  auto object = create_cell(std::move(collection), type_object());
  if (!object.ok()) {
    binding::PyErr error = std::move(object).error();
    throw binding::InternalFailure("failed to create a Collection object: " + error.text());
  }
  return std::move(object).value();
}

PyRef Collection::to_dict(const Payload& collection) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "name", binding::new_str(collection.name));
  binding::dict_set(dict.get(), "source", binding::new_str(collection.source));
  binding::dict_set(dict.get(), "vector_count", optional_int(collection.vector_count));
  binding::dict_set(dict.get(), "size", optional_int(collection.size));
  binding::dict_set(dict.get(), "status", optional_str(collection.status));
  return dict;
}

}  // namespace larkspan::py
