// The Python class Collection (not in the module; returned by Client.describe_collection).
#pragma once

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/collection.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct Collection {
  using Payload = larkspan::Collection;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new object of `type` owning the record; on failure the record is dropped.
  static PyResult<PyRef> create_cell(Payload collection, PyTypeObject* type);
  // A new Collection object; failing to make it is an internal failure.
  static PyRef into_py(Payload collection);
  // A new dict with "name", "source", "vector_count", "size", "status".
  static PyRef to_dict(const Payload& collection);
};

using CollectionClass = binding::PyClass<Collection>;

}  // namespace larkspan::py
