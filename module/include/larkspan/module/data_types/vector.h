// The Python class Vector.
#pragma once

#include <optional>

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct PyVector {
  using Payload = larkspan::Vector;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new object of `type` owning the record; on failure the record is dropped.
  static PyResult<PyRef> create_cell(Payload vector, PyTypeObject* type);
  // A new Vector object; failing to make it is an internal failure.
  static PyRef into_py(Payload vector);
  // A deep copy of the record of a Vector object (or subclass instance); anything else is
  // refused with "'{type}' object cannot be converted to 'Vector'".
  static PyResult<Payload> extract(PyObject* object);
  // The dict form of an upsert item; MissingKey / UnexpectedValueType carry the vector
  // number 0 for the caller to fill in.
  static SdkResult<Payload> from_dict(PyObject* dict);
  // The "metadata" entry of the dict form (null: absent).
  static SdkResult<std::optional<larkspan::MetadataMap>> metadata_from_py(PyObject* value);
  // The constructor's sparse_values: None or absent gives none, else a SparseValues object.
  static PyResult<std::optional<larkspan::SparseValues>> extract_sparse_values_arg(PyObject* value);
  // A new dict with "id", "values", "sparse_values", "metadata".
  static PyRef to_dict(const Payload& vector);
};

using VectorClass = binding::PyClass<PyVector>;

}  // namespace larkspan::py
